#include "Tam3d/VisibilityManager.h"

namespace Tamv6m2p4i30t0 {

void VisibilityManager::reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_layers.clear();
        m_cameras = 1;
        m_positions = 1;
        m_minDist = m_maxDist = m_docObjectMaxDist = 0.0;
    }
    changed();
}

void VisibilityManager::init(const VisibilityManager* source)
{
    if (!source || source == this) {
        if (!source) reset();
        return;
    }
    std::map<int, bool> layers;
    int cameras, positions;
    double minDist, maxDist, docMax;
    {
        std::lock_guard lock(source->m_mutex);
        layers = source->m_layers;
        cameras = source->m_cameras;
        positions = source->m_positions;
        minDist = source->m_minDist;
        maxDist = source->m_maxDist;
        docMax = source->m_docObjectMaxDist;
    }
    {
        std::lock_guard lock(m_mutex);
        m_layers = std::move(layers);
        m_cameras = cameras;
        m_positions = positions;
        m_minDist = minDist;
        m_maxDist = maxDist;
        m_docObjectMaxDist = docMax;
    }
    changed();
}

void VisibilityManager::setVisibility(int layer, bool visible)
{
    {
        std::lock_guard lock(m_mutex);
        m_layers[layer] = visible;
    }
    changed();
}

bool VisibilityManager::isVisible(int layer) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_layers.find(layer);
    return it == m_layers.end() || it->second;
}

void VisibilityManager::setCamerasVisible(int visible)
{
    {
        std::lock_guard lock(m_mutex);
        m_cameras = visible;
    }
    changed();
}

void VisibilityManager::setPositionsVisible(int visible)
{
    {
        std::lock_guard lock(m_mutex);
        m_positions = visible;
    }
    changed();
}

int VisibilityManager::camerasVisible() const
{
    std::lock_guard lock(m_mutex);
    return m_cameras;
}

int VisibilityManager::positionsVisible() const
{
    std::lock_guard lock(m_mutex);
    return m_positions;
}

void VisibilityManager::setMinDist(double metres)
{
    {
        std::lock_guard lock(m_mutex);
        m_minDist = metres;
    }
    changed();
}

void VisibilityManager::setMaxDist(double metres)
{
    {
        std::lock_guard lock(m_mutex);
        m_maxDist = metres;
    }
    changed();
}

void VisibilityManager::setDocObjectMaxDist(double metres)
{
    {
        std::lock_guard lock(m_mutex);
        m_docObjectMaxDist = metres;
    }
    changed();
}

double VisibilityManager::getMinDist() const
{
    std::lock_guard lock(m_mutex);
    return m_minDist;
}

double VisibilityManager::getMaxDist() const
{
    std::lock_guard lock(m_mutex);
    return m_maxDist;
}

double VisibilityManager::getDocObjectMaxDist() const
{
    std::lock_guard lock(m_mutex);
    return m_docObjectMaxDist;
}

} // namespace Tamv6m2p4i30t0

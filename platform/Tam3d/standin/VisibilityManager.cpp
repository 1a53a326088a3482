#include "Tam3d/VisibilityManager.h"

namespace Tamv6m2p4i30t0 {

void VisibilityManager::reset()
{
    {
        std::lock_guard lock(m_mutex);
        m_layers.clear();
        m_cameras = 1;
        m_positions = 1;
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

} // namespace Tamv6m2p4i30t0

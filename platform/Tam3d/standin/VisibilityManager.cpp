/*
 * Keeps per-layer visibility, two display flags and three distances behind one mutex. Setters
 * store under the lock and call changed() once it is released, so a listener that reads a value
 * back cannot meet a lock its own thread holds.
 */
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
    // Without a source the defaults apply; reset() takes the lock itself, so this must come before
    // the lock below.
    if (!source) return reset();
    // Copying from itself would lock the same mutex twice.
    if (source == this) return;
    {
        // Takes both mutexes with deadlock avoidance, so two managers copying from each other on
        // two threads cannot block forever.
        std::scoped_lock lock(m_mutex, source->m_mutex);
        m_layers = source->m_layers;
        m_cameras = source->m_cameras;
        m_positions = source->m_positions;
        m_minDist = source->m_minDist;
        m_maxDist = source->m_maxDist;
        m_docObjectMaxDist = source->m_docObjectMaxDist;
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
    // A layer never set counts as visible.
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

void VisibilityManager::setDistance(double VisibilityManager::*field, double metres)
{
    {
        std::lock_guard lock(m_mutex);
        this->*field = metres;
    }
    changed();
}

double VisibilityManager::distance(double VisibilityManager::*field) const
{
    std::lock_guard lock(m_mutex);
    return this->*field;
}

} // namespace Tamv6m2p4i30t0

/*
 * Keeps layer names and visibility entries in lists guarded by each object's mutex. A layer's ID
 * is its position in the list, and addLayer only appends, so adding layers leaves earlier IDs
 * unchanged. Readers receive copies and can use them without the lock.
 */
#include "TamLib/LayerManager.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

// Takes no lock here, since getID locks the mutex itself.
bool LayerManager::layerExists(const String& name) const { return getID(name) >= 0; }

int LayerManager::addLayer(const String& name)
{
    std::lock_guard lock(m_mutex);
    // Counts calls, not layers: adding A, B, A returns 0, 1, 0 and leaves two layers but three
    // calls.
    ++m_addCalls;
    auto it = std::find(m_layers.begin(), m_layers.end(), name);
    if (it != m_layers.end()) return static_cast<int>(it - m_layers.begin());
    m_layers.push_back(name);
    return static_cast<int>(m_layers.size()) - 1;
}

int LayerManager::getID(const String& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_layers.begin(), m_layers.end(), name);
    return it == m_layers.end() ? -1 : static_cast<int>(it - m_layers.begin());
}

std::vector<String> LayerManager::layers() const
{
    std::lock_guard lock(m_mutex);
    return m_layers;
}

int LayerManager::addCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_addCalls;
}

void VisibilityManager3d::addVisibility(bool visible, bool flag)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({visible, flag});
}

std::vector<VisibilityManager3d::Entry> VisibilityManager3d::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

} // namespace Tamv6m2p4i30t0

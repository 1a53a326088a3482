/*
 * Keeps a mutex-guarded list of selected objects in the order they were added. The list shares
 * ownership of its objects, and readers get a copy they can walk without the lock.
 */
#include "TamLib/SelectionList.h"

#include "TamLib/Object.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

void SelectionList::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_objects.clear();
}

bool SelectionList::add(Object* object)
{
    if (!object) return false;
    std::lock_guard lock(m_mutex);
    // Duplicates are found by address, so equal but distinct objects may both be listed.
    if (std::any_of(m_objects.begin(), m_objects.end(), [&](const auto& o) { return o.get() == object; })) return false;
    m_objects.emplace_back(object);
    return true;
}

std::vector<Vek_1_1::SmartPtr<Object>> SelectionList::objects() const
{
    std::lock_guard lock(m_mutex);
    return m_objects;
}

} // namespace Tamv6m2p4i30t0

// The objects the user selected in the host's project tree, in the order
// they were added. The list holds counted references; an object is listed once.
// Threads: every call takes the list's own lock.
#pragma once

#include "VekBase/SmartPtr.h"

#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Object;

class SelectionList {
public:
    void removeAll();
    // False for a null object or one already listed.
    bool add(Object* object);
    std::vector<Vek_1_1::SmartPtr<Object>> objects() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Vek_1_1::SmartPtr<Object>> m_objects;
};

} // namespace Tamv6m2p4i30t0

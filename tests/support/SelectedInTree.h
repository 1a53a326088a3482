// The user's selection in the project tree for a test: the given objects
// become the root's selection (in order); the selection is emptied again at
// the end, so that no later test sees it.
#pragma once

#include "TamLib/Models.h"
#include "TamLib/Object.h"
#include "TamLib/SelectionList.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/SmartPtr.h"

#include <initializer_list>

namespace KyrTestSupport {

class SelectedInTree {
public:
    SelectedInTree() { list().removeAll(); }
    explicit SelectedInTree(std::initializer_list<Tamv6m2p4i30t0::Object*> objects) : SelectedInTree()
    {
        for (Tamv6m2p4i30t0::Object* object : objects) add(object);
    }
    ~SelectedInTree() { list().removeAll(); }
    SelectedInTree(const SelectedInTree&) = delete;
    SelectedInTree& operator=(const SelectedInTree&) = delete;

    void add(Tamv6m2p4i30t0::Object* object) { list().add(object); }
    void clear() { list().removeAll(); }

    static Tamv6m2p4i30t0::SelectionList& list()
    {
        return *Tamv6m2p4i30t0::Models::instance().theRoot(-1)->getSelectionList();
    }
};

} // namespace KyrTestSupport

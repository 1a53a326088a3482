// A walk over a project tree that reaches every object once, whether it
// hangs as a child or as a field of another.
#pragma once

#include "TamLib/TreeObjects.h"

#include <functional>
#include <unordered_set>

namespace KyrHost {

// Calls `enter` for each container of the tree below (and including) `top`,
// parents before what hangs below them; what is below a container is walked
// only when `enter` answers true for it.
inline void walkTree(const Tamv6m2p4i30t0::AttrContainer& top,
                     const std::function<bool(Tamv6m2p4i30t0::AttrContainer&)>& enter)
{
    namespace Tam = Tamv6m2p4i30t0;
    std::unordered_set<const Tam::AttrContainer*> seen;
    std::function<void(const Tam::AttrContainer&)> walk = [&](const Tam::AttrContainer& c) {
        if (!seen.insert(&c).second) return;
        if (!enter(const_cast<Tam::AttrContainer&>(c))) return;
        for (const auto& field : c.fields())
            if (field.container) walk(*field.container);
        if (const auto* object = dynamic_cast<const Tam::Object*>(&c))
            for (const auto& child : object->children()) walk(*child);
    };
    walk(top);
}

// Calls `visit` for each object of the tree below (and including) `top` that is a T.
template <class T>
void forEachInTree(const Tamv6m2p4i30t0::AttrContainer& top, const std::function<void(T&)>& visit)
{
    walkTree(top, [&](Tamv6m2p4i30t0::AttrContainer& c) {
        if (auto* found = dynamic_cast<T*>(&c)) visit(*found);
        return true;
    });
}

} // namespace KyrHost

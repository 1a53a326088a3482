// A fixed list of objects of the project tree, as the host hands a selection
// of several objects to a command: the command's target. The objects stay
// where they hang; the list only refers to them. classTypeVisitor on the list
// walks into each listed object (and what hangs below it) in list order; an
// object that hangs below another listed object is walked once, with it.
// Threads: the list never changes once made; read it from any thread.
#pragma once

#include "TamLib/Object.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class ImmutableObjectList : public Object {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    ImmutableObjectList() = default;
    explicit ImmutableObjectList(std::vector<Vek_1_1::SmartPtr<Object>> objects);

    const std::vector<Vek_1_1::SmartPtr<Object>>& objects() const { return m_objects; }

protected:
    std::vector<Vek_1_1::SmartPtr<Object>> visitedChildren() const override;

private:
    std::vector<Vek_1_1::SmartPtr<Object>> m_objects;
};

} // namespace Tamv6m2p4i30t0

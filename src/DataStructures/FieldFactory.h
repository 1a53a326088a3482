// The static field-creation hook of the containers: a new, initialised
// container when `name` is the class name of C, otherwise null.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

template <class C>
Vek_1_1::SmartPtr<C> createFieldOf(const Vek_1_1::String& name)
{
    if (name != C::Class()->name()) return {};
    Vek_1_1::SmartPtr<C> created(new C());
    created->init();
    return created;
}

} // namespace Tamv6m2p4i30t0

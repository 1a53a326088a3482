// New, initialised containers; the static field-creation hook of the
// containers: one when `name` is the class name of C, otherwise null.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"
#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

// A new container of class C, initialised.
template <class C>
Vek_1_1::SmartPtr<C> createInitialised()
{
    Vek_1_1::SmartPtr<C> created(new C());
    created->init();
    return created;
}

template <class C>
Vek_1_1::SmartPtr<C> createFieldOf(const Vek_1_1::String& name)
{
    if (name != C::Class()->name()) return {};
    return createInitialised<C>();
}

} // namespace Tamv6m2p4i30t0

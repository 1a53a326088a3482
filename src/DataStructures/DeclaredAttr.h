// Typed access to a container's declared attributes by token: reads answer
// the type's zero value when the attribute is absent, writes go through the
// attribute (with notification) under the model's allocation lock.
#pragma once

#include "TamLib/AttrContainer.h"
#include "TamLib/Models.h"

namespace Tamv6m2p4i30t0::DeclaredAttr {

template <class T>
T get(const AttrContainer& c, std::uint32_t token)
{
    auto* a = dynamic_cast<const Attr<T>*>(c.getAttribute(token));
    return a ? a->value() : T{};
}

template <class T>
bool set(AttrContainer& c, std::uint32_t token, const T& value)
{
    AllocMain lock(Models::instance().context(-1));
    auto* a = dynamic_cast<Attr<T>*>(c.getAttribute(token));
    return a && a->setValue(value);
}

} // namespace Tamv6m2p4i30t0::DeclaredAttr

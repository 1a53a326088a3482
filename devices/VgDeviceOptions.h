// Named options on an attribute container, read at their point of use: the
// first read of a name creates it with the caller's default, so later reads
// with another default get the stored value. A stored option of another type
// is converted through its text form.
#pragma once

#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"

namespace VgDeviceOptions {

namespace Tam = Tamv6m2p4i30t0;

template <class T>
T get(Tam::AttrContainer& options, const Vek_1_1::String& name, const T& defaultValue)
{
    if (Tam::Attribute* a = options.findAttribute(name)) {
        if (auto* typed = dynamic_cast<const Tam::Attr<T>*>(a))
            return typed->value();
        T v{};
        return Tam::AttrValueTraits<T>::fromText(a->getValueAsString(), v) ? v : defaultValue;
    }
    Vek_1_1::SmartPtr<Tam::CustAttr<T>> created(new Tam::CustAttr<T>());
    created->assign(defaultValue);
    if (options.addAttribute(created, name) == Tam::KeyTable::kMissing)
        if (Tam::Attribute* a = options.findAttribute(name))
            if (auto* typed = dynamic_cast<const Tam::Attr<T>*>(a))
                return typed->value();
    return defaultValue;
}

template <class T>
void set(Tam::AttrContainer& options, const Vek_1_1::String& name, const T& value)
{
    if (Tam::Attribute* a = options.findAttribute(name)) {
        if (auto* typed = dynamic_cast<Tam::Attr<T>*>(a))
            typed->setValue(value);
        else
            a->setValueFromString(Tam::AttrValueTraits<T>::toText(value), nullptr, nullptr);
        return;
    }
    Vek_1_1::SmartPtr<Tam::CustAttr<T>> created(new Tam::CustAttr<T>());
    created->assign(value);
    if (options.addAttribute(created, name) == Tam::KeyTable::kMissing)
        if (auto* typed = options.findAttr<Tam::Attr<T>>(name))
            typed->setValue(value);
}

} // namespace VgDeviceOptions

// Typed get-or-create accessors on attribute containers.
//
//   getOptionByName / setOptionByName options named at run time (a start
//                                      argument, a dialog's row): created at the
//                                      first read with the caller's value, flag
//                                      8, and a definition record {token, name,
//                                      54, 32} when the container keeps them.
//                                      Options named in the code are read by
//                                      catalog key (OptionAccess.h).
//   getAttrValue / setAttrValue       any container, under the allocation lock
//   getCustomOptionValue / set...     flag 8, no definition record, no lock
//
// A stored attribute of another type than the one asked for is converted
// through its text form: no second attribute is ever added under a taken name.
#pragma once

#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"
#include "TamLib/Models.h"


namespace Tam = Tamv6m2p4i30t0;

// Implemented by containers that keep the definitions of their named options.
class NamedOptionRegistry {
public:
    virtual ~NamedOptionRegistry() = default;
    virtual void addNamedOptionDefinition(const Tam::AttrDefinition& definition) = 0;
};

namespace KyrAttr {

// The value of `a` as T: directly when it holds a T, else through its text
// (`fallback` when the text does not convert).
template <class T>
T valueAs(const Tam::Attribute& a, const T& fallback)
{
    if (auto* typed = dynamic_cast<const Tam::Attr<T>*>(&a)) return typed->value();
    T v{};
    return Tam::AttrValueTraits<T>::fromText(a.getValueAsString(), v) ? v : fallback;
}

template <class T>
void assign(Tam::Attribute& a, const T& value)
{
    if (auto* typed = dynamic_cast<Tam::Attr<T>*>(&a))
        typed->setValue(value);
    else
        a.setValueFromString(Tam::AttrValueTraits<T>::toText(value), nullptr, nullptr);
}

// Finds `name` or creates it holding `value`; returns the stored value.
template <class T>
T getOrCreate(Tam::AttrContainer& container, const Vek_1_1::String& name, const T& value, std::uint16_t flags,
              bool record)
{
    if (Tam::Attribute* a = container.findAttribute(name)) return valueAs(*a, value);
    Vek_1_1::SmartPtr<Tam::Attribute> created(new Tam::CustAttr<T>());
    created->setFlags(flags);
    static_cast<Tam::Attr<T>*>(created.get())->setValue(value);
    const std::uint32_t token = container.addAttribute(created, name);
    if (token == Tam::KeyTable::kMissing) {
        // Another thread created it first (or the name is unusable).
        Tam::Attribute* a = container.findAttribute(name);
        return a ? valueAs(*a, value) : value;
    }
    if (record)
        if (auto* registry = dynamic_cast<NamedOptionRegistry*>(&container))
            registry->addNamedOptionDefinition(
                Tam::AttrDefinition(token, name, Tam::AttrType::RunTime, Tam::AttrDefFlag::Persistent));
    return value;
}

inline Tam::ModelContext* currentContext() { return Tam::Models::instance().context(-1); }

} // namespace KyrAttr

template <class T>
T getOptionByName(Tam::AttrContainer& options, const Vek_1_1::String& name, const T& value)
{
    return KyrAttr::getOrCreate(options, name, value, Tam::AttrFlag::NamedOption, true);
}

// Returns the previous value (the new one when the option did not exist).
template <class T>
T setOptionByName(Tam::AttrContainer& options, const Vek_1_1::String& name, const T& value)
{
    const T previous = getOptionByName(options, name, value);
    Tam::AllocMain lock(KyrAttr::currentContext());
    if (Tam::Attribute* a = options.findAttribute(name)) KyrAttr::assign(*a, value);
    return previous;
}

template <class T>
T getAttrValue(Tam::AttrContainer& container, const Vek_1_1::String& name, const T& defaultValue)
{
    Tam::AllocMain lock(KyrAttr::currentContext());
    return KyrAttr::getOrCreate(container, name, defaultValue, 0, false);
}

template <class T>
T setAttrValue(Tam::AttrContainer& container, const Vek_1_1::String& name, const T& value)
{
    Tam::AllocMain lock(KyrAttr::currentContext());
    const T previous = KyrAttr::getOrCreate(container, name, value, 0, false);
    if (Tam::Attribute* a = container.findAttribute(name)) KyrAttr::assign(*a, value);
    return previous;
}

template <class T>
T getCustomOptionValue(Tam::AttrContainer& container, const Vek_1_1::String& name, const T& defaultValue)
{
    return KyrAttr::getOrCreate(container, name, defaultValue, Tam::AttrFlag::NamedOption, false);
}

template <class T>
T setCustomOptionValue(Tam::AttrContainer& container, const Vek_1_1::String& name, const T& value)
{
    const T previous = getCustomOptionValue(container, name, value);
    if (Tam::Attribute* a = container.findAttribute(name)) KyrAttr::assign(*a, value);
    return previous;
}

// Pointer and smart-pointer forms.
template <class T>
T getAttrValue(Tam::AttrContainer* container, const Vek_1_1::String& name, const T& defaultValue)
{
    return container ? getAttrValue(*container, name, defaultValue) : defaultValue;
}
template <class T>
T setAttrValue(Tam::AttrContainer* container, const Vek_1_1::String& name, const T& value)
{
    return container ? setAttrValue(*container, name, value) : value;
}
template <class T, class C>
T getAttrValue(const Vek_1_1::SmartPtr<C>& container, const Vek_1_1::String& name, const T& defaultValue)
{
    return getAttrValue<T>(static_cast<Tam::AttrContainer*>(container.get()), name, defaultValue);
}
template <class T, class C>
T setAttrValue(const Vek_1_1::SmartPtr<C>& container, const Vek_1_1::String& name, const T& value)
{
    return setAttrValue<T>(static_cast<Tam::AttrContainer*>(container.get()), name, value);
}


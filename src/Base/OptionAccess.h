// Reading and writing options by catalog key (OptionCatalog.h) on an option
// store: a named option is created at its first read with the catalog's
// default, flag 8 and a definition record {token, name, 54, 32} when the store
// keeps them; a declared option is found where Options declares it. A stored
// attribute of another type is converted through its text.
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/Base/OptionCatalog.h"
#include "src/Base/Options.h"

namespace OptionCatalog {

template <class T>
T defaultValue(const Entry& entry)
{
    if constexpr (std::is_same_v<T, bool>) return entry.number != 0.0;
    else if constexpr (std::is_same_v<T, Vek_1_1::String>) return Vek_1_1::String(entry.text);
    else return static_cast<T>(entry.number);
}

// The one default of the option `key`.
template <class T>
T defaultValue(const OptionKey<T>& key)
{
    return key.declared() ? Options::declaredDefault<T>(key.token()) : defaultValue<T>(key.entry());
}

} // namespace OptionCatalog

template <class T>
T getOptionValue(Tam::AttrContainer& options, const OptionKey<std::type_identity_t<T>>& key)
{
    return KyrAttr::getOrCreate(options, Vek_1_1::String(key.name()), OptionCatalog::defaultValue(key),
                                Tam::AttrFlag::NamedOption, true);
}

// Returns the previous value (the new one when the option did not exist).
template <class T>
T setOptionValue(Tam::AttrContainer& options, const OptionKey<std::type_identity_t<T>>& key, const T& value)
{
    return setOptionByName<T>(options, Vek_1_1::String(key.name()), value);
}

// Creates the option holding `value` when it is missing, for an option whose
// first value is computed where it is first needed; returns the stored value.
template <class T>
T initialiseOption(Tam::AttrContainer& options, const OptionKey<std::type_identity_t<T>>& key, const T& value)
{
    return getOptionByName<T>(options, Vek_1_1::String(key.name()), value);
}

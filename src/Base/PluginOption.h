// An option of the plug-in, read at the moment of use by catalog key
// (OptionAccess.h); its catalog default while no plug-in object exists.
#pragma once

#include "src/Base/OptionAccess.h"
#include "src/Base/PluginServices.h"

template <class T>
T pluginOption(const OptionKey<std::type_identity_t<T>>& key)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<T>(*options, key) : OptionCatalog::defaultValue(key);
}

// Sets an option of the plug-in (created when missing) and returns its
// previous value (`value` when it was created, or while no plug-in object
// exists, when nothing is set).
template <class T>
T setPluginOptionValue(const OptionKey<std::type_identity_t<T>>& key, const T& value)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? setOptionValue<T>(*options, key, value) : value;
}

// The plug-in's option `key` created holding `value` when it is missing
// (initialiseOption); `value` while no plug-in object exists.
template <class T>
T initialisePluginOption(const OptionKey<std::type_identity_t<T>>& key, const T& value)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? initialiseOption<T>(*options, key, value) : value;
}


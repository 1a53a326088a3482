// A named option of the plug-in, read at the moment of use: its value, made
// with `fallback` at the first read; `fallback` itself while no plug-in
// object exists.
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

template <class T>
T pluginOption(const wchar_t* name, const T& fallback)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<T>(*options, Vek_1_1::String(name), fallback) : fallback;
}

// Sets a named option of the plug-in (created when missing) and returns its
// previous value (`value` when it was created, or while no plug-in object
// exists, when nothing is set).
template <class T>
T setPluginOptionValue(const wchar_t* name, const T& value)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? setOptionValue<T>(*options, Vek_1_1::String(name), value) : value;
}

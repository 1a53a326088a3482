// Reads an option of the plug-in for the 3-D view helpers: its value, made
// with `fallback` at the first read; `fallback` itself without a plug-in.
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

namespace RenderTools {

template <class T>
T viewOption(const wchar_t* name, const T& fallback)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<T>(*options, Vek_1_1::String(name), fallback) : fallback;
}

} // namespace RenderTools

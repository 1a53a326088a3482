// The plug-in's named options as the point filters and the colour work read
// them: at the moment of use, created with the caller's default on the first
// read; without a plug-in the default answers.
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

namespace Tamv6m2p4i30t0 {

template <class T>
T scanPointOption(const wchar_t* key, const T& defaultValue)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<T>(*options, Vek_1_1::String(key), defaultValue) : defaultValue;
}

} // namespace Tamv6m2p4i30t0

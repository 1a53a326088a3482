// Reading and writing the loop's options by name (created with the default
// at their first read) and the declared option the loop observes.
#pragma once

#include "src/Base/AttrAccess.h"

#include "VekBase/String.h"

#include <cstdint>

namespace LoopOptions {

// The token of Options::trackingWindowLayout.
inline constexpr std::uint32_t kTrackingWindowLayoutToken = 45;

template <class T>
T get(Tam::AttrContainer& options, const wchar_t* key, const T& defaultValue)
{
    return getOptionValue<T>(options, Vek_1_1::String(key), defaultValue);
}

template <class T>
T set(Tam::AttrContainer& options, const wchar_t* key, const T& value)
{
    return setOptionValue<T>(options, Vek_1_1::String(key), value);
}

} // namespace LoopOptions

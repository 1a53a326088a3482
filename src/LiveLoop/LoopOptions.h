// Reading and writing the loop's options by catalog key (created with the
// catalog's default at their first read) and the declared option the loop
// observes.
#pragma once

#include "src/Base/OptionAccess.h"

#include "VekBase/String.h"

#include <cstdint>

namespace LoopOptions {

// The token of Options::trackingWindowLayout.
inline constexpr std::uint32_t kTrackingWindowLayoutToken = 45;

template <class T>
T get(Tam::AttrContainer& options, const OptionKey<std::type_identity_t<T>>& key)
{
    return getOptionValue<T>(options, key);
}

template <class T>
T set(Tam::AttrContainer& options, const OptionKey<std::type_identity_t<T>>& key, const T& value)
{
    return setOptionValue<T>(options, key, value);
}

} // namespace LoopOptions

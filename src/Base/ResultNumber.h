// The number a result enum stands for: what files, logs, exit codes and the
// int interfaces of the host and the device carry. Every result family keeps
// its stored numbers, so the conversion is the same for all.
#pragma once

#include <type_traits>

template <typename Result>
    requires std::is_enum_v<Result>
[[nodiscard]] constexpr int resultNumber(Result result)
{
    return static_cast<int>(result);
}

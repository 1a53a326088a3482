/*
 * Provides the system clock as a replaceable function and renders a time point as local-time text
 * through the C library.
 */
#include "src/Base/LocalTime.h"

#include <ctime>

namespace KyrTime {

WallClock systemClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

Vek_1_1::String formatLocal(std::chrono::system_clock::time_point t, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return Vek_1_1::String(L"");
    char text[128];
    // strftime returns 0 when text and terminator exceed the buffer, giving an empty string.
    const std::size_t n = std::strftime(text, sizeof text, format, &local);
    return Vek_1_1::String(std::string_view(text, n));
}

} // namespace KyrTime

// printf-style formatting of wide texts with the host platform's meaning:
// in a wide format "%s" and "%c" take wide arguments, "%hs", "%S", "%hc" and
// "%C" narrow ones (narrow texts are read as UTF-8), "%ls"/"%ws" wide again.
// "%I64d", "%Iu" and "%zu" select 64-bit and size-typed integers, "%p" prints
// the pointer as zero-padded upper-case hex and "%n" writes nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace Vek_1_1 {

// Formats into `out` of `capacity` wide characters, always terminated when
// capacity > 0; text beyond capacity - 1 characters is dropped silently.
// Returns the number of characters stored (without the terminator).
std::size_t formatWide(wchar_t* out, std::size_t capacity, const wchar_t* format, va_list args);

// Formats without a size limit.
std::wstring formatWide(const wchar_t* format, va_list args);

std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

} // namespace Vek_1_1

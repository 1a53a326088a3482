/*
 * Turns typed text into a bool, an integer or a double, and answers nothing when any part of the
 * text is left over. Each reader trims first, converts with the C wide-character functions and
 * then checks that the conversion reached the end. suggested() tries the readers from the
 * narrowest meaning to the widest and falls back to the text itself.
 */
#include "src/Base/OptionText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <string>

using Vek_1_1::String;

namespace OptionText {

namespace {

// The false argument makes the comparison ignore case.
bool oneOf(const String& text, std::initializer_list<const wchar_t*> words)
{
    for (const wchar_t* w : words)
        if (text.equals(String(w), false)) return true;
    return false;
}

// Only what a decimal number is written with: no "inf", "nan" or hexadecimal.
bool decimalCharacters(const std::wstring& text)
{
    for (const wchar_t c : text)
        if (!std::iswdigit(static_cast<wint_t>(c)) && c != L'+' && c != L'-' && c != L'.' && c != L'e' && c != L'E')
            return false;
    return !text.empty();
}

// A number written whole, in decimal or as "inf" or "nan", finite or not (so
// that a value out of every range is refused as a number, not kept as text).
std::optional<double> anyNumber(const String& text)
{
    const std::wstring t = trimmed(text).wstr();
    // wcstod would read "0x10" as 16, so text with an x is turned away beforehand.
    if (t.empty() || t.find_first_of(L"xX") != std::wstring::npos) return std::nullopt;
    wchar_t* end = nullptr;
    const double value = std::wcstod(t.c_str(), &end);
    if (end == t.c_str() || *end != L'\0') return std::nullopt;
    return value;
}

} // namespace

String trimmed(const String& text)
{
    std::wstring s = text.wstr();
    const auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && blank(s[first])) ++first;
    return String(s.substr(first));
}

std::optional<bool> boolean(const String& text, bool withDigits)
{
    const String t = trimmed(text);
    // The digits count as bool words only on request; otherwise "1" stays available as a number.
    if (oneOf(t, {L"true", L"on", L"yes"}) || (withDigits && t == String(L"1"))) return true;
    if (oneOf(t, {L"false", L"off", L"no"}) || (withDigits && t == String(L"0"))) return false;
    return std::nullopt;
}

std::optional<long long> integer(const String& text)
{
    const std::wstring t = trimmed(text).wstr();
    // The character test stops "1e5" and "5.0". It lets "+-5" by, but wcstoll then converts
    // nothing and the next check refuses it.
    if (t.empty() || t.find_first_not_of(L"+-0123456789") != std::wstring::npos) return std::nullopt;
    wchar_t* end = nullptr;
    // wcstoll does not clear errno on success, so an old ERANGE would otherwise be taken for an
    // overflow.
    errno = 0;
    const long long value = std::wcstoll(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != L'\0' || errno == ERANGE) return std::nullopt;
    return value;
}

std::optional<double> number(const String& text)
{
    const std::wstring t = trimmed(text).wstr();
    if (!decimalCharacters(t)) return std::nullopt;
    wchar_t* end = nullptr;
    const double value = std::wcstod(t.c_str(), &end);
    // Text such as "1e999" passes the character test but overflows to infinity, hence the finite
    // check.
    if (end == t.c_str() || *end != L'\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

Suggested suggested(const String& text)
{
    if (const std::optional<bool> b = boolean(text, false)) return *b;
    if (const std::optional<double> n = anyNumber(text)) {
        // "1e5" becomes the int 100000, while "5.0" stays a double because of its point. NaN is
        // not equal to itself and so is never whole.
        const bool whole = text.find(String(L".")) == String::npos && std::trunc(*n) == *n;
        // The bounds are tested before the cast, which would be undefined outside them;
        // "3000000000" and "inf" therefore stay doubles.
        if (whole && *n >= INT_MIN && *n <= INT_MAX) return static_cast<int>(*n);
        return *n;
    }
    return text;
}

} // namespace OptionText

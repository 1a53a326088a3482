/*
 * Implements a string whose text is an immutable, shared wide string. A null pointer represents
 * the null String, which is kept distinct from an empty one. Operations that change text build a
 * new wide string and swap the pointer, so other holders of the old text are unaffected. Narrow
 * input and output is UTF-8 through utf8ToWide and wideToUtf8, and formatting goes through
 * formatWide.
 */
#include "VekBase/String.h"

#include "VekBase/Format.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace Vek_1_1 {

const String String::NIL;

namespace {
const std::wstring kEmpty;

wchar_t upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }
wchar_t lower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
} // namespace

String::String(const wchar_t* text) : m_text(text ? std::make_shared<const std::wstring>(text) : nullptr) {}
// Takes exactly length characters, so the text may contain embedded terminators. A null pointer
// gives a null String whatever the length.
String::String(const wchar_t* text, std::size_t length)
    : m_text(text ? std::make_shared<const std::wstring>(text, length) : nullptr)
{
}
String::String(std::wstring text) : m_text(std::make_shared<const std::wstring>(std::move(text))) {}
String::String(std::wstring_view text) : m_text(std::make_shared<const std::wstring>(text)) {}
String::String(std::string_view utf8) : m_text(std::make_shared<const std::wstring>(utf8ToWide(utf8))) {}
String::String(const char* utf8) : m_text(utf8 ? std::make_shared<const std::wstring>(utf8ToWide(utf8)) : nullptr) {}

String String::format(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String s = vformat(fmt, args);
    va_end(args);
    return s;
}

String String::vformat(const wchar_t* fmt, va_list args) { return String(formatWide(fmt, args)); }

String String::formatTruncated(std::size_t capacity, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String s = vformatTruncated(capacity, fmt, args);
    va_end(args);
    return s;
}

// The capacity includes the terminator, as for a C buffer, so at most capacity - 1 characters
// survive: capacity 4 with "%d" and 12345 gives "123". Capacity 0 gives an empty, non-null String.
String String::vformatTruncated(std::size_t capacity, const wchar_t* fmt, va_list args)
{
    if (capacity == 0) return String(L"");
    std::vector<wchar_t> buffer(capacity);
    const std::size_t n = formatWide(buffer.data(), capacity, fmt, args);
    return String(buffer.data(), n);
}

// A null String refers to the shared kEmpty, so the returned reference is valid either way.
const std::wstring& String::wstr() const noexcept { return m_text ? *m_text : kEmpty; }

// Despite the name, the bytes are UTF-8, independent of any code page or locale.
std::string String::stringAnsi() const { return wideToUtf8(view()); }

int String::compare(const String& other, bool caseSensitive) const noexcept
{
    const std::wstring_view a = view();
    const std::wstring_view b = other.view();
    if (caseSensitive) return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    // Ignoring case, characters are compared in upper case one at a time. If the common part
    // matches, the shorter text sorts first: "ab" comes before "ABC".
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t ca = upper(a[i]);
        const wchar_t cb = upper(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool String::startsWith(const String& prefix, bool caseSensitive) const noexcept
{
    if (prefix.length() > length()) return false;
    return substr(0, prefix.length()).compare(prefix, caseSensitive) == 0;
}

bool String::endsWith(const String& suffix, bool caseSensitive) const noexcept
{
    // Must come before the subtraction below, which is unsigned and would wrap around for a suffix
    // longer than the text.
    if (suffix.length() > length()) return false;
    return substr(length() - suffix.length()).compare(suffix, caseSensitive) == 0;
}

std::size_t String::find(const String& what, std::size_t from) const noexcept { return view().find(what.view(), from); }

String String::substr(std::size_t pos, std::size_t count) const
{
    if (isNull()) return String();
    // A start at or past the end gives an empty String; the view's own substr would throw for a
    // start beyond the end. A count that is too large is simply clipped.
    if (pos >= length()) return String(L"");
    return String(view().substr(pos, count));
}

// Maps one character to one character by the current C locale, so the length never changes. A null
// String stays null.
String String::toUpper() const
{
    if (isNull()) return String();
    std::wstring s(view());
    std::transform(s.begin(), s.end(), s.begin(), upper);
    return String(std::move(s));
}

String String::toLower() const
{
    if (isNull()) return String();
    std::wstring s(view());
    std::transform(s.begin(), s.end(), s.begin(), lower);
    return String(std::move(s));
}

String& String::operator+=(const String& other)
{
    // Appending null changes nothing, so null plus null stays null, while null plus an empty
    // String becomes empty.
    if (other.isNull()) return *this;
    std::wstring s(view());
    s += other.view();
    m_text = std::make_shared<const std::wstring>(std::move(s));
    return *this;
}

String operator+(const String& a, const String& b)
{
    String r = a;
    r += b;
    return r;
}

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.stringAnsi(); }
std::wostream& operator<<(std::wostream& os, const String& s) { return os << s.view(); }

} // namespace Vek_1_1

#include "VekBase/TamClass.h"

namespace Vek_1_1 {

String String::loadFromResource(unsigned int id, const Module* module)
{
    return (module ? *module : Module::host()).stringResource(id);
}

// Raises the number after the last dot, or appends ".1" if there is none: "part" gives "part.1"
// and "part.9" gives "part.10". Leading zeros are lost, so "a.007" gives "a.8".
String String::incrementIndex() const
{
    const std::wstring_view v = view();
    const std::size_t dot = v.rfind(L'.');
    if (dot != std::wstring_view::npos && dot + 1 < v.size()) {
        const std::wstring_view digits = v.substr(dot + 1);
        // Nine digits are at most 999999999, so both the parsed number and its successor fit even
        // a 32-bit unsigned long. A longer run of digits gets ".1" appended instead.
        bool allDigits = digits.size() <= 9;
        for (wchar_t c : digits) allDigits = allDigits && c >= L'0' && c <= L'9';
        if (allDigits) {
            const unsigned long n = std::stoul(std::wstring(digits));
            return String(std::wstring(v.substr(0, dot + 1)) + std::to_wstring(n + 1));
        }
    }
    return String(std::wstring(v) + L".1");
}

} // namespace Vek_1_1

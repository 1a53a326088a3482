// The base library's text type: an immutable, shared wide-character string.
// A null string (no text at all) is distinct from the empty string.
#pragma once

#include <compare>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace Vek_1_1 {

class Module;

class String {
public:
    static const String NIL;

    String() = default;  // null
    String(const wchar_t* text);
    String(const wchar_t* text, std::size_t length);
    String(std::wstring text);
    String(std::wstring_view text);
    explicit String(std::string_view utf8);
    explicit String(const char* utf8);

    static String fromUtf8(std::string_view utf8) { return String(utf8); }

    // printf-style, host semantics (see Format.h), no size limit.
    static String format(const wchar_t* fmt, ...);
    static String vformat(const wchar_t* fmt, va_list args);
    // As format, cut to at most capacity - 1 characters.
    static String formatTruncated(std::size_t capacity, const wchar_t* fmt, ...);
    static String vformatTruncated(std::size_t capacity, const wchar_t* fmt, va_list args);

    bool isNull() const noexcept { return !m_text; }
    bool isEmpty() const noexcept { return !m_text || m_text->empty(); }
    std::size_t length() const noexcept { return m_text ? m_text->size() : 0; }
    const wchar_t* c_str() const noexcept { return m_text ? m_text->c_str() : L""; }
    const std::wstring& wstr() const noexcept;
    std::wstring_view view() const noexcept { return std::wstring_view(c_str(), length()); }
    std::string stringAnsi() const;  // UTF-8
    wchar_t operator[](std::size_t i) const noexcept { return i < length() ? (*m_text)[i] : L'\0'; }

    // <0, 0, >0; case-free compares by simple upper-casing.
    int compare(const String& other, bool caseSensitive = true) const noexcept;
    bool equals(const String& other, bool caseSensitive = true) const noexcept
    {
        return compare(other, caseSensitive) == 0;
    }
    bool startsWith(const String& prefix, bool caseSensitive = true) const noexcept;
    bool endsWith(const String& suffix, bool caseSensitive = true) const noexcept;
    // Position of the first occurrence at or after `from`, npos when missing.
    std::size_t find(const String& what, std::size_t from = 0) const noexcept;
    String substr(std::size_t pos, std::size_t count = npos) const;
    String toUpper() const;
    String toLower() const;

    // The text resource `id` of `module` (the host module when null); null when missing.
    static String loadFromResource(unsigned int id, const Module* module = nullptr);
    // "Scan.1" -> "Scan.2": adds one to the number after the last '.', or
    // appends ".1" when the text does not end in ".<digits>".
    String incrementIndex() const;

    String& operator+=(const String& other);
    friend String operator+(const String& a, const String& b);

    // Null and empty compare equal to each other by text; isNull tells them apart.
    friend bool operator==(const String& a, const String& b) noexcept { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const String& a, const String& b) noexcept
    {
        return a.view() <=> b.view();
    }
    friend bool operator==(const String& a, const wchar_t* b) noexcept
    {
        return a.view() == std::wstring_view(b ? b : L"");
    }

    static constexpr std::size_t npos = std::wstring::npos;

private:
    std::shared_ptr<const std::wstring> m_text;
};

std::ostream& operator<<(std::ostream& os, const String& s);
std::wostream& operator<<(std::wostream& os, const String& s);

} // namespace Vek_1_1

template <>
struct std::hash<Vek_1_1::String> {
    std::size_t operator()(const Vek_1_1::String& s) const noexcept { return std::hash<std::wstring_view>()(s.view()); }
};

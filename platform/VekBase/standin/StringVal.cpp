/*
 * Converts numbers, booleans, vectors and matrices to text and back. Reading splits the text into
 * ASCII words, demands exactly as many words as the type has components, and passes each word to a
 * parseNumber overload that must consume it whole. Each fromText writes its output only after
 * everything has parsed, so a failed call leaves the old value in place. Writing uses forms that
 * the readers accept.
 */
#include "VekBase/StringVal.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <limits>
#include <vector>

namespace Vek_1_1 {

namespace {

// The blank-separated words of a text; false when a character is not ASCII.
bool words(std::wstring_view text, std::vector<std::string>& out)
{
    out.clear();
    std::string cur;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r') {
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // starts.
            if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
            continue;
        }
        // Only printable ASCII gets past this test, which makes the narrowing to char below
        // lossless.
        if (c < 0x20 || c > 0x7E) return false;
        cur.push_back(static_cast<char>(c));
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return true;
}

// Blanks around the word are ignored, but a second word or an empty text fails: " 42 " gives "42",
// while "4 2" is refused.
bool oneWord(std::wstring_view text, std::string& out)
{
    std::vector<std::string> w;
    if (!words(text, w) || w.size() != 1) return false;
    out = std::move(w[0]);
    return true;
}

// Parses at 64 bits first and then checks the range of I, so an oversized value is refused instead
// of wrapping: for unsigned char, "255" passes and "256" fails.
template <class I>
bool integerFromText(std::wstring_view text, I& out)
{
    std::string w;
    if (!oneWord(text, w)) return false;
    if constexpr (std::is_signed_v<I>) {
        std::int64_t v;
        if (!parseNumber(w, v) || v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max()) return false;
        out = static_cast<I>(v);
    } else {
        std::uint64_t v;
        if (!parseNumber(w, v) || v > std::numeric_limits<I>::max()) return false;
        out = static_cast<I>(v);
    }
    return true;
}

template <std::size_t N>
bool doublesFromText(std::wstring_view text, double (&out)[N])
{
    std::vector<std::string> w;
    if (!words(text, w) || w.size() != N) return false;
    // Collects into a temporary array, so a bad third word cannot leave the first two already
    // stored in out.
    double tmp[N] = {};
    for (std::size_t i = 0; i < N; ++i)
        if (!parseNumber(w[i], tmp[i])) return false;
    for (std::size_t i = 0; i < N; ++i) out[i] = tmp[i];
    return true;
}

String narrow(const std::string& s) { return String(std::string_view(s)); }

} // namespace

// Not-a-number and the infinities are spelled out by hand, to match the words parseNumber looks
// for first.
std::string numberText(double v)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and ignores the locale: 0.1 gives "0.1". At most 24 characters are needed, so the buffer
    // cannot run out.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string numberText(std::int64_t v) { return std::to_string(v); }
std::string numberText(std::uint64_t v) { return std::to_string(v); }

bool parseNumber(std::string_view text, double& out)
{
    if (text == "nan" || text == "-nan") return out = std::numeric_limits<double>::quiet_NaN(), true;
    if (text == "inf" || text == "+inf") return out = std::numeric_limits<double>::infinity(), true;
    if (text == "-inf") return out = -std::numeric_limits<double>::infinity(), true;
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    double v;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end pointer must reach the end of the text, so "12abc" fails although its start is a
    // number. A value out of range, such as "1e999", fails through the error code.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) return false;
    out = v;
    return true;
}

// Reads decimal digits only: "0x10" stops at the x and is refused, as is "2.5" at its dot.
bool parseNumber(std::string_view text, std::int64_t& out)
{
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    std::int64_t v;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) return false;
    out = v;
    return true;
}

// For an unsigned type from_chars takes no minus sign, so "-1" is refused rather than wrapped to a
// huge value.
bool parseNumber(std::string_view text, std::uint64_t& out)
{
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    std::uint64_t v;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) return false;
    out = v;
    return true;
}

String toText(int v) { return narrow(std::to_string(v)); }
String toText(unsigned int v) { return narrow(std::to_string(v)); }
// Writes the numeric value, not the character: 65 gives "65".
String toText(unsigned char v) { return narrow(std::to_string(static_cast<unsigned>(v))); }
String toText(std::int64_t v) { return narrow(std::to_string(v)); }
String toText(std::uint64_t v) { return narrow(std::to_string(v)); }
String toText(double v) { return narrow(numberText(v)); }
String toText(float v)
{
    if (!std::isfinite(v)) return toText(static_cast<double>(v));
    char buf[64];
    // Formats as float to get the shortest text for that type: 0.1f gives "0.1", where going
    // through double would give "0.10000000149011612".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return narrow(std::string(buf, r.ptr));
}
String toText(bool v) { return String(v ? L"true" : L"false"); }

// Writes the 16 elements in storage order, column by column, so a translation appears as words 13
// to 15. The matrix overload of fromText reads the same order.
String toText(const Mat4d<double>& m)
{
    std::wstring s;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i) s += L' ';
        s += toText(m[i]).wstr();
    }
    return String(std::move(s));
}

bool fromText(std::wstring_view text, int& out) { return integerFromText(text, out); }
bool fromText(std::wstring_view text, unsigned int& out) { return integerFromText(text, out); }
bool fromText(std::wstring_view text, unsigned char& out) { return integerFromText(text, out); }
bool fromText(std::wstring_view text, std::int64_t& out) { return integerFromText(text, out); }
bool fromText(std::wstring_view text, std::uint64_t& out) { return integerFromText(text, out); }

bool fromText(std::wstring_view text, double& out)
{
    std::string w;
    return oneWord(text, w) && parseNumber(w, out);
}

bool fromText(std::wstring_view text, float& out)
{
    double d;
    if (!fromText(text, d)) return false;
    out = static_cast<float>(d);
    return true;
}

// Accepts true, 1, on and yes, or false, 0, off and no, in upper or lower case. Other text fails,
// including numbers such as "2".
bool fromText(std::wstring_view text, bool& out)
{
    std::string w;
    if (!oneWord(text, w)) return false;
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == "true" || w == "1" || w == "on" || w == "yes") return out = true, true;
    if (w == "false" || w == "0" || w == "off" || w == "no") return out = false, true;
    return false;
}

bool fromText(std::wstring_view text, SVec2d<double>& out)
{
    double v[2] = {};
    if (!doublesFromText(text, v)) return false;
    out = {v[0], v[1]};
    return true;
}

bool fromText(std::wstring_view text, SVec3d<double>& out)
{
    double v[3] = {};
    if (!doublesFromText(text, v)) return false;
    out = {v[0], v[1], v[2]};
    return true;
}

bool fromText(std::wstring_view text, Vec3d<double>& out)
{
    // Declared as the base type to select the SVec3d overload; a Vec3d here would make this
    // function call itself.
    SVec3d<double> v;
    if (!fromText(text, v)) return false;
    out = v;
    return true;
}

bool fromText(std::wstring_view text, Vec4d<double>& out)
{
    double v[4] = {};
    if (!doublesFromText(text, v)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool fromText(std::wstring_view text, SVec3d<int>& out)
{
    std::vector<std::string> w;
    if (!words(text, w) || w.size() != 3) return false;
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        std::int64_t x;
        // Each component is parsed as an integer and checked against the range of int, so "1 2.5
        // 3" fails as a whole instead of being rounded.
        if (!parseNumber(w[i], x) || x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
            return false;
        v[i] = static_cast<int>(x);
    }
    out = {v[0], v[1], v[2]};
    return true;
}

bool fromText(std::wstring_view text, Mat4d<double>& out)
{
    double v[16] = {};
    if (!doublesFromText(text, v)) return false;
    // The words go straight into storage indices, so the text must list the matrix column by
    // column; a row-by-row listing would load its transpose.
    for (std::size_t i = 0; i < 16; ++i) out[i] = v[i];
    return true;
}

} // namespace Vek_1_1

/*
 * Expands printf-style wide format strings and converts between UTF-8 and wide text. Both
 * formatWide overloads wrap their destination in a Sink, copy the argument list and run
 * formatInto, which copies plain text and hands each conversion to parseSpec. The argument is then
 * fetched with the type its length prefix calls for, and printed through snprintf or padded as
 * text. Arguments must be consumed strictly in format order, since one read with the wrong type
 * would shift all later ones. Formatting stops early once a bounded Sink is full.
 */
#include "VekBase/Format.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace Vek_1_1 {
namespace {

// Output target with two modes: a caller's buffer of fixed capacity, or a string that grows
// without limit. Only the buffer mode counts characters and can become full.
class Sink {
public:
    Sink(wchar_t* out, std::size_t capacity) : m_out(out), m_capacity(capacity) {}
    explicit Sink(std::wstring* grow) : m_grow(grow) {}

    void put(wchar_t c)
    {
        if (m_grow) {
            // The growing mode leaves m_count at 0, so the length has to be taken from the string
            // itself.
            m_grow->push_back(c);
        } else if (m_count + 1 < m_capacity) {
            // One slot is kept back for the terminator: a capacity of 4 stores three characters,
            // and the fourth marks the sink full. A capacity of 0 or 1 stores none.
            m_out[m_count++] = c;
        } else {
            m_full = true;
        }
    }
    void put(std::wstring_view s)
    {
        for (wchar_t c : s) {
            if (m_full) return;
            put(c);
        }
    }
    void putAscii(const char* s)
    {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a huge
        // or negative wide character.
        for (; *s && !m_full; ++s) put(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
    }
    bool full() const { return m_full; }
    // Call once after the last put. Terminates a buffer that has room for it and returns the
    // stored length without the terminator.
    std::size_t finish()
    {
        if (!m_grow && m_capacity > 0) m_out[m_count] = L'\0';
        return m_count;
    }

private:
    wchar_t* m_out = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_count = 0;
    std::wstring* m_grow = nullptr;
    bool m_full = false;
};

// Wrapped in a struct so that helpers can take the list by reference and all advance the same one.
// On platforms where va_list is an array type, a plain parameter would decay to a pointer.
struct Args {
    va_list ap;
};

enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size, IntMax, PtrDiff, Wide };

// One parsed conversion. A width or precision of -1 means that none was given, which differs from
// an explicit 0.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    wchar_t conversion = 0;
};

// Parses the part of a conversion after '%'; returns the position after it.
const wchar_t* parseSpec(const wchar_t* p, Spec& spec, Args& args)
{
    while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0') {
        spec.flags.push_back(static_cast<char>(*p++));
    }
    if (*p == L'*') {
        // A star takes its width from the arguments, before the value itself. A negative one means
        // left alignment: -8 turns into the flag '-' and width 8.
        spec.width = va_arg(args.ap, int);
        if (spec.width < 0) {
            spec.flags.push_back('-');
            spec.width = -spec.width;
        }
        ++p;
    } else {
        while (*p >= L'0' && *p <= L'9') spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (*p++ - L'0');
    }
    if (*p == L'.') {
        ++p;
        // A dot without digits means precision 0. A negative precision from a star stays negative,
        // and later code treats that as not given.
        spec.precision = 0;
        if (*p == L'*') {
            spec.precision = va_arg(args.ap, int);
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9') spec.precision = spec.precision * 10 + (*p++ - L'0');
        }
    }
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        spec.length = Length::LongLong;
        p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
        spec.length = Length::None;
        p += 3;
    } else if (*p == L'I') {
        spec.length = Length::Size;
        ++p;
    } else if (p[0] == L'h' && p[1] == L'h') {
        spec.length = Length::Char;
        p += 2;
    } else if (*p == L'h') {
        spec.length = Length::Short;
        ++p;
    } else if (p[0] == L'l' && p[1] == L'l') {
        spec.length = Length::LongLong;
        p += 2;
    } else if (*p == L'l') {
        spec.length = Length::Long;
        ++p;
    } else if (*p == L'w') {
        spec.length = Length::Wide;
        ++p;
    } else if (*p == L'L') {
        spec.length = Length::LongDouble;
        ++p;
    } else if (*p == L'z') {
        spec.length = Length::Size;
        ++p;
    } else if (*p == L'j') {
        spec.length = Length::IntMax;
        ++p;
    } else if (*p == L't') {
        spec.length = Length::PtrDiff;
        ++p;
    }
    spec.conversion = *p;
    // Does not step over the terminator, so a format that ends inside a conversion still ends the
    // loop in formatInto.
    return *p ? p + 1 : p;
}

// Rebuilds the conversion for snprintf, with the caller's length text in place of the original
// prefix. Flags "0", width 8 and "llx" give "%08llx".
std::string narrowSpec(const Spec& spec, const char* lengthAndConversion)
{
    std::string s = "%" + spec.flags;
    if (spec.width >= 0) s += std::to_string(spec.width);
    if (spec.precision >= 0) s += "." + std::to_string(spec.precision);
    s += lengthAndConversion;
    return s;
}

// The type of value must match lengthAndConversion, because snprintf cannot check it: "lld" needs
// a long long and "Lf" a long double.
template <class T>
void putNumber(Sink& sink, const Spec& spec, const char* lengthAndConversion, T value)
{
    const std::string f = narrowSpec(spec, lengthAndConversion);
    char small[128];
    const int n = std::snprintf(small, sizeof small, f.c_str(), value);
    if (n < 0) return;
    // snprintf returns the full length even when it had to cut the text. A width of 200 reports at
    // least 200, does not fit in 128, and is printed again into a buffer with one extra byte for
    // the terminator.
    if (static_cast<std::size_t>(n) < sizeof small) {
        sink.putAscii(small);
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    sink.putAscii(big.c_str());
}

// Precision cuts the text first, then width pads what remains: "%-6.3s" with "abcdef" gives "abc"
// and three spaces. Both count wide characters, not bytes.
void putPadded(Sink& sink, const Spec& spec, std::wstring_view text)
{
    if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) {
        text = text.substr(0, static_cast<std::size_t>(spec.precision));
    }
    const bool left = spec.flags.find('-') != std::string::npos;
    const std::size_t pad =
        spec.width > 0 && text.size() < static_cast<std::size_t>(spec.width) ? spec.width - text.size() : 0;
    if (!left) for (std::size_t i = 0; i < pad; ++i) sink.put(L' ');
    sink.put(text);
    if (left) for (std::size_t i = 0; i < pad; ++i) sink.put(L' ');
}

// Variadic calls promote char and short to int, so these are read as int and then narrowed: 300
// under "hhd" prints as 44. Prefixes with no integer meaning fall back to int.
long long signedArg(Length length, Args& args)
{
    switch (length) {
    case Length::Char: return static_cast<signed char>(va_arg(args.ap, int));
    case Length::Short: return static_cast<short>(va_arg(args.ap, int));
    case Length::Long: return va_arg(args.ap, long);
    case Length::LongLong: return va_arg(args.ap, long long);
    case Length::Size: return static_cast<long long>(va_arg(args.ap, std::ptrdiff_t));
    case Length::IntMax: return static_cast<long long>(va_arg(args.ap, std::intmax_t));
    case Length::PtrDiff: return static_cast<long long>(va_arg(args.ap, std::ptrdiff_t));
    default: return va_arg(args.ap, int);
    }
}

// Widening from an unsigned type adds zeros, so 0xFFFFFFFF under "%x" prints eight f digits, not
// sixteen.
unsigned long long unsignedArg(Length length, Args& args)
{
    switch (length) {
    case Length::Char: return static_cast<unsigned char>(va_arg(args.ap, unsigned));
    case Length::Short: return static_cast<unsigned short>(va_arg(args.ap, unsigned));
    case Length::Long: return va_arg(args.ap, unsigned long);
    case Length::LongLong: return va_arg(args.ap, unsigned long long);
    case Length::Size: return va_arg(args.ap, std::size_t);
    case Length::IntMax: return static_cast<unsigned long long>(va_arg(args.ap, std::uintmax_t));
    case Length::PtrDiff: return static_cast<unsigned long long>(va_arg(args.ap, std::ptrdiff_t));
    default: return va_arg(args.ap, unsigned);
    }
}

void formatInto(Sink& sink, const wchar_t* format, Args& args)
{
    if (!format) return;
    for (const wchar_t* p = format; *p && !sink.full();) {
        if (*p != L'%') {
            sink.put(*p++);
            continue;
        }
        Spec spec;
        // Remembers the '%' so that an unknown conversion can be copied out whole.
        const wchar_t* start = p;
        p = parseSpec(p + 1, spec, args);
        // For lowercase s and c, text is wide unless the prefix is h; "%s" therefore expects a
        // wchar_t pointer and "%hs" a UTF-8 one.
        const bool narrowText = spec.length == Length::Short;
        switch (spec.conversion) {
        case L'%': sink.put(L'%'); break;
        case L'd':
        // signedArg has already widened the value to long long, so the length is always "lld",
        // whatever prefix the format used.
        case L'i': putNumber(sink, spec, "lld", signedArg(spec.length, args)); break;
        case L'u': putNumber(sink, spec, "llu", unsignedArg(spec.length, args)); break;
        case L'x': putNumber(sink, spec, "llx", unsignedArg(spec.length, args)); break;
        case L'X': putNumber(sink, spec, "llX", unsignedArg(spec.length, args)); break;
        case L'o': putNumber(sink, spec, "llo", unsignedArg(spec.length, args)); break;
        case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A': {
            const char conv[2] = {static_cast<char>(spec.conversion), '\0'};
            if (spec.length == Length::LongDouble) {
                putNumber(sink, spec, (std::string("L") + conv).c_str(), va_arg(args.ap, long double));
            } else {
                putNumber(sink, spec, conv, va_arg(args.ap, double));
            }
            break;
        }
        case L'c':
        case L'C': {
            // The capital forms reverse the default: narrow unless l or w asks for wide text.
            const bool narrow = spec.conversion == L'C' ? spec.length != Length::Long && spec.length != Length::Wide
                                                        : narrowText;
            wchar_t c = narrow ? static_cast<wchar_t>(static_cast<unsigned char>(va_arg(args.ap, int)))
                               : static_cast<wchar_t>(va_arg(args.ap, wint_t));
            putPadded(sink, spec, std::wstring_view(&c, 1));
            break;
        }
        case L's':
        case L'S': {
            const bool narrow = spec.conversion == L'S' ? spec.length != Length::Long && spec.length != Length::Wide
                                                        : narrowText;
            if (narrow) {
                const char* s = va_arg(args.ap, const char*);
                // The converted string is a temporary that lives until putPadded returns, long
                // enough for the view passed in. A null pointer prints as "(null)".
                putPadded(sink, spec, s ? utf8ToWide(s) : std::wstring(L"(null)"));
            } else {
                const wchar_t* s = va_arg(args.ap, const wchar_t*);
                putPadded(sink, spec, s ? std::wstring_view(s) : std::wstring_view(L"(null)"));
            }
            break;
        }
        case L'p': {
            Spec hex;
            // Pointers ignore the flags and width of the format and print as zero-filled capital
            // hex, 16 digits where a pointer has 8 bytes.
            hex.flags = "0";
            hex.width = 2 * static_cast<int>(sizeof(void*));
            putNumber(sink, hex, "llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(va_arg(args.ap, void*))));
            break;
        }
        // Takes its pointer so that later arguments stay aligned, but writes nothing through it.
        case L'n': (void)va_arg(args.ap, void*); break;
        default:
            // Not a conversion: keep the text as it stands.
            sink.put(std::wstring_view(start, static_cast<std::size_t>(p - start)));
            break;
        }
    }
}

} // namespace

std::size_t formatWide(wchar_t* out, std::size_t capacity, const wchar_t* format, va_list args)
{
    Sink sink(out, capacity);
    // Works on a copy, so the caller's list is not advanced and still needs its own va_end.
    Args copy;
    va_copy(copy.ap, args);
    formatInto(sink, format, copy);
    va_end(copy.ap);
    return sink.finish();
}

std::wstring formatWide(const wchar_t* format, va_list args)
{
    std::wstring result;
    Sink sink(&result);
    Args copy;
    va_copy(copy.ap, args);
    formatInto(sink, format, copy);
    va_end(copy.ap);
    return result;
}

// Decodes UTF-8 without ever failing: a malformed or truncated sequence yields U+FFFD for its
// first byte, and decoding resumes at the next byte.
std::wstring utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The leading bits give the number of continuation bytes: 110 means one, 1110 two, 11110
        // three. A stray continuation byte matches none and gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For E2 82 AC it leaves 2; adding six
        // bits from each of the other bytes gives 0x82, then 0x20AC.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Encodes each wide character as one code point of one to four bytes: 0x20AC becomes E2 82 AC.
// Values from 0x110000 up become the encoded U+FFFD.
std::string wideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const auto cp = static_cast<char32_t>(wc);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x110000) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

} // namespace Vek_1_1

/*
 * Creates, prints, parses and hashes 16-byte identifiers. Text and bytes run in the same order, so
 * str() and fromStr() undo each other.
 */
#include "TamBase/Uuid.h"

#include <random>
#include <stdexcept>

namespace Tamv6m2p4i30t0 {

namespace {
int hexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}
} // namespace

Uuid Uuid::generate()
{
    // One engine per thread, so generate() needs no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    Bytes b;
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        for (std::size_t k = 0; k < 8; ++k) b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // Keeps the low four bits: 0xAB becomes 0x4B.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    // Keeps the low six bits: 0xFF becomes 0xBF.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
    return Uuid(b);
}

const Uuid& Uuid::getNIL()
{
    static const Uuid nil;
    return nil;
}

Vek_1_1::String Uuid::str() const
{
    static const wchar_t* digits = L"0123456789abcdef";
    std::wstring s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += L'-';
        s += digits[m_bytes[i] >> 4];
        s += digits[m_bytes[i] & 0xF];
    }
    return Vek_1_1::String(std::move(s));
}

bool Uuid::fromStr(const Vek_1_1::String& text)
{
    std::wstring_view v = text.view();
    if (v.size() == 38 && v.front() == L'{' && v.back() == L'}') v = v.substr(1, 36);
    // 32 digits and four dashes; this length keeps each index below in range.
    if (v.size() != 36) return false;
    Bytes b{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (v[pos] != L'-') return false;
            ++pos;
        }
        const int hi = hexValue(v[pos]);
        const int lo = hexValue(v[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        b[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    // Assigned only after the whole text has parsed, so a failure leaves the old value.
    m_bytes = b;
    return true;
}

Uuid Uuid::parse(const Vek_1_1::String& text)
{
    Uuid u;
    if (!u.fromStr(text)) throw std::invalid_argument("bad Uuid text '" + text.stringAnsi() + "'");
    return u;
}

Vek_1_1::String Uuid::toShortString() const
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::wstring s;
    std::size_t i = 0;
    // Five groups of three bytes give 20 characters; byte 15 remains.
    for (; i + 3 <= 16; i += 3) {
        const std::uint32_t n = (m_bytes[i] << 16) | (m_bytes[i + 1] << 8) | m_bytes[i + 2];
        for (int k = 3; k >= 0; --k) s += static_cast<wchar_t>(alphabet[(n >> (6 * k)) & 63]);
    }
    // Its eight bits fill one character and the top two bits of the next: 0xFF gives indices 63
    // and 48, "_w".
    const std::uint32_t n = m_bytes[15] << 16;  // one byte left: two characters
    s += static_cast<wchar_t>(alphabet[(n >> 18) & 63]);
    s += static_cast<wchar_t>(alphabet[(n >> 12) & 63]);
    return Vek_1_1::String(std::move(s));
}

bool Uuid::empty() const { return *this == getNIL(); }

std::size_t Uuid::hash() const
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : m_bytes) {
        // FNV-1a mixes in the byte before multiplying; swapping the steps would give other hashes.
        h ^= b;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

} // namespace Tamv6m2p4i30t0

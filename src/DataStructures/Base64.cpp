/*
 * Turns binary records into Base64 text and back, using buffers that the caller provides. Encoding
 * takes three bytes at a time into four characters and shortens the last group instead of padding
 * it. Decoding collects four characters into a 24-bit group and writes its bytes through one flush
 * step, which also serves a shorter last group.
 */
#include "src/DataStructures/Base64.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

bool base64Encode(const std::uint8_t* bytes, std::size_t n, char* text, std::size_t capacity, std::size_t& written)
{
    written = 0;
    if (capacity < base64EncodedLength(n)) return false;
    std::size_t out = 0;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k) text[out++] = kAlphabet[(v >> (6 * k)) & 63];
    }
    if (const std::size_t rest = n - i) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        // One rest byte gives 2 characters and two give 3: a single byte 0xFF yields the indices
        // 63 and 48, the text "/w".
        for (std::size_t k = 0; k <= rest; ++k) text[out++] = kAlphabet[(v >> (18 - 6 * k)) & 63];
    }
    // An exactly full buffer gets no NUL, so the length must be taken from `written`.
    if (out < capacity) text[out] = '\0';
    written = out;
    return true;
}

bool base64Decode(const char* text, std::size_t length, std::uint8_t* bytes, std::size_t capacity,
                  std::size_t& decoded)
{
    decoded = 0;
    bool ok = true;
    std::uint32_t group = 0;
    int count = 0;
    auto flush = [&](int chars) {
        // Whole bytes in 6 * chars bits: 4 characters give 3, 3 give 2, 2 give 1, and a lone last
        // character gives none.
        const std::size_t nBytes = static_cast<std::size_t>(6 * chars / 8);
        if (ok && decoded + nBytes > capacity) ok = false;
        for (std::size_t k = 0; k < nBytes; ++k) {
            if (ok) bytes[decoded + k] = static_cast<std::uint8_t>(group >> (16 - 8 * k));
        }
        decoded += nBytes;
    };
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
        const int v = valueOf(text[i]);
        if (v < 0) continue;
        group |= static_cast<std::uint32_t>(v) << (18 - 6 * count);
        if (++count == 4) {
            flush(4);
            group = 0;
            count = 0;
        }
    }
    if (count > 0) flush(count);
    return ok;
}

// Base64 items of binary records: the RFC 4648 alphabet, no '=' padding, no
// line breaks. Decoding skips characters outside the alphabet.
#pragma once

#include <cstddef>
#include <cstdint>

// Characters a buffer must hold for n bytes: 4 * ceil(n / 3).
constexpr std::size_t base64EncodedLength(std::size_t n) { return 4 * ((n + 2) / 3); }

// Writes 4*floor(n/3) (+ n%3+1) characters and a NUL when there is room.
// False, writing nothing, when capacity < base64EncodedLength(n).
bool base64Encode(const std::uint8_t* bytes, std::size_t n, char* text, std::size_t capacity, std::size_t& written);

// Decodes up to `length` characters or a NUL. From the first group whose bytes
// would exceed `capacity` nothing more is stored and the result is false;
// `decoded` counts every decoded byte, stored or not.
bool base64Decode(const char* text, std::size_t length, std::uint8_t* bytes, std::size_t capacity,
                  std::size_t& decoded);

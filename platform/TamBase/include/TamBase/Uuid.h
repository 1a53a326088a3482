// 128-bit identifiers with the 8-4-4-4-12 hexadecimal text form.
#pragma once

#include "VekBase/String.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tamv6m2p4i30t0 {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Uuid() = default;  // the nil Uuid
    explicit Uuid(const Bytes& bytes) : m_bytes(bytes) {}

    // A new random (version 4) identifier.
    static Uuid generate();
    static const Uuid& getNIL();

    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower-case.
    Vek_1_1::String str() const;
    // Parses the 8-4-4-4-12 form (either case, optionally in braces).
    // Returns false and leaves this unchanged on any other text.
    bool fromStr(const Vek_1_1::String& text);
    // The parsed Uuid; throws std::invalid_argument naming the text when it is malformed.
    static Uuid parse(const Vek_1_1::String& text);
    // 22 characters of URL-safe Base64 with the padding "==" kept off; may
    // contain '-' and '_' but never '=' (callers still strip '=' defensively).
    Vek_1_1::String toShortString() const;

    // The 16 bytes in text order: the first byte is the first two hex digits.
    const std::uint8_t* getData() const { return m_bytes.data(); }
    const Bytes& bytes() const { return m_bytes; }
    bool empty() const;  // nil
    // The host's own hash (FNV-1a over the bytes); see also UuidHash.
    std::size_t hash() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes{};
};

} // namespace Tamv6m2p4i30t0

namespace Tam = Tamv6m2p4i30t0;

template <>
struct std::hash<Tamv6m2p4i30t0::Uuid> {
    std::size_t operator()(const Tamv6m2p4i30t0::Uuid& u) const noexcept { return u.hash(); }
};

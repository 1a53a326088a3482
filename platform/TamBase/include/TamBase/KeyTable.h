// Two-way table between names and tokens.
#pragma once

#include "VekBase/String.h"

#include <cstdint>
#include <unordered_map>

namespace Tamv6m2p4i30t0 {

class KeyTable {
public:
    static constexpr std::uint32_t kMissing = ~0u;

    // Adds the pair; a name or token already present keeps its first pairing.
    void addEntry(std::uint32_t token, const Vek_1_1::String& name);
    std::uint32_t keyToToken(const Vek_1_1::String& name) const;  // kMissing when missing
    Vek_1_1::String tokenToKey(std::uint32_t token) const;        // empty when missing
    std::size_t size() const { return m_byName.size(); }

private:
    std::unordered_map<Vek_1_1::String, std::uint32_t> m_byName;
    std::unordered_map<std::uint32_t, Vek_1_1::String> m_byToken;
};

} // namespace Tamv6m2p4i30t0

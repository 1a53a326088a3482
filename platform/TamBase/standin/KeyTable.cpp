/*
 * Keeps two independent maps, one for each direction of lookup.
 */
#include "TamBase/KeyTable.h"

namespace Tamv6m2p4i30t0 {

void KeyTable::addEntry(std::uint32_t token, const Vek_1_1::String& name)
{
    // emplace ignores a present key: after (1, a) and (1, b), b gives 1 but 1 gives a.
    m_byName.emplace(name, token);
    m_byToken.emplace(token, name);
}

std::uint32_t KeyTable::keyToToken(const Vek_1_1::String& name) const
{
    auto it = m_byName.find(name);
    return it == m_byName.end() ? kMissing : it->second;
}

Vek_1_1::String KeyTable::tokenToKey(std::uint32_t token) const
{
    auto it = m_byToken.find(token);
    return it == m_byToken.end() ? Vek_1_1::String(L"") : it->second;
}

} // namespace Tamv6m2p4i30t0

// Attribute visitors that read and write a container's attributes as texts
// under a registry key (one value per attribute, named like it). Transient
// attributes (action texts) are never read or written; the writer also skips
// named options (flag 8). A visit answers 0, or 4 when it failed.
#pragma once

#include "TamBase/RegKeys.h"
#include "TamLib/AttrContainer.h"

#include <cstdint>
#include <functional>
#include <map>

namespace Tamv6m2p4i30t0 {

class AttrReadRegistry {
public:
    // Decides on a stored value before it is taken: `candidate` holds it in
    // the attribute's type, or is null when the text does not convert. True takes it.
    using Check = std::function<bool(const Attribute& attribute, const Attribute* candidate, const Vek_1_1::String& text)>;

    AttrReadRegistry(const RegKeys& key, bool flag, std::uint32_t firstToken, std::uint32_t lastToken,
                     Check check = {});
    // Sets the attribute from its stored text; 4 when a stored text does not
    // convert or the check refuses it (the attribute then keeps its value).
    int visit(Attribute& attribute);
    // Visits every attribute of `container`; 4 when any visit failed.
    int run(const AttrContainer& container);

private:
    std::map<Vek_1_1::String, Vek_1_1::String> m_values;
    std::uint32_t m_first;
    std::uint32_t m_last;
    Check m_check;
};

class AttrWriteRegistry {
public:
    AttrWriteRegistry(RegKeys& key, std::uint32_t firstToken, std::uint32_t lastToken);
    int visit(const Attribute* attribute);
    int run(const AttrContainer& container);

private:
    RegKeys& m_key;
    std::uint32_t m_first;
    std::uint32_t m_last;
};

} // namespace Tamv6m2p4i30t0

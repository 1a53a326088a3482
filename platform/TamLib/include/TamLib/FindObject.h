// The host's search visitor: the first object with a given name (or the first
// one at all) among those a classTypeVisitor walk hands it.
#pragma once

#include "TamLib/Object.h"

#include <cstdint>

namespace Tamv6m2p4i30t0 {

class FindObject {
public:
    static constexpr std::uint32_t kAnyDepth = 0xFFFFFFFFu;

    // A null `name` matches any object. `flags` and `maxDepth` are kept for
    // the host's own searches (0 and kAnyDepth: any object below the start).
    explicit FindObject(Vek_1_1::String name, int flags = 0, std::uint32_t maxDepth = kAnyDepth)
        : m_name(std::move(name)), m_flags(flags), m_maxDepth(maxDepth)
    {
    }

    // The visit: false (stop) at the first match.
    bool operator()(Object& object)
    {
        if (!m_name.isNull() && object.getName() != m_name) return true;
        m_match = Vek_1_1::SmartPtr<Object>(&object);
        return false;
    }

    const Vek_1_1::SmartPtr<Object>& match() const { return m_match; }
    int flags() const { return m_flags; }
    std::uint32_t maxDepth() const { return m_maxDepth; }

private:
    Vek_1_1::String m_name;
    int m_flags;
    std::uint32_t m_maxDepth;
    Vek_1_1::SmartPtr<Object> m_match;
};

} // namespace Tamv6m2p4i30t0

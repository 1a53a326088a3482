/*
 * Copies attributes from and to registry values, matched by attribute name. Both visitors walk a
 * container through visitAll() and handle only attributes in their token range that are not
 * transient. Reading can ask a check function before each value is applied.
 */
#include "TamLib/RegistryVisitors.h"

namespace Tamv6m2p4i30t0 {

namespace {
constexpr int kVisitFailed = 4;

bool inRange(const Attribute& a, std::uint32_t first, std::uint32_t last)
{
    // Both ends of the range belong to it.
    return a.token() >= first && a.token() <= last && !a.hasFlag(AttrFlag::Transient);
}

// Visits every attribute; 4 when any visit failed.
int visitAll(const AttrContainer& container, const std::function<int(Attribute&)>& visit)
{
    int result = 0;
    container.attributeVisitor([&](Attribute& a) {
        // A failure is remembered but does not end the walk, so the remaining attributes are still
        // handled.
        if (visit(a) == kVisitFailed) result = kVisitFailed;
        return true;
    });
    return result;
}
} // namespace

AttrReadRegistry::AttrReadRegistry(const RegKeys& key, bool, std::uint32_t firstToken, std::uint32_t lastToken,
                                   Check check)
    : m_values(key.values()), m_first(firstToken), m_last(lastToken), m_check(std::move(check))
{
}

int AttrReadRegistry::visit(Attribute& attribute)
{
    if (!inRange(attribute, m_first, m_last)) return 0;
    const auto it = m_values.find(attribute.name());
    // A value missing from the registry is no failure; the attribute keeps what it has.
    if (it == m_values.end()) return 0;
    if (m_check) {
        // The text is converted on a duplicate, so the check can compare the new value with the
        // still unchanged attribute.
        const Vek_1_1::SmartPtr<Attribute> candidate = attribute.duplicate(CreateType::Copy, true);
        const bool converts = candidate && candidate->setValueFromString(it->second, nullptr, nullptr);
        // The check gets null when the text does not convert, and a refusal leaves the attribute
        // unchanged.
        if (!m_check(attribute, converts ? candidate.get() : nullptr, it->second)) return kVisitFailed;
    }
    return attribute.setValueFromString(it->second, nullptr, nullptr) ? 0 : kVisitFailed;
}

int AttrReadRegistry::run(const AttrContainer& container)
{
    return visitAll(container, [this](Attribute& a) { return visit(a); });
}

AttrWriteRegistry::AttrWriteRegistry(RegKeys& key, std::uint32_t firstToken, std::uint32_t lastToken)
    : m_key(key), m_first(firstToken), m_last(lastToken)
{
}

int AttrWriteRegistry::visit(const Attribute* attribute)
{
    // Attributes flagged as named options are skipped in writing only; reading does not test that
    // flag.
    if (!attribute || attribute->hasFlag(AttrFlag::NamedOption) || !inRange(*attribute, m_first, m_last)) return 0;
    return m_key.setValue(attribute->name(), attribute->getValueAsString()) ? 0 : kVisitFailed;
}

int AttrWriteRegistry::run(const AttrContainer& container)
{
    return visitAll(container, [this](Attribute& a) { return visit(&a); });
}

} // namespace Tamv6m2p4i30t0

/*
 * Holds line targets in a vector that shares their ownership, with an index of raw pointers by id,
 * and numbers those that arrive without an id. Every path in, whether init, reading or adopting,
 * ends in add, which assigns the id before indexing it. A target's id must not change while it is
 * held, since remove looks up the index entry by the current id. The next id is persisted along
 * with the targets.
 */
#include "src/DataStructures/LineTargets.h"

#include "src/DataStructures/IndexFromEnd.h"
#include "src/DataStructures/RecordElementIO.h"

#include "VekBase/TamClass.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
constexpr const char* kKeyword = "LineTargetsData";
}

Vek_1_1::TamClass* LineTargets::Class()
{
    static Vek_1_1::ClassCreator<LineTargets> record(String(L"LineTargets"), AttrContainer::Class());
    return &record;
}

const Vek_1_1::TamClass* LineTargets::getClassType() const { return Class(); }

namespace {
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = LineTargets::Class();
}

LineTargets::~LineTargets() { reset(); }

void LineTargets::init(int createType, const AttrContainer* source)
{
    {
        BlockUpdateObservers block;
        AttrContainer::init(createType, source);
    }
    const bool withSource = source && createType != CreateType::NoSource;
    // Numbering starts at 1 because 0 means that a target has no id.
    m_nextId = 1;
    if (const auto* from = withSource ? dynamic_cast<const LineTargets*>(source) : nullptr) {
        for (const LineTargetPtr& t : from->m_targets) add(t);
        // Set after the adds, so numbering continues where the source stood even if its highest
        // targets were removed earlier.
        m_nextId = from->m_nextId;
    } else if (!withSource) {
        setName(Class()->name(), NameFlag::Plain);
    }
}

bool LineTargets::add(const LineTargetPtr& target)
{
    if (!target) return false;
    // With a next id of 7 the target becomes 7 and the next id 8. This has to precede the indexing
    // below, which uses the id as key.
    if (target->id() == 0) target->id(m_nextId++);
    m_targets.push_back(target);
    return m_byId.add(target->id(), target.get());
}

bool LineTargets::remove(const LineTargetPtr& target)
{
    if (!target) return false;
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        if (*it != target) continue;
        const LineTargetPtr keep = target;
        // Two held targets can have the same id; removing the later one must not take away the
        // entry of the earlier.
        if (m_byId.get(target->id()) == target.get()) m_byId.remove(target->id());
        m_targets.erase(std::next(it).base());
        return true;
    }
    return false;
}

bool LineTargets::reset()
{
    // m_nextId is left alone, so ids handed out before are not given to new targets.
    m_targets.clear();
    m_byId.clear();
    return true;
}

LineTarget* LineTargets::getByIndex(std::uint32_t index) const
{
    const auto at = positionOf(index, m_targets.size(), 2);
    return at ? m_targets[*at].get() : nullptr;
}

// Held ids 3 and 8 with candidate 5 give 9; candidate 12 gives 12. With no targets the result is
// at least 1.
void LineTargets::keepNextIdAbove(std::uint32_t candidate)
{
    std::uint32_t highest = 0;
    for (const LineTargetPtr& t : m_targets) highest = std::max(highest, t->id());
    m_nextId = std::max(candidate, highest + 1);
}

int LineTargets::readElement(const std::string& keyword, ReadContext& context)
{
    if (keyword != kKeyword || context.format() == ModelFormat::Compact)
        return AttrContainer::readElement(keyword, context);
    RecordElementHeader header;
    std::vector<LineTargetDataPackage> packages;
    // The one extra value is the next id, as passed by writeElements.
    if (const int result = readPackages(context, kKeyword, 1, header, packages)) return result;
    // Checked before the value is narrowed to 32 bits, and before any target is added.
    if (header.extras[0] > UINT32_MAX)
        return context.fail(IOMessages::Malformed, std::string(kKeyword) + ": the next id is out of range");
    std::vector<LineTargetPtr> read;
    std::uint32_t highest = 0;
    for (const LineTargetDataPackage& p : packages) {
        // The reference is used only within this pass, as the next emplace_back may move the
        // elements.
        LineTargetPtr& t = read.emplace_back(new LineTarget());
        t->init(CreateType::Default, nullptr);
        t->setData(p);
        highest = std::max(highest, t->id());
    }
    // Targets read without an id draw ids above every id held or read.
    keepNextIdAbove(std::max<std::uint32_t>(static_cast<std::uint32_t>(header.extras[0]), highest + 1));
    // Added in a second pass, once the highest id is known. Records with ids 0 and 6 and a stored
    // next id of 2 raise the next id to 7, so the first target becomes 7 and cannot collide with
    // 6.
    for (const LineTargetPtr& t : read) add(t);
    return 0;
}

void LineTargets::writeElements(WriteContext& context) const
{
    if (context.format() == ModelFormat::Compact) return;
    writePackages<LineTargetDataPackage>(context, kKeyword, {m_nextId}, m_targets);
}

void LineTargets::adoptRead(AttrContainer& staging)
{
    AttrContainer::adoptRead(staging);
    if (auto* from = dynamic_cast<LineTargets*>(&staging); from && from != this) {
        for (const LineTargetPtr& t : from->m_targets) add(t);
        // Runs after the adds so that adopted ids count too, and before the reset of the staging
        // container.
        keepNextIdAbove(from->m_nextId);
        from->reset();
    }
}

} // namespace Tamv6m2p4i30t0

/*
 * Keeps the targets of a sequence in a list that sets their order and in an index that finds them
 * by id. Both are changed together through add, remove and reset, so new code should go through
 * these as well. Copying, loading and adopting all end in add, which refuses null; the other
 * methods rely on this and dereference list entries unchecked.
 */
#include "src/DataStructures/Targets.h"

#include "src/DataStructures/IndexFromEnd.h"
#include "src/DataStructures/RecordElementIO.h"

#include "VekBase/TamClass.h"

#include <cstring>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
constexpr const char* kKeyword = "TargetsData";

// init must run before setData: it draws the display number and clears the fields, and setData
// then replaces the new Uuid and the zero data with the record's. In reverse order the record
// would be lost.
Targets::TargetPtr newTarget(const TargetDataPackage& package)
{
    Targets::TargetPtr t(new Target());
    t->init(CreateType::Default, nullptr);
    t->setData(package);
    return t;
}
} // namespace

Vek_1_1::TamClass* Targets::Class()
{
    static Vek_1_1::ClassCreator<Targets> record(String(L"Targets"), FileDataObject::Class());
    return &record;
}

const Vek_1_1::TamClass* Targets::getClassType() const { return Class(); }

namespace {
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = Targets::Class();
}

Targets::~Targets() { reset(); }

void Targets::init(int createType, const AttrContainer* source)
{
    RecordFileObject::init(createType, source);
    const bool withSource = source && createType != CreateType::NoSource;
    // A source of another class, or createType NoSource, copies no targets. Otherwise each target
    // is duplicated, so later changes to a copy do not reach the source.
    if (const auto* from = withSource ? dynamic_cast<const Targets*>(source) : nullptr) {
        for (const TargetPtr& target : from->m_targets) {
            TargetPtr copy(new Target());
            copy->init(createType, target.get());
            add(copy);
        }
    }
}

bool Targets::add(const TargetPtr& target)
{
    if (!target) return false;
    // The list takes the target whatever the index answers, so a false result for a non-null
    // target does not mean that it was left out.
    m_targets.push_back(target);
    return m_byId.add(target->id(), target);
}

bool Targets::remove(const TargetPtr& target)
{
    if (!target) return false;
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        if (*it != target) continue;
        // The index entry goes only if it leads to this very target; another target with the same
        // id keeps its entry.
        if (m_byId.get(target->id()) == target.get()) m_byId.remove(target->id());
        // A reverse iterator's base lies one element further on. For the element at index 1,
        // it.base() is index 2 and next(it).base() is index 1, the one to erase.
        m_targets.erase(std::next(it).base());
        return true;
    }
    return false;
}

bool Targets::reset()
{
    m_targets.clear();
    m_byId.clear();
    return true;
}

Target* Targets::get(std::uint32_t index) const
{
    const auto at = positionOf(index, m_targets.size());
    // The caller gets a borrowed pointer; the list keeps its own reference. Null means that
    // positionOf found no position for the index.
    return at ? m_targets[*at].get() : nullptr;
}

std::vector<Targets::TargetPtr> Targets::targetsOf(const Predicate& keep) const
{
    std::vector<TargetPtr> result;
    if (!keep) return result;
    for (const TargetPtr& t : m_targets)
        if (keep(t.get())) result.push_back(t);
    return result;
}

bool Targets::equal(const Targets* other, double tolerance) const
{
    if (!other) return false;
    if (other == this) return true;
    if (other->size() != size()) return false;
    // Targets are paired by list position, so the same targets in another order count as
    // different.
    for (std::size_t i = 0; i < m_targets.size(); ++i)
        if (!m_targets[i]->equal(other->m_targets[i].get(), tolerance)) return false;
    return true;
}

const RecordFileObject::RecordKind& Targets::recordKind() const
{
    static const RecordKind kind{TargetDataPackage::kSize, L".trgs", L"Target file %ls not found.",
                                 "Tamv6m2p4i30t0::Targets::load", "Tamv6m2p4i30t0::Targets::save", true};
    return kind;
}

void Targets::forEachRecord(const std::function<void(const std::uint8_t*)>& visit) const
{
    // One package serves all targets, so visit must use or copy the bytes before it returns.
    TargetDataPackage package;
    for (const TargetPtr& t : m_targets) visit(t->getData(package).bytes.data());
}

std::unique_ptr<RecordFileObject::RecordIntake> Targets::intake(std::size_t count)
{
    // Loading draws a new Uuid and display number per target, in the file's order.
    return gatheredIntake(count, TargetDataPackage::kSize,
                          [this](const std::uint8_t* records, std::size_t n) { replaceRecords(records, n); });
}

void Targets::replaceRecords(const std::uint8_t* records, std::size_t count)
{
    // All targets are built before the old ones are dropped, so an exception while building leaves
    // the container as it was. The caller must supply count * 80 bytes; record 2 starts at byte
    // 160.
    std::vector<TargetPtr> loaded;
    loaded.reserve(count);
    TargetDataPackage package;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(package.bytes.data(), records + i * TargetDataPackage::kSize, TargetDataPackage::kSize);
        loaded.push_back(newTarget(package));
    }
    reset();
    for (const TargetPtr& t : loaded) add(t);
}

int Targets::readElement(const std::string& keyword, ReadContext& context)
{
    if (keyword != kKeyword || context.format() == ModelFormat::Compact)
        return RecordFileObject::readElement(keyword, context);
    RecordElementHeader header;
    std::vector<TargetDataPackage> packages;
    // A non-zero result returns before anything is added. On success the targets are appended to
    // those present, unlike in replaceRecords.
    if (const int result = readPackages(context, kKeyword, 0, header, packages)) return result;
    for (const TargetDataPackage& p : packages) add(newTarget(p));
    return 0;
}

void Targets::writeElements(WriteContext& context) const
{
    // Matches readElement, which does not look for target records in the compact format either.
    if (context.format() == ModelFormat::Compact) return;
    writePackages<TargetDataPackage>(context, kKeyword, {}, m_targets, context.format() == ModelFormat::Tagged);
}

void Targets::adoptRead(AttrContainer& staging)
{
    RecordFileObject::adoptRead(staging);
    // The staged targets are handed over as they are, not copied, and staging ends up empty. The
    // test against this prevents add from growing the list while the loop walks it.
    if (auto* from = dynamic_cast<Targets*>(&staging); from && from != this) {
        for (const TargetPtr& t : from->m_targets) add(t);
        from->reset();
    }
}

} // namespace Tamv6m2p4i30t0

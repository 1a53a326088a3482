/*
 * Keeps the features in m_held and finds them through three indexes that must change in step with
 * it: key slots that store positions in m_held, and frame and target lists that store raw
 * pointers. Single features go through add and remove, which update all four at once. Bulk sources
 * (a copied container, a read element, an adopted container, a loaded record file) fill m_held
 * first and then have indexFrom build the indexes and drop duplicates. The key is copied when a
 * feature is taken in, so its frame, target and camera should stay as they are while it is held.
 */
#include "src/DataStructures/Features.h"

#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/IndexFromEnd.h"
#include "src/DataStructures/RecordElementIO.h"
#include "src/DataStructures/Target.h"

#include "VekBase/TamClass.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
constexpr const char* kKeyword = "FeaturesData";

// A feature needs a frame and a target to be held.
bool keyed(const UuidPairWithCam& key) { return !key.first.empty() && !key.second.empty(); }

UuidPairWithCam keyOf(const Feature& f) { return {f.frame(), f.target(), static_cast<std::int32_t>(f.cam())}; }

Features::FeaturePtr newFeature(const FeatureDataPackage& package)
{
    Features::FeaturePtr f(new Feature());
    f->init(CreateType::Default, nullptr);
    f->setData(package);
    return f;
}
} // namespace

Vek_1_1::TamClass* Features::Class()
{
    static Vek_1_1::ClassCreator<Features> record(String(L"Features"), FileDataObject::Class());
    return &record;
}

const Vek_1_1::TamClass* Features::getClassType() const { return Class(); }

namespace {
// Calling Class() during static initialisation creates the class record when the library is
// loaded, not at the first use of a container.
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = Features::Class();
}

Features::~Features() { reset(); }

void Features::init(int createType, const AttrContainer* source)
{
    RecordFileObject::init(createType, source);
    const bool withSource = source && createType != CreateType::NoSource;
    // Nothing is copied for NoSource, even with a source given, nor for a source of another class,
    // where the cast yields null.
    if (const auto* from = withSource ? dynamic_cast<const Features*>(source) : nullptr) {
        std::vector<FeaturePtr> copies;
        copies.reserve(from->m_held.size());
        for (const Held& held : from->m_held) {
            // Each feature is duplicated, so the two containers do not share Feature objects.
            // addAll then reads the keys from the copies, not from the source's entries.
            FeaturePtr copy(new Feature());
            copy->init(createType, held.feature.get());
            copies.push_back(std::move(copy));
        }
        addAll(std::move(copies));
    }
}

Features::Held Features::heldOf(FeaturePtr feature)
{
    // The key has to be read before the return, whose first initialiser moves the pointer away.
    // The feature must not be null; the callers make sure of that.
    const UuidPairWithCam key = keyOf(*feature);
    return {std::move(feature), key, indexSlotHash(key)};
}

// The hash finds candidates and sameKey settles the match against the keys in m_held. The result
// points into the slot table, so copy the position before changing the table.
const std::uint32_t* Features::positionOfKey(const UuidPairWithCam& key, std::uint32_t hash) const
{
    return m_byFrameTargetCam.find(hash, [&](std::uint32_t at) { return sameKey(m_held[at].key, key); });
}

bool Features::add(const FeaturePtr& feature)
{
    if (!feature || feature->frame().empty() || feature->target().empty()) return false;
    Held held = heldOf(feature);
    const auto position = static_cast<std::uint32_t>(m_held.size());
    // The slot receives the position that push_back below will fill. Doing this first means a
    // duplicate is turned away before the frame and target lists have been touched.
    if (!m_byFrameTargetCam.insert(held.hash, position, [&](std::uint32_t at) { return sameKey(m_held[at].key, held.key); }))
        return false;
    m_byTarget.add(held.key.second, feature.get());
    m_byFrame.add(held.key.first, feature.get());
    m_held.push_back(std::move(held));
    return true;
}

void Features::addAll(std::vector<FeaturePtr> features)
{
    // Filtering comes first, so that heldOf gets no null pointer and the new entries lie in one
    // gap-free range.
    std::erase_if(features, [](const FeaturePtr& f) { return !f || f->frame().empty() || f->target().empty(); });
    const std::size_t first = m_held.size();
    // The list grows once, before the loop, so each index writes its own existing entry and no
    // reallocation can happen meanwhile. With 10 held and 3 new features, the loop fills positions
    // 10 to 12.
    m_held.resize(first + features.size());
    Kyr::Tools::forEachIndex(features.size(), [&](std::size_t i) { m_held[first + i] = heldOf(std::move(features[i])); }, 4096);
    indexFrom(first);
}

void Features::indexFrom(std::size_t first)
{
    const std::size_t end = m_held.size(), n = end - first;
    std::vector<std::size_t> refused;
    // The three indexes can be built side by side because each function writes one index of its
    // own and m_held is only read. The list of refused positions is written by the first function
    // and read after the join.
    Kyr::Tools::invokeBoth(
        [&] {
            const std::vector<std::uint32_t> taken = m_byFrameTargetCam.insertEach(
                static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end),
                [&](std::uint32_t e) { return m_held[e].hash; },
                [&](std::uint32_t a, std::uint32_t b) { return sameKey(m_held[a].key, m_held[b].key); });
            refused.assign(taken.begin(), taken.end());
        },
        [&] {
            Kyr::Tools::invokeBoth(
                [&] {
                    m_byTarget.addEach(n, [&](std::size_t i) {
                        return std::pair(m_held[first + i].key.second, m_held[first + i].feature.get());
                    });
                },
                [&] {
                    m_byFrame.addEach(n, [&](std::size_t i) {
                        return std::pair(m_held[first + i].key.first, m_held[first + i].feature.get());
                    });
                });
        });
    // The frame and target lists were built without knowing which keys would be refused, so they
    // also contain the duplicates and have to be cleaned afterwards.
    if (!refused.empty()) dropRefused(refused);
}

// Expects a non-empty list of positions in ascending order: the compaction starts at its front and
// walks it in step with m_held.
void Features::dropRefused(const std::vector<std::size_t>& refused)
{
    // A key already held: the frame and target lists drop their last entry of
    // the refused feature, m_held closes up and the key slots are renumbered.
    for (auto at = refused.rbegin(); at != refused.rend(); ++at) {
        // This has to run before m_held is compacted, while the refused positions still name the
        // right entries. Removing the last entry matters when the same Feature object was given
        // twice: its first, accepted entry stays in the lists.
        const Held& held = m_held[*at];
        m_byFrame.removeLast(held.key.first, held.feature.get());
        m_byTarget.removeLast(held.key.second, held.feature.get());
    }
    // Moves the kept entries down in their order. With 6 entries and positions 2 and 4 refused,
    // entry 3 moves to 2, entry 5 moves to 3, and the list shrinks to 4.
    std::size_t kept = refused.front();
    for (std::size_t i = refused.front(), r = 0; i < m_held.size(); ++i) {
        if (r < refused.size() && refused[r] == i) {
            ++r;
            continue;
        }
        m_held[kept++] = std::move(m_held[i]);
    }
    m_held.resize(kept);
    // The shift made the stored positions stale, so the slots are built anew. The remaining keys
    // are distinct, hence insertNew without a key comparison.
    m_byFrameTargetCam.clear();
    m_byFrameTargetCam.reserve(m_held.size());
    for (std::size_t i = 0; i < m_held.size(); ++i) m_byFrameTargetCam.insertNew(m_held[i].hash, static_cast<std::uint32_t>(i));
}

bool Features::remove(const FeaturePtr& feature)
{
    if (!feature) return false;
    // The key is computed from the feature's present values. If they changed since it was added,
    // the lookup misses it and the result is false.
    const UuidPairWithCam key = keyOf(*feature);
    const std::uint32_t hash = indexSlotHash(key);
    const std::uint32_t* at = positionOfKey(key, hash);
    // A refused duplicate shares the key of the held feature: leave that one alone.
    if (!at || m_held[*at].feature.get() != feature.get()) return false;
    const std::uint32_t position = *at;
    // Taking the entry out of the list keeps its key, and a reference to the feature, until the
    // frame and target lists have been updated at the end.
    const Held removed = std::move(m_held[position]);
    // Matched by position and not by key, because the entry in m_held has just been moved from.
    m_byFrameTargetCam.erase(hash, [&](std::uint32_t e) { return e == position; });
    const auto last = static_cast<std::uint32_t>(m_held.size() - 1);
    // Fills the hole with the last entry, after pointing that entry's slot at the new position.
    // Removing position 1 of 5 gives the order 0, 4, 2, 3, so positions held by a caller across a
    // removal may name another feature.
    if (position != last) {
        *m_byFrameTargetCam.find(m_held[last].hash, [&](std::uint32_t e) { return e == last; }) = position;
        m_held[position] = std::move(m_held[last]);
    }
    m_held.pop_back();
    m_byFrame.remove(removed.key.first, removed.feature.get());
    m_byTarget.remove(removed.key.second, removed.feature.get());
    return true;
}

bool Features::reset()
{
    // The lists hold raw pointers, so they are emptied before m_held releases the features.
    m_byTarget.clear();
    m_byFrame.clear();
    m_byFrameTargetCam.clear();
    m_held.clear();
    return true;
}

Feature* Features::get(std::uint32_t index) const
{
    const auto at = positionOf(index, size());
    return at ? m_held[*at].feature.get() : nullptr;
}

Feature* Features::featureOf(const SmartPtr<Frame>& frame, const SmartPtr<Target>& target, int cam) const
{
    if (!frame || !target) return nullptr;
    const UuidPairWithCam key{frame->id(), target->id(), cam};
    const std::uint32_t* at = positionOfKey(key, indexSlotHash(key));
    return at ? m_held[*at].feature.get() : nullptr;
}

// Wraps the raw pointers from an index in owning ones, so the result stays usable after a feature
// leaves the container. This relies on the reference count living in the Feature itself. An empty
// predicate keeps everything.
std::vector<Features::FeaturePtr> Features::select(const std::vector<Feature*>& found, const Predicate& keep)
{
    std::vector<FeaturePtr> result;
    result.reserve(found.size());
    for (Feature* f : found)
        if (!keep || keep(f)) result.emplace_back(f);
    return result;
}

std::vector<Features::FeaturePtr> Features::featuresOfFrame(const Uuid& frame, const Predicate& keep) const
{
    return select(m_byFrame.values(frame), keep);
}

std::vector<Features::FeaturePtr> Features::featuresOfTarget(const Uuid& target, const Predicate& keep) const
{
    return select(m_byTarget.values(target), keep);
}

std::vector<Features::FeaturePtr> Features::featuresOf(const SmartPtr<Frame>& frame, const Predicate& keep) const
{
    return frame ? featuresOfFrame(frame->id(), keep) : std::vector<FeaturePtr>();
}

std::vector<Features::FeaturePtr> Features::featuresOf(const SmartPtr<Target>& target, const Predicate& keep) const
{
    return target ? featuresOfTarget(target->id(), keep) : std::vector<FeaturePtr>();
}

std::vector<Features::FeaturePtr> Features::featuresOf(const Predicate& keep) const
{
    std::vector<FeaturePtr> result;
    // Here a missing predicate yields an empty list, unlike the frame and target forms, where it
    // keeps all.
    if (!keep) return result;
    for (const Held& held : m_held)
        if (keep(held.feature.get())) result.push_back(held.feature);
    return result;
}

bool Features::equal(const Features* other, double) const
{
    if (!other) return false;
    return other == this || other->size() == size();
}

const RecordFileObject::RecordKind& Features::recordKind() const
{
    static const RecordKind kind{FeatureDataPackage::kSize, L".feas", L"Feature file %ls not found.",
                                 "Tamv6m2p4i30t0::Features::load", "Tamv6m2p4i30t0::Features::save", false};
    return kind;
}

void Features::forEachRecord(const std::function<void(const std::uint8_t*)>& visit) const
{
    // One package serves all records, so a visitor has to use or copy the bytes before it returns.
    FeatureDataPackage package;
    for (const Held& held : m_held) visit(held.feature->getData(package).bytes.data());
}

// Features made from the records of a load as the parts arrive; they replace
// the container's on commit.
class Features::Intake : public RecordIntake {
public:
    // The list has its full size from the start, so parts can be stored in whatever order they
    // arrive, each in its own range from `first` on.
    Intake(Features& owner, std::size_t count) : m_owner(owner), m_held(count) {}

    void take(std::size_t first, const std::uint8_t* records, std::size_t n) override
    {
        FeatureDataPackage package;
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(package.bytes.data(), records + i * FeatureDataPackage::kSize, FeatureDataPackage::kSize);
            Held& held = m_held[first + i];
            held = heldOf(newFeature(package));
            // Relaxed order is enough here: the flag is only ever raised, and it carries no other
            // data with it.
            if (!keyed(held.key)) m_unkeyed.store(true, std::memory_order_relaxed);
        }
    }
    void commit() override
    {
        // Records without a frame or target are not taken in.
        if (m_unkeyed) std::erase_if(m_held, [](const Held& h) { return !keyed(h.key); });
        // The owner stays untouched up to this point, so a load that is not committed leaves the
        // old features in place. Clearing the old indexes first lets indexFrom start at 0, and it
        // also drops records with a repeated key.
        m_owner.reset();
        m_owner.m_held = std::move(m_held);
        m_owner.indexFrom(0);
    }

private:
    Features& m_owner;
    std::vector<Held> m_held;
    std::atomic<bool> m_unkeyed{false};
};

std::unique_ptr<RecordFileObject::RecordIntake> Features::intake(std::size_t count)
{
    return std::make_unique<Intake>(*this, count);
}

int Features::readElement(const std::string& keyword, ReadContext& context)
{
    if (keyword != kKeyword || context.format() == ModelFormat::Compact)
        return RecordFileObject::readElement(keyword, context);
    RecordElementHeader header;
    std::vector<FeatureDataPackage> packages;
    // A failed read returns before anything is added. On success the features join those already
    // held; the container is not emptied here.
    if (const int result = readPackages(context, kKeyword, 0, header, packages)) return result;
    std::vector<FeaturePtr> read;
    read.reserve(packages.size());
    for (const FeatureDataPackage& p : packages) read.push_back(newFeature(p));
    addAll(std::move(read));  // nil Uuids are refused
    return 0;
}

void Features::writeElements(WriteContext& context) const
{
    if (context.format() == ModelFormat::Compact) return;
    // Pointers are sorted instead of m_held, whose order is what the stored positions refer to.
    std::vector<const Held*> byKey;
    byKey.reserve(m_held.size());
    for (const Held& held : m_held) byKey.push_back(&held);
    // Written by key, a saved and reread project writes the same records whatever the order.
    std::sort(byKey.begin(), byKey.end(), [](const Held* a, const Held* b) {
        return std::tie(a->key.first, a->key.second, a->key.cam) < std::tie(b->key.first, b->key.second, b->key.cam);
    });
    std::vector<Feature*> ordered;
    ordered.reserve(byKey.size());
    for (const Held* held : byKey) ordered.push_back(held->feature.get());
    // Format 0 keeps the records in the file alone: the header says 0.
    writePackages<FeatureDataPackage>(context, kKeyword, {}, ordered, context.format() == ModelFormat::Tagged);
}

void Features::adoptRead(AttrContainer& staging)
{
    RecordFileObject::adoptRead(staging);
    // The check against itself matters, because the reset below would otherwise empty this
    // container.
    if (auto* from = dynamic_cast<Features*>(&staging); from && from != this) {
        // These pointers keep the features alive while the staging container lets go of them. They
        // are the same objects, not copies, and keys already held here are refused by addAll.
        std::vector<FeaturePtr> read;
        read.reserve(from->m_held.size());
        for (const Held& held : from->m_held) read.push_back(held.feature);
        from->reset();
        addAll(std::move(read));
    }
}

} // namespace Tamv6m2p4i30t0

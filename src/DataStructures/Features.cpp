#include "src/DataStructures/Features.h"

#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/IndexFromEnd.h"
#include "src/DataStructures/RecordElementIO.h"
#include "src/DataStructures/Target.h"

#include "VekBase/TamClass.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
constexpr const char* kKeyword = "FeaturesData";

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
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = Features::Class();
}

Features::~Features() { reset(); }

void Features::init(int createType, const AttrContainer* source)
{
    RecordFileObject::init(createType, source);
    const bool withSource = source && createType != CreateType::NoSource;
    if (const auto* from = withSource ? dynamic_cast<const Features*>(source) : nullptr) {
        std::vector<FeaturePtr> copies;
        copies.reserve(from->m_held.size());
        for (const Held& held : from->m_held) {
            FeaturePtr copy(new Feature());
            copy->init(createType, held.feature.get());
            copies.push_back(std::move(copy));
        }
        addAll(std::move(copies));
    }
}

bool Features::add(const FeaturePtr& feature)
{
    if (!feature || feature->frame().empty() || feature->target().empty()) return false;
    const UuidPairWithCam key = keyOf(*feature);
    if (!m_byFrameTargetCam.add(key, static_cast<std::uint32_t>(m_held.size()))) return false;
    m_held.push_back({feature, key});
    m_byTarget.add(key.second, feature.get());
    m_byFrame.add(key.first, feature.get());
    return true;
}

void Features::addAll(std::vector<FeaturePtr> features)
{
    // Features that cannot be keyed are refused first; the key index and the
    // frame and target lists are then filled at the same time, and the lists
    // drop again what the key index refused (a key already held).
    std::erase_if(features, [](const FeaturePtr& f) { return !f || f->frame().empty() || f->target().empty(); });
    std::vector<Feature*> refused;
    Kyr::Tools::invokeBoth(
        [&] {
            m_held.reserve(m_held.size() + features.size());
            m_byFrameTargetCam.reserve(m_held.size() + features.size());
            for (const FeaturePtr& f : features) {
                const UuidPairWithCam key = keyOf(*f);
                if (m_byFrameTargetCam.add(key, static_cast<std::uint32_t>(m_held.size())))
                    m_held.push_back({f, key});
                else
                    refused.push_back(f.get());
            }
        },
        [&] {
            Kyr::Tools::invokeBoth(
                [&] {
                    m_byTarget.addEach(features.size(), [&](std::size_t i) {
                        return std::pair(features[i]->target(), features[i].get());
                    });
                },
                [&] {
                    m_byFrame.addEach(features.size(), [&](std::size_t i) {
                        return std::pair(features[i]->frame(), features[i].get());
                    });
                });
        });
    for (auto f = refused.rbegin(); f != refused.rend(); ++f) {
        m_byFrame.removeLast((*f)->frame(), *f);
        m_byTarget.removeLast((*f)->target(), *f);
    }
}

bool Features::remove(const FeaturePtr& feature)
{
    if (!feature) return false;
    const UuidPairWithCam key = keyOf(*feature);
    const std::uint32_t* at = m_byFrameTargetCam.find(key);
    // A refused duplicate shares the key of the held feature: leave that one alone.
    if (!at || m_held[*at].feature.get() != feature.get()) return false;
    const std::uint32_t position = *at;
    const Held removed = std::move(m_held[position]);
    m_byFrameTargetCam.remove(key);
    if (position + 1 != m_held.size()) {
        m_held[position] = std::move(m_held.back());
        *m_byFrameTargetCam.find(m_held[position].key) = position;
    }
    m_held.pop_back();
    m_byFrame.remove(removed.key.first, removed.feature.get());
    m_byTarget.remove(removed.key.second, removed.feature.get());
    return true;
}

bool Features::reset()
{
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
    const std::uint32_t* at = m_byFrameTargetCam.find(UuidPairWithCam{frame->id(), target->id(), cam});
    return at ? m_held[*at].feature.get() : nullptr;
}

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
    FeatureDataPackage package;
    for (const Held& held : m_held) visit(held.feature->getData(package).bytes.data());
}

void Features::replaceRecords(const std::uint8_t* records, std::size_t count)
{
    std::vector<FeaturePtr> loaded(count);
    Kyr::Tools::forEachRange(
        count,
        [&](std::size_t begin, std::size_t end) {
            FeatureDataPackage package;
            for (std::size_t i = begin; i < end; ++i) {
                std::memcpy(package.bytes.data(), records + i * FeatureDataPackage::kSize, FeatureDataPackage::kSize);
                loaded[i] = newFeature(package);
            }
        },
        4096);
    reset();
    addAll(std::move(loaded));
}

int Features::readElement(const std::string& keyword, ReadContext& context)
{
    if (keyword != kKeyword || context.format() == ModelFormat::Compact)
        return RecordFileObject::readElement(keyword, context);
    RecordElementHeader header;
    std::vector<FeatureDataPackage> packages;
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
    if (auto* from = dynamic_cast<Features*>(&staging); from && from != this) {
        std::vector<FeaturePtr> read;
        read.reserve(from->m_held.size());
        for (const Held& held : from->m_held) read.push_back(held.feature);
        from->reset();
        addAll(std::move(read));
    }
}

} // namespace Tamv6m2p4i30t0

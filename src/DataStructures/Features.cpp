#include "src/DataStructures/Features.h"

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
        for (const auto& [key, feature] : from->m_byFrameTargetCam) {
            FeaturePtr copy(new Feature());
            copy->init(createType, feature.get());
            add(copy);
        }
    }
}

bool Features::add(const FeaturePtr& feature)
{
    if (!feature || feature->frame().empty() || feature->target().empty()) return false;
    if (!m_byFrameTargetCam.add(keyOf(*feature), feature)) return false;
    m_byTarget.add(feature->target(), feature.get());
    m_byFrame.add(feature->frame(), feature.get());
    return true;
}

bool Features::remove(const FeaturePtr& feature)
{
    if (!feature) return false;
    const UuidPairWithCam key = keyOf(*feature);
    // A refused duplicate shares the key of the held feature: leave that one alone.
    if (m_byFrameTargetCam.get(key) != feature.get()) return false;
    m_byFrame.remove(feature->frame(), feature.get());
    m_byTarget.remove(feature->target(), feature.get());
    m_byFrameTargetCam.remove(key);
    return true;
}

bool Features::reset()
{
    m_byTarget.clear();
    m_byFrame.clear();
    m_byFrameTargetCam.clear();
    return true;
}

Feature* Features::get(std::uint32_t index) const
{
    const auto at = positionOf(index, size());
    if (!at) return nullptr;
    auto it = m_byFrameTargetCam.begin();
    std::advance(it, *at);
    return it->second.get();
}

Feature* Features::featureOf(const SmartPtr<Frame>& frame, const SmartPtr<Target>& target, int cam) const
{
    if (!frame || !target) return nullptr;
    return m_byFrameTargetCam.get(UuidPairWithCam{frame->id(), target->id(), cam});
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
    for (const auto& [key, feature] : m_byFrameTargetCam)
        if (keep(feature.get())) result.push_back(feature);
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
    for (const auto& [key, feature] : m_byFrameTargetCam) visit(feature->getData(package).bytes.data());
}

void Features::replaceRecords(const std::uint8_t* records, std::size_t count)
{
    std::vector<FeaturePtr> loaded;
    loaded.reserve(count);
    FeatureDataPackage package;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(package.bytes.data(), records + i * FeatureDataPackage::kSize, FeatureDataPackage::kSize);
        loaded.push_back(newFeature(package));
    }
    reset();
    for (const FeaturePtr& f : loaded) add(f);
}

int Features::readElement(const std::string& keyword, ReadContext& context)
{
    if (keyword != kKeyword || context.format() == ModelFormat::Compact)
        return RecordFileObject::readElement(keyword, context);
    RecordElementHeader header;
    std::vector<FeatureDataPackage> packages;
    if (const int result = readPackages(context, kKeyword, 0, header, packages)) return result;
    for (const FeatureDataPackage& p : packages) add(newFeature(p));  // nil Uuids are refused
    return 0;
}

void Features::writeElements(WriteContext& context) const
{
    if (context.format() == ModelFormat::Compact) return;
    std::vector<Feature*> ordered;
    ordered.reserve(size());
    for (const auto& [key, feature] : m_byFrameTargetCam) ordered.push_back(feature.get());
    // The index keeps no order: written by key, a saved and reread project writes the same records.
    std::sort(ordered.begin(), ordered.end(), [](const Feature* a, const Feature* b) {
        const UuidPairWithCam ka = keyOf(*a), kb = keyOf(*b);
        return std::tie(ka.first, ka.second, ka.cam) < std::tie(kb.first, kb.second, kb.cam);
    });
    // Format 0 keeps the records in the file alone: the header says 0.
    writePackages<FeatureDataPackage>(context, kKeyword, {}, ordered, context.format() == ModelFormat::Tagged);
}

void Features::adoptRead(AttrContainer& staging)
{
    RecordFileObject::adoptRead(staging);
    if (auto* from = dynamic_cast<Features*>(&staging); from && from != this) {
        for (const auto& [key, feature] : from->m_byFrameTargetCam) add(feature);
        from->reset();
    }
}

} // namespace Tamv6m2p4i30t0

/*
 * Holds line features in a vector that shares their ownership, with three indexes of raw pointers
 * beside it for lookup by frame, target or both. add, remove and reset change the vector and the
 * indexes together; reading and adopting also go through add. The index keys are taken from the
 * feature when it is added and again when it is removed, so its frame id and target id must stay
 * unchanged in between.
 */
#include "src/DataStructures/LineFeatures.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/IndexFromEnd.h"
#include "src/DataStructures/LineTarget.h"
#include "src/DataStructures/RecordElementIO.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
// Used for both writing and reading; a changed keyword would leave stored elements unrecognised
// here.
constexpr const char* kKeyword = "LineFeaturesData";

UuidUint32Pair keyOf(const LineFeature& f) { return {f.frameId(), f.targetId()}; }
} // namespace

Vek_1_1::TamClass* LineFeatures::Class()
{
    static Vek_1_1::ClassCreator<LineFeatures> record(String(L"LineFeatures"), AttrContainer::Class());
    return &record;
}

const Vek_1_1::TamClass* LineFeatures::getClassType() const { return Class(); }

namespace {
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = LineFeatures::Class();
}

LineFeatures::~LineFeatures() { reset(); }

void LineFeatures::init(int createType, const AttrContainer* source)
{
    {
        BlockUpdateObservers block;
        AttrContainer::init(createType, source);
    }
    const bool withSource = source && createType != CreateType::NoSource;
    // A source of another type brings no features, and the name is then not set here either.
    if (const auto* from = withSource ? dynamic_cast<const LineFeatures*>(source) : nullptr) {
        for (const LineFeaturePtr& f : from->m_features) add(f);
    } else if (!withSource) {
        setName(Class()->name(), NameFlag::Plain);
    }
}

// Adding the same feature twice gives two entries in the vector. Only null is refused.
bool LineFeatures::add(const LineFeaturePtr& feature)
{
    if (!feature) return false;
    m_features.push_back(feature);
    m_byFrameAndTarget.add(keyOf(*feature), feature.get());
    m_byTarget.add(feature->targetId(), feature.get());
    m_byFrame.add(feature->frameId(), feature.get());
    return true;
}

bool LineFeatures::remove(const LineFeaturePtr& feature)
{
    if (!feature) return false;
    for (auto it = m_features.rbegin(); it != m_features.rend(); ++it) {
        if (*it != feature) continue;
        // Keeps the feature alive past the erase, because its keys are still needed for the
        // indexes.
        const LineFeaturePtr keep = feature;
        // A reverse iterator's base lies one past its element, so next is taken first: for the
        // last of three entries this yields position 2.
        m_features.erase(std::next(it).base());
        const UuidUint32Pair key = keyOf(*feature);
        // If A and then B were added for the same pair, the entry refers to A, and removing B must
        // leave it.
        if (m_byFrameAndTarget.get(key) == feature.get()) m_byFrameAndTarget.remove(key);
        m_byFrame.remove(feature->frameId(), feature.get());
        m_byTarget.remove(feature->targetId(), feature.get());
        return true;
    }
    return false;
}

bool LineFeatures::reset()
{
    m_features.clear();
    m_byTarget.clear();
    m_byFrame.clear();
    m_byFrameAndTarget.clear();
    return true;
}

LineFeature* LineFeatures::get(std::uint32_t index) const
{
    // The limit of 2 admits only the last two entries from the end. Of five features, 0xFFFFFFFE
    // gives position 3, while 0xFFFFFFFD gives null.
    const auto at = positionOf(index, m_features.size(), 2);
    return at ? m_features[*at].get() : nullptr;
}

LineFeature* LineFeatures::featureOf(const Frame* frame, const LineTarget* target) const
{
    if (!frame || !target) return nullptr;
    return m_byFrameAndTarget.get(UuidUint32Pair{frame->id(), target->id()});
}

std::vector<LineFeature*> LineFeatures::featuresOf(const Frame* frame) const
{
    return frame ? m_byFrame.values(frame->id()) : std::vector<LineFeature*>();
}

std::vector<LineFeature*> LineFeatures::featuresOf(const LineTarget* target) const
{
    return target ? m_byTarget.values(target->id()) : std::vector<LineFeature*>();
}

int LineFeatures::readElement(const std::string& keyword, ReadContext& context)
{
    if (keyword != kKeyword || context.format() == ModelFormat::Compact)
        return AttrContainer::readElement(keyword, context);
    RecordElementHeader header;
    std::vector<LineFeatureDataPackage> packages;
    // Packages are all read before the first add, so a failed read adds no features.
    if (const int result = readPackages(context, kKeyword, 0, header, packages)) return result;
    for (const LineFeatureDataPackage& p : packages) {
        LineFeaturePtr f(new LineFeature());
        f->init(CreateType::Default, nullptr);
        f->setData(p);
        add(f);
    }
    return 0;
}

void LineFeatures::writeElements(WriteContext& context) const
{
    if (context.format() == ModelFormat::Compact) return;
    writePackages<LineFeatureDataPackage>(context, kKeyword, {}, m_features);
}

void LineFeatures::adoptRead(AttrContainer& staging)
{
    AttrContainer::adoptRead(staging);
    // Adopted features are appended to those already held, and the staging container lets go only
    // after they are shared here. The self check matters because add would grow the vector being
    // looped over.
    if (auto* from = dynamic_cast<LineFeatures*>(&staging); from && from != this) {
        for (const LineFeaturePtr& f : from->m_features) add(f);
        from->reset();
    }
}

} // namespace Tamv6m2p4i30t0

/*
 * Resets a line feature and converts it to and from its fixed-size record. getData and setData
 * must use the same offsets, or stored features would be read back wrongly.
 */
#include "src/DataStructures/LineFeature.h"

#include "src/DataStructures/RecordBytes.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

using namespace RecordBytes;

Vek_1_1::TamClass* LineFeature::Class()
{
    static Vek_1_1::ClassCreator<LineFeature> record(Vek_1_1::String(L"LineFeature"), Vek_1_1::BaseNode::Class());
    return &record;
}

const Vek_1_1::TamClass* LineFeature::getClassType() const { return Class(); }

namespace {
// Calls Class during static initialisation, so the class record exists without waiting for a first
// use.
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = LineFeature::Class();
}

// Both arguments are ignored, so a source is not copied. Until init runs, a constructed feature
// has mask 1 and flags 0, which reads as tracked.
void LineFeature::init(int, const LineFeature*)
{
    m_frameId = Uuid::getNIL();
    m_targetId = 0;
    m_segment = {};
    m_detectionMask = 0;
    m_flags = LineFeatureFlag::Untracked;
}

// The record is zeroed first, so reserved bytes never carry leftovers from the caller's package.
LineFeatureDataPackage& LineFeature::getData(LineFeatureDataPackage& package) const
{
    package.bytes.fill(0);
    std::uint8_t* r = package.bytes.data();
    for (std::size_t i = 0; i < 4; ++i) put(r, 8 * i, m_segment[i]);
    put(r, 32, m_detectionMask);
    putUuid(r, 48, m_frameId);
    put(r, 64, m_targetId);
    put(r, 68, m_flags);
    return package;
}

int LineFeature::setData(const LineFeatureDataPackage& package, Observer*)
{
    const std::uint8_t* r = package.bytes.data();
    for (std::size_t i = 0; i < 4; ++i) m_segment[i] = take<double>(r, 8 * i);
    m_detectionMask = take<std::uint32_t>(r, 32);
    m_frameId = takeUuid(r, 48);
    m_targetId = take<std::uint32_t>(r, 64);
    m_flags = take<std::uint32_t>(r, 68);
    return 0;
}

} // namespace Tamv6m2p4i30t0

/*
 * Resets a line target and converts it to and from its fixed-size record, with getData and setData
 * sharing one set of offsets.
 */
#include "src/DataStructures/LineTarget.h"

#include "src/DataStructures/RecordBytes.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

using namespace RecordBytes;

Vek_1_1::TamClass* LineTarget::Class()
{
    static Vek_1_1::ClassCreator<LineTarget> record(Vek_1_1::String(L"LineTarget"), Vek_1_1::BaseNode::Class());
    return &record;
}

const Vek_1_1::TamClass* LineTarget::getClassType() const { return Class(); }

namespace {
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = LineTarget::Class();
}

// Both arguments are ignored, so a source is not copied. A target that is only constructed has
// flags 0, without Seen.
void LineTarget::init(int, const LineTarget*)
{
    m_endpoints = {};
    m_id = 0;
    m_flags = LineTargetFlag::Seen;
    m_trackCount = 0;
}

LineTargetDataPackage& LineTarget::getData(LineTargetDataPackage& package) const
{
    package.bytes.fill(0);
    std::uint8_t* r = package.bytes.data();
    // The last coordinate starts at 8 * 5 = 40 and ends just before the id at 48.
    for (std::size_t i = 0; i < 6; ++i) put(r, 8 * i, m_endpoints[i]);
    put(r, 48, m_id);
    put(r, 52, m_flags);
    put(r, 56, m_trackCount);
    return package;
}

// An id of 0 is taken as it stands; LineTargets::add replaces it later. The result is always 0.
int LineTarget::setData(const LineTargetDataPackage& package, Observer*)
{
    const std::uint8_t* r = package.bytes.data();
    for (std::size_t i = 0; i < 6; ++i) m_endpoints[i] = take<double>(r, 8 * i);
    m_id = take<std::uint32_t>(r, 48);
    m_flags = take<std::uint32_t>(r, 52);
    m_trackCount = take<std::uint32_t>(r, 56);
    return 0;
}

} // namespace Tamv6m2p4i30t0

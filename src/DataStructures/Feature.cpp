/*
 * Holds the values of one feature, copies them and moves them to and from a fixed-size byte
 * record. Copy construction and assignment take the descriptor along, while init() and the record
 * carry only the plain values. getData() and setData() use the same byte offsets, so a change to
 * one needs the same change in the other.
 */
#include "src/DataStructures/Feature.h"

#include "src/DataStructures/RecordBytes.h"
#include "src/DataStructures/Tolerance.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

using namespace RecordBytes;

Vek_1_1::TamClass* Feature::Class()
{
    static Vek_1_1::ClassCreator<Feature> record(Vek_1_1::String(L"Feature"), Vek_1_1::BaseNode::Class());
    return &record;
}

const Vek_1_1::TamClass* Feature::getClassType() const { return Class(); }

namespace {
// Creates the class record while this file's statics are initialised, not just at the first call
// of Class() from elsewhere.
[[maybe_unused]] const Vek_1_1::TamClass* const kRecord = Feature::Class();
}

Feature::Feature(const Feature& other)
    : Vek_1_1::BaseNode(other), m_frame(other.m_frame), m_target(other.m_target), m_position(other.m_position),
      m_positionLin(other.m_positionLin), m_position3D(other.m_position3D), m_flags(other.m_flags),
      m_descriptor(other.m_descriptor ? std::make_unique<cv::Mat>(*other.m_descriptor) : nullptr)
{
}

// Unlike the copy constructor, assignment leaves the BaseNode part untouched.
Feature& Feature::operator=(const Feature& other)
{
    if (this == &other) return *this;
    m_frame = other.m_frame;
    m_target = other.m_target;
    m_position = other.m_position;
    m_positionLin = other.m_positionLin;
    m_position3D = other.m_position3D;
    m_flags = other.m_flags;
    m_descriptor = other.m_descriptor ? std::make_unique<cv::Mat>(*other.m_descriptor) : nullptr;
    return *this;
}

// A shared empty matrix stands in for a missing descriptor. A reference to a real one ends when
// the descriptor is set again, by init() or by assignment, since each replaces the matrix object.
const cv::Mat& Feature::descriptor() const
{
    static const cv::Mat kEmpty;
    return m_descriptor ? *m_descriptor : kEmpty;
}

void Feature::init(int, const Feature* source)
{
    // This comes before the source is looked at, so the descriptor is dropped with or without a
    // source.
    m_descriptor.reset();
    if (source) {
        m_frame = source->m_frame;
        m_target = source->m_target;
        m_position = source->m_position;
        m_positionLin = source->m_positionLin;
        m_position3D = source->m_position3D;
        m_flags = source->m_flags;
        return;
    }
    m_frame = Uuid::getNIL();
    m_target = Uuid::getNIL();
    m_position = {};
    m_positionLin = {};
    m_position3D = {};
    m_flags = 0;
}

void Feature::cam(unsigned c)
{
    // Only bits 20 to 23 change, and c is cut to four bits: camera 2 sets 0x200000, while 17 is
    // stored as 1.
    m_flags = (m_flags & ~FeatureFlag::CameraMask) | ((c & 0xF) << FeatureFlag::CameraShift);
}

// Frame, target, 3-D position, flags and descriptor are not compared.
bool Feature::equal(const Feature* other, double tolerance) const
{
    if (!other) return false;
    if (other == this) return true;
    return withinTolerance(m_position.x, other->m_position.x, tolerance) &&
           withinTolerance(m_position.y, other->m_position.y, tolerance) &&
           withinTolerance(m_positionLin.x, other->m_positionLin.x, tolerance) &&
           withinTolerance(m_positionLin.y, other->m_positionLin.y, tolerance);
}

FeatureDataPackage& Feature::getData(FeatureDataPackage& package) const
{
    package.bytes.fill(0);
    // The fill above keeps leftovers of an earlier use of the package out of the reserved bytes.
    std::uint8_t* r = package.bytes.data();
    putUuid(r, 8, m_frame);
    putUuid(r, 32, m_target);
    put(r, 48, m_position.x);
    put(r, 56, m_position.y);
    put(r, 64, m_positionLin.x);
    put(r, 72, m_positionLin.y);
    put(r, 80, m_position3D.x);
    put(r, 88, m_position3D.y);
    put(r, 96, m_position3D.z);
    put(r, 104, m_flags);
    return package;
}

int Feature::setData(const FeatureDataPackage& package, Observer*)
{
    // The record has no descriptor, so one already held stays in place.
    const std::uint8_t* r = package.bytes.data();
    m_frame = takeUuid(r, 8);
    m_target = takeUuid(r, 32);
    m_position = {take<double>(r, 48), take<double>(r, 56)};
    m_positionLin = {take<double>(r, 64), take<double>(r, 72)};
    m_position3D = Vek_1_1::Vec3d<double>(take<double>(r, 80), take<double>(r, 88), take<double>(r, 96));
    m_flags = take<std::uint32_t>(r, 104);
    return 6;
}

} // namespace Tamv6m2p4i30t0

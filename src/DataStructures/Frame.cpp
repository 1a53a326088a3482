/*
 * Implements a frame as a set of declared attributes, a pose and a group of images. Plain values
 * are read and written through DeclaredAttr by token, while the pose lives in the object's
 * outgoing transform and is guarded by m_poseLock. Image work is passed on to m_images with
 * settings gathered at each call, and the scope classes at the end count who is using the images.
 * The frame's id is mirrored in its point set, so each path that can change either one ends in
 * syncScanId.
 */
#include "src/DataStructures/Frame.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/DeclaredAttr.h"
#include "src/DataStructures/FrameImageFilters.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataXYZ.h"
#include "VekBase/Format.h"

#include <chrono>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;
using Vek_1_1::Vec4d;

namespace {

// The values run on from 27, which makes ScanColor 33; the end row of the attribute table uses 34.
// A token appended here would take 34, so the end row has to move with it.
enum Token : std::uint32_t { Id = 27, Index, Accuracy, Timestamp, HideType, Flags, ScanColor };

// Copies the 16 elements in memory order, here and in toMat, so both matrix types have to store
// their elements in the same order.
FramePose::Matrix4 toEigen(const Mat4d<double>& m)
{
    return Eigen::Map<const FramePose::Matrix4>(m.data());
}

Mat4d<double> toMat(const FramePose::Matrix4& m)
{
    Mat4d<double> out;
    Eigen::Map<FramePose::Matrix4>(out.data()) = m;
    return out;
}

Vec3d<double> toVec(const FramePose::Vector3& v)
{
    return {v.x(), v.y(), v.z()};
}

std::uint64_t tickCountMs()
{
    // A steady clock does not jump when the system time is set, but its starting point is
    // arbitrary: the value suits differences, not calendar dates.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

FrameImageOps::PyramidSettings pyramidSettings()
{
    // Without installed filters the default settings apply.
    const FrameImageFilters* filters = FrameImageFilters::installed();
    return filters ? filters->pyramidSettings() : FrameImageOps::PyramidSettings{};
}

// Known by name as soon as the library is loaded, so that projects can be read.
[[maybe_unused]] const Vek_1_1::TamClass* const kRegistered = Frame::Class();

} // namespace

Vek_1_1::TamClass* Frame::Class()
{
    static Vek_1_1::ClassCreator<Frame> record(String(L"Frame"), PtSetObject::Class());
    return &record;
}

const Vek_1_1::TamClass* Frame::getClassType() const
{
    return Class();
}

const AttrTable& Frame::attrTable()
{
    static const AttrTable table({
        {Id, String(L"id"), AttrType::Uuid, AttrDefFlag::Hidden},
        {Index, String(L"index"), AttrType::UInt32, AttrDefFlag::Hidden},
        {Accuracy, String(L"accuracy"), AttrType::Double, AttrDefFlag::Hidden},
        {Timestamp, String(L"timestamp"), AttrType::UInt64, AttrDefFlag::Persistent},
        {HideType, String(L"ObjectHideType"), AttrType::Int, AttrDefFlag::Hidden},
        {Flags, String(L"flags"), AttrType::UInt32, AttrDefFlag::Hidden},
        {ScanColor, String(L"scanColor"), AttrType::Int32, AttrDefFlag::Hidden},
        {34, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void Frame::init(int createType, const AttrContainer* src)
{
    {
        // The inner braces end this block before the point set is attached below.
        BlockUpdateObservers block;
        PtSetObject::init(createType, src);
        createAttributes(attrTable(), createType, src);
        // A frame made without a source gets its own id and time here; otherwise createAttributes
        // has been given the source to work from.
        if (!src || createType == CreateType::NoSource) {
            setName(String(L"Frame"), NameFlag::Plain);
            id(Uuid::generate());
            timestamp(tickCountMs());
            scanColor(1040);
        }
    }
    setPointSet(SmartPtr<ScanDataXYZ>(new ScanDataXYZ(String(L"dummy"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT)));
    // The id was set before this point set existed, so it has to be handed over now.
    syncScanId();
}

void Frame::syncScanId()
{
    if (const SmartPtr<ScanDataXYZ> pointSet = getPointSet()) pointSet->setUuid(id());
}

int Frame::readBody(ReadContext& context)
{
    const int result = PtSetObject::readBody(context);
    // Reading goes through the base class and not through the id setter, so the point set is
    // brought in line here, even when the read reports an error.
    syncScanId();
    return result;
}

void Frame::adoptRead(AttrContainer& staging)
{
    PtSetObject::adoptRead(staging);
    syncScanId();
}

int Frame::changedNotify(Observer* changed, Observer* info)
{
    // Reacts to this frame's own command attribute and not to one located in another object. A
    // command whose token is 0 clears all flags before the base class sees the change.
    if (auto* command = dynamic_cast<Attr<String>*>(changed);
        command && command->token() == BaseToken::Command && command->getLocation() == this) {
        const String text = command->value();
        if (!text.isNull() && AttrStrings::token(text.c_str()) == 0) flags(0);
    }
    return PtSetObject::changedNotify(changed, info);
}

bool Frame::isMatchingParent(const Object* parent) const
{
    return parent && (parent->isKindOf(Frames::Class()) || parent->isKindOf(Transform::Class()));
}

Uuid Frame::id() const { return DeclaredAttr::get<Uuid>(*this, Id); }
void Frame::id(const Uuid& v)
{
    // The attribute is written first because syncScanId reads the id back from it.
    DeclaredAttr::set(*this, Id, v);
    syncScanId();
}
std::uint32_t Frame::index() const { return DeclaredAttr::get<std::uint32_t>(*this, Index); }
void Frame::index(std::uint32_t v) { DeclaredAttr::set(*this, Index, v); }
double Frame::accuracy() const { return DeclaredAttr::get<double>(*this, Accuracy); }
void Frame::accuracy(double v) { DeclaredAttr::set(*this, Accuracy, v); }
std::uint64_t Frame::timestamp() const { return DeclaredAttr::get<std::uint64_t>(*this, Timestamp); }
void Frame::timestamp(std::uint64_t v) { DeclaredAttr::set(*this, Timestamp, v); }
std::uint32_t Frame::flags() const { return DeclaredAttr::get<std::uint32_t>(*this, Flags); }
void Frame::flags(std::uint32_t v) { DeclaredAttr::set(*this, Flags, v); }
int Frame::scanColor() const { return DeclaredAttr::get<int>(*this, ScanColor); }
void Frame::scanColor(int v) { DeclaredAttr::set(*this, ScanColor, v); }
int Frame::ObjectHideType() const { return DeclaredAttr::get<int>(*this, HideType); }
void Frame::ObjectHideType(int v) { DeclaredAttr::set(*this, HideType, v); }

FramePose::Matrix4 Frame::pose() const
{
    // Readers share the lock and get a copy, so the matrix can be used after the lock is gone.
    SpinRWLock::Guard guard(m_poseLock, SpinRWLock::Shared);
    return toEigen(getTrafoOut());
}

void Frame::writePose(const FramePose::Matrix4& m)
{
    // The main lock is taken before the pose lock in each of the pose writers. Keep that order in
    // new ones: two threads taking them in opposite orders could block each other.
    AllocMain lock(Models::instance().context(-1));
    SpinRWLock::Guard guard(m_poseLock, SpinRWLock::Exclusive);
    setTrafoOut(toMat(m));
}

Vec3d<double> Frame::position() const { return toVec(FramePose::position(pose())); }

void Frame::position(const Vec3d<double>& c)
{
    AllocMain lock(Models::instance().context(-1));
    SpinRWLock::Guard guard(m_poseLock, SpinRWLock::Exclusive);
    // Reads the transform directly, because pose() would ask for m_poseLock again while it is held
    // exclusively here. One exclusive step also keeps a concurrent rotation from being overwritten
    // with an old one.
    setTrafoOut(toMat(FramePose::withPosition(toEigen(getTrafoOut()), {c.x, c.y, c.z})));
}

void Frame::position(double x, double y, double z, double omega, double phi, double kappa)
{
    // Sets the whole pose, so the old one need not be read first.
    writePose(FramePose::withPosition(FramePose::rotationFromAngles(omega, phi, kappa), {x, y, z}));
}

Mat4d<double> Frame::rotation() const { return toMat(FramePose::rotation(pose())); }

void Frame::rotation(const Mat4d<double>& n)
{
    // Centre read and pose written in one exclusive step, so that a
    // concurrent position change is not lost.
    AllocMain lock(Models::instance().context(-1));
    SpinRWLock::Guard guard(m_poseLock, SpinRWLock::Exclusive);
    const FramePose::Vector3 c = FramePose::position(toEigen(getTrafoOut()));
    setTrafoOut(toMat(FramePose::withRotation(toEigen(n), c)));
}

Vec4d<double> Frame::quaternion() const
{
    const FramePose::Vector4 q = FramePose::quaternion(pose());
    return {q(0), q(1), q(2), q(3)};
}

bool Frame::quaternion(const Vec4d<double>& q)
{
    FramePose::Matrix4 r;
    // A quaternion that cannot be turned into a rotation leaves the pose unchanged. An accepted
    // one replaces the rotation and keeps the position.
    if (!FramePose::rotationFromQuaternion({q.x, q.y, q.z, q.w}, r)) {
        return false;
    }
    rotation(toMat(r));
    return true;
}

Vec3d<double> Frame::angles() const { return toVec(FramePose::angles(pose())); }

Vec3d<double> Frame::to(const Vec3d<double>& p) const
{
    // Rotation and centre come from one snapshot, so a pose change in between cannot mix two
    // states. The result is centre plus transposed rotation times p: with centre (1, 2, 3) and no
    // rotation, (0, 0, 1) becomes (1, 2, 4).
    const FramePose::Matrix4 m = pose();
    return toVec(FramePose::position(m) + m.topLeftCorner<3, 3>().transpose() * FramePose::Vector3(p.x, p.y, p.z));
}

// The inverse of to(): the centre is subtracted before rotating, so (1, 2, 4) goes back to (0, 0,
// 1) in the same example.
Vec3d<double> Frame::from(const Vec3d<double>& x) const
{
    const FramePose::Matrix4 m = pose();
    return toVec(m.topLeftCorner<3, 3>() * (FramePose::Vector3(x.x, x.y, x.z) - FramePose::position(m)));
}

double Frame::distance(const Frame* other) const
{
    // The other frame must not be null. Each pose is copied under its own lock, one after the
    // other, so two frames compared in both directions cannot block each other.
    return (FramePose::position(pose()) - FramePose::position(other->pose())).norm();
}

double Frame::angle(const Frame* other) const
{
    return FramePose::angleBetween(FramePose::quaternion(pose()), FramePose::quaternion(other->pose()));
}

bool Frame::equal(const Frame* other, double eps) const
{
    if (!other) {
        return false;
    }
    // Comparing a frame with itself succeeds without reading the pose.
    return other == this || FramePose::equal(pose(), other->pose(), eps);
}

String Frame::getName() const
{
    // The index is padded to six digits: 42 gives Frame_000042. Larger indices simply become
    // longer.
    return Vek_1_1::String::format(L"Frame_%06d", static_cast<int>(index()));
}

String Frame::getFileNameBase() const
{
    std::wstring shortId = id().toShortString().c_str();
    // The short id is stripped of '=' before it becomes part of a file name. It follows the index,
    // so frames with equal indices but different short ids get different names.
    std::erase(shortId, L'=');
    return getName() + String(L"-") + String(shortId);
}


void Frame::calcUndistImage(const ::KyrCamera* camera)
{
    m_images.calcUndistImage([camera](cv::Mat& map1, cv::Mat& map2) {
        // Without a camera both maps are left as they were passed in.
        if (camera) camera->getUndistortMaps(map1, map2);
    });
}

const std::vector<cv::Mat>& Frame::undistTrackingPyramid() { return m_images.undistTrackingPyramid(pyramidSettings()); }
cv::Mat Frame::undistEnhancedImg() { return m_images.undistEnhancedImg(pyramidSettings()); }
cv::Mat Frame::undistEnhancedGradient() { return m_images.undistEnhancedGradient(pyramidSettings()); }

cv::Mat Frame::mask(double maxDistance)
{
    // Crop border and critical colour keep their defaults when there is no options object; the
    // distance comes from the caller in either case.
    FrameImageOps::MaskSettings settings;
    settings.maxDistance = maxDistance;
    if (const SmartPtr<Options> options = PluginServices::opts()) {
        settings.cropBorder = options->filterCropFrame();
        settings.criticalColor = options->filterCriticalColor();
    }
    return m_images.mask(settings);
}

// Ties one image use to the scope's lifetime. The scope also owns a reference, so the frame still
// exists when the use is given back.
Frame::ImageUseScope::ImageUseScope(SmartPtr<Frame> frame) : m_frame(std::move(frame))
{
    if (m_frame) m_frame->registerImageUsage();
}

Frame::ImageUseScope::~ImageUseScope()
{
    if (m_frame) m_frame->unregisterImageUsage();
}

FramesImageUseScope::FramesImageUseScope(const SmartPtr<Frame>& frame) { hold(frame); }

FramesImageUseScope::FramesImageUseScope(const SmartPtr<Frame>& first, const SmartPtr<Frame>& second)
{
    // The same frame passed twice is registered twice, and the destructor gives it back twice, so
    // the count stays balanced.
    hold(first);
    hold(second);
}

FramesImageUseScope::FramesImageUseScope(const std::vector<SmartPtr<Frame>>& frames)
{
    for (const auto& frame : frames) hold(frame);
}

FramesImageUseScope::~FramesImageUseScope()
{
    for (const auto& frame : m_frames) frame->unregisterImageUsage();
}

void FramesImageUseScope::hold(const SmartPtr<Frame>& frame)
{
    // Null frames are left out of m_frames, which is why the destructor can use each entry without
    // a check.
    if (!frame) return;
    frame->registerImageUsage();
    m_frames.push_back(frame);
}

} // namespace Tamv6m2p4i30t0

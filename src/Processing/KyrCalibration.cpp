/*
 * Turns three finished calibrations of one board into two results: a set of cameras placed
 * relative to the colour camera, and a sequence with the board markers as targets, one posed frame
 * per view and the 2-D features that link them. Both entry points run the same check first and
 * leave their output untouched when it fails. They share no state of their own, but building the
 * cameras can change the intrinsics inside the calibrations passed in, so a sequence filled
 * afterwards from the same objects works with the changed values.
 */
#include "src/Processing/KyrCalibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include <opencv2/calib3d.hpp>

#include <array>
#include <cmath>

namespace KyrCalibration {

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// The position in the list decides the role: 0 is the colour camera, 1 is IR 0 and 2 is IR 1. The
// same index is stored as the camera number of each feature, so a different order would change the
// data and not only the log texts.
constexpr std::size_t kCameras = 3;

bool calibrationsFit(const std::vector<Calibration>& calibrations)
{
    // The size has to be tested first, since the next test reads entries 1 and 2 directly.
    if (calibrations.size() != kCameras) return false;
    // Views are paired by index across the cameras, so the counts must agree: 12, 12 and 12 pass,
    // while 12, 12 and 11 are refused because view 11 would have no partner in the third camera.
    if (calibrations[1].getNumDonePerspectives() != calibrations[0].getNumDonePerspectives() ||
        calibrations[2].getNumDonePerspectives() != calibrations[1].getNumDonePerspectives())
        return false;
    for (const Calibration& c : calibrations)
        if (!c.isCalibrated()) return false;
    return true;
}

// One (i, i, i) per view i below `views`: the same view in all three calibrations.
std::vector<cv::Vec3i> sameViewMatches(int views)
{
    std::vector<cv::Vec3i> matches;
    // Three views give (0,0,0), (1,1,1), (2,2,2); zero views give an empty list.
    for (int i = 0; i < views; ++i) matches.emplace_back(i, i, i);
    return matches;
}

// The frame of a view, posed by the colour camera's board pose X = R P + t
// (board to camera). As every frame of the data model, its host transform
// maps camera into sequence (board) coordinates, so that position() and
// quaternion() give t and the rotation R, which the calibration bundle reads.
SmartPtr<Frame> boardViewFrame(const Calibration& colour, int view)
{
    SmartPtr<Frame> frame(new Frame());
    frame->init();
    cv::Mat rvec, tvec;
    const bool posed = colour.getPose(view, rvec, tvec);
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const cv::Vec3d t(tvec.ptr<double>());
    Vek_1_1::Mat4d<double> cameraToBoard = Vek_1_1::Mat4d<double>::identity();
    // The inverse of a rotation is its transpose, so reading R with swapped indices turns
    // board-to-camera into camera-to-board without a matrix inversion.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cameraToBoard(r, c) = R(c, r);
    frame->rotation(cameraToBoard);
    frame->position(Vek_1_1::Vec3d<double>{t[0], t[1], t[2]});
    std::uint32_t flags = frame->flags() & ~static_cast<std::uint32_t>(FrameFlag::BundleAnchor);
    // The flag is set or cleared explicitly, so the result does not depend on what init() left in
    // the flags.
    if (posed) flags |= FrameFlag::PoseValid;
    else flags &= ~static_cast<std::uint32_t>(FrameFlag::PoseValid);
    frame->flags(flags);
    return frame;
}

// Adds one feature per observation of `markerClass` that camera `cam` made in
// `view`; class 1 only within kClass1Radius of the principal point.
void addObservations(Sequence& sequence, const SmartPtr<Frame>& frame, const Calibration& calibration,
                     const CameraSensor& camera, unsigned cam, int view, int markerClass,
                     const std::vector<SmartPtr<Target>>& targets)
{
    std::vector<Calibration::MarkerObservation> records;
    calibration.getMarkerClassObservationsByFrame(view, markerClass, records);
    std::vector<cv::Point2f> points;
    std::vector<std::size_t> markers;
    // The record index is also the marker's index in its class, which is how an observation finds
    // its target. This relies on the targets being built in the order of getMarkerClassPts;
    // surplus entries on either side are ignored.
    for (std::size_t m = 0; m < records.size() && m < targets.size(); ++m) {
        if (records[m].score <= 0) continue;
        points.emplace_back(records[m].x, records[m].y);
        // Skipped records make the points denser than the markers, so the original index is kept
        // beside each point. With records 0 and 2 accepted, points[1] belongs to targets[2].
        markers.push_back(m);
    }
    if (points.empty()) return;
    std::vector<cv::Point2f> undistorted;
    camera.undistortPoints(points, undistorted);

    const auto cx = static_cast<float>(calibration.cameraMatrix()(0, 2));
    const auto cy = static_cast<float>(calibration.cameraMatrix()(1, 2));
    for (std::size_t j = 0; j < points.size() && j < undistorted.size(); ++j) {
        // The distance is taken in the distorted pixel coordinates, and a point exactly on the
        // radius is kept. With the principal point at (640, 360), an observation at (700, 440)
        // lies 100 pixels away.
        if (markerClass == 1 && std::hypot(points[j].x - cx, points[j].y - cy) > kClass1Radius) continue;
        const SmartPtr<Target>& target = targets[markers[j]];
        // Targets start without this flag, so only those with at least one accepted observation in
        // some camera and view end up valid.
        target->flags(target->flags() | TargetFlag::Valid);
        SmartPtr<Feature> feature(new Feature());
        feature->init();
        // Both positions are kept: the undistorted one as the linear position and the measured one
        // as the plain position.
        feature->positionLin({undistorted[j].x, undistorted[j].y});
        feature->position({points[j].x, points[j].y});
        feature->flags(feature->flags() | FeatureFlag::Valid);
        feature->cam(cam);
        feature->flags(feature->flags() & ~FeatureFlag::Has3D);
        sequence.add(feature, frame, target);
    }
}

} // namespace

bool initCamsFromCals(std::vector<std::shared_ptr<CameraSensor>>& sensors, std::vector<Calibration>& calibrations)
{
    if (!calibrationsFit(calibrations)) {
        KYR_LOG(1000, " cannot init cams from cal objects");
        return false;
    }
    const std::vector<cv::Vec3i> matches = sameViewMatches(calibrations[0].getNumDonePerspectives());
    // The colour camera is the reference: identity rotation and zero translation. The other two
    // entries stay empty until the stereo calibrations fill them.
    std::array<cv::Mat, kCameras> R{cv::Mat::eye(3, 3, CV_64F), {}, {}};
    std::array<cv::Mat, kCameras> T{cv::Mat::zeros(3, 1, CV_64F), {}, {}};

    // Must run before the colour pairs, because it updates the intrinsics of both IR calibrations
    // and the pairs below are then solved with the updated values. Its rotation and translation
    // are discarded.
    if (pluginOption<bool>(L"UseStereoIntrinsics", false)) {
        cv::Mat rotation, translation; // replaced by the colour pairs below
        const double rms = calibrations[1].stereoCalibrate(calibrations[2], matches, 1, 2, rotation, translation, true);
        KYR_LOG(1000, " IR 0 / IR1  stereo calibration update intrinsics RMS: %f ", rms);
    }
    const double rms1 = calibrations[0].stereoCalibrate(calibrations[1], matches, 0, 1, R[1], T[1], false);
    KYR_LOG(1000, " Color / IR 0 stereo calibration RMS: %f ", rms1);
    const double rms2 = calibrations[0].stereoCalibrate(calibrations[2], matches, 0, 2, R[2], T[2], false);
    KYR_LOG(1000, " Color / IR 1 stereo calibration RMS: %f ", rms2);
    // A negative RMS marks a failed stereo calibration. Returning here keeps the caller's old
    // sensors, although the IR intrinsics may already have been updated.
    if (rms1 < 0 || rms2 < 0) {
        KYR_LOG(1000, " cannot init cams from cal objects");
        return false;
    }

    sensors.clear();
    for (std::size_t k = 0; k < kCameras; ++k) {
        // The extrinsics go onto a duplicate, so the camera held by the calibration keeps its own.
        std::shared_ptr<CameraSensor> sensor = calibrations[k].getSingleCameraCalibration()->duplicate();
        sensor->setExtrinsicParameters(R[k], T[k]);
        sensors.push_back(std::move(sensor));
    }
    return true;
}

bool initSequenceFromCals(Sequence& sequence, const std::vector<Calibration>& calibrations)
{
    if (!calibrationsFit(calibrations)) {
        KYR_LOG(1000, " cannot init sequence from cal objects");
        return false;
    }
    sequence.init();
    sequence.reset(); // init keeps the containers of an earlier content
    const Calibration& colour = calibrations[0];
    const int views = colour.getNumDonePerspectives();

    // Kept per marker class, because observations are numbered within their class and not across
    // the whole board.
    std::array<std::vector<SmartPtr<Target>>, 2> targets;
    for (int markerClass = 0; markerClass < 2; ++markerClass) {
        std::vector<cv::Point3f> points;
        colour.getMarkerClassPts(markerClass, points);
        for (const cv::Point3f& p : points) {
            SmartPtr<Target> target(new Target());
            target->init();
            target->position(Vek_1_1::Vec3d<double>{p.x, p.y, p.z});
            // The board geometry is known, so the targets are fixed; validity is withheld until
            // addObservations finds them in an image.
            target->flags((target->flags() & ~TargetFlag::Valid) | TargetFlag::Fixed);
            sequence.add(target);
            targets[markerClass].push_back(target);
        }
    }
    KYR_LOG(1000, " added %d targets", sequence.targets() ? static_cast<int>(sequence.targets()->size()) : 0);

    std::array<std::shared_ptr<const CameraSensor>, kCameras> cameras;
    for (std::size_t k = 0; k < kCameras; ++k) cameras[k] = calibrations[k].getSingleCameraCalibration();

    for (int view = 0; view < views; ++view) {
        const SmartPtr<Frame> frame = boardViewFrame(colour, view);
        // The frame joins the sequence before its features, which are added with a reference to
        // it. A view without accepted observations still leaves its frame, so frames and views
        // stay in step.
        sequence.add(frame);
        for (unsigned k = 0; k < kCameras; ++k)
            for (int markerClass = 0; markerClass < 2; ++markerClass)
                addObservations(sequence, frame, calibrations[k], *cameras[k], k, view, markerClass,
                                targets[markerClass]);
    }
    return true;
}

} // namespace KyrCalibration

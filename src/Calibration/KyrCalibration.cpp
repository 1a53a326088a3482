/*
 * Turns three board calibrations that share one list of views into a camera rig and into a
 * sequence of targets, frames and features. Both public functions pass the same gate before they
 * write to their output, so a rejected set leaves that output as it was. The rig comes from stereo
 * calibrations of camera 0 with each of the other two. The sequence is built in dependency order,
 * targets first, then a frame per view, then the features that link a frame to a target. Board
 * points and frame poses come from calibration 0 alone, while observations come from all three.
 */
#include "src/Calibration/KyrCalibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include "VekBase/Vec.h"

#include <opencv2/calib3d.hpp>

#include <array>
#include <cmath>

namespace KyrCalibration {

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

constexpr std::size_t kCameras = 3;

// The size test comes first because the later tests index entries 0 to 2. Comparing 1 with 0 and 2
// with 1 is enough for all three view counts to be equal. The model test lets the callers
// dereference getSingleCameraCalibration() without a check of their own.
bool calibrationsFit(const std::vector<Calibration>& calibrations)
{
    if (calibrations.size() != kCameras)
        return false;
    if (calibrations[1].getNumDonePerspectives() != calibrations[0].getNumDonePerspectives() ||
        calibrations[2].getNumDonePerspectives() != calibrations[1].getNumDonePerspectives())
        return false;
    for (const Calibration& c : calibrations)
        if (!c.getSingleCameraCalibration())
            return false;
    return true;
}

// One (i, i, i) per view i below `views`: the same view in all three calibrations.
std::vector<Vek_1_1::Vec3d<int>> sameViewMatches(int views)
{
    // With 3 views this gives (0,0,0), (1,1,1), (2,2,2). A count of 0 gives an empty list.
    std::vector<Vek_1_1::Vec3d<int>> matches;
    for (int i = 0; i < views; ++i)
        matches.push_back({i, i, i});
    return matches;
}

// The board points of one marker class, in marker order (none for a missing class).
std::vector<cv::Point3f> classPoints(const Calibration& calibration, int markerClass)
{
    // The index of a point in this list is the index of its target later, so the marker order must
    // not change here.
    std::vector<cv::Point3f> points;
    if (const auto it = calibration.markers().find(markerClass); it != calibration.markers().end())
        for (const Calibration::CalibrationMarker& m : it->second)
            points.push_back(m.position);
    return points;
}

// The frame of a view, posed by the colour camera's board pose X = R P + t
// (board to camera). As every frame of the data model, its host transform
// maps camera into sequence (board) coordinates, so that position() and
// quaternion() give t and the rotation R, which the calibration bundle reads.
// A view without a pose gets an unposed frame at the origin.
SmartPtr<Frame> boardViewFrame(const Calibration& colour, int view)
{
    SmartPtr<Frame> frame(new Frame());
    frame->init();
    cv::Mat rvec, tvec;
    // A pose counts only when the call succeeds and both vectors hold three elements. Otherwise R
    // stays the identity and t stays zero.
    const bool posed = colour.getPose(view, rvec, tvec) >= 0 && rvec.total() == 3 && tvec.total() == 3;
    cv::Matx33d R = cv::Matx33d::eye();
    cv::Vec3d t(0, 0, 0);
    if (posed) {
        cv::Mat r, tt;
        // Conversion to double and the reshape to three rows let Rodrigues and the pointer read
        // below work for float or double input, stored as a row or as a column.
        rvec.convertTo(r, CV_64F);
        tvec.convertTo(tt, CV_64F);
        cv::Rodrigues(r.reshape(1, 3), R);
        t = cv::Vec3d(tt.ptr<double>());
    }
    // The indices are swapped on purpose: the transpose of a rotation is its inverse, which turns
    // board-to-camera into camera-to-board. For a quarter turn about z, R(1,0) = 1 ends up in
    // cameraToBoard(0,1). The translation is handed over separately and is not inverted.
    Vek_1_1::Mat4d<double> cameraToBoard = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            cameraToBoard(r, c) = R(c, r);
    frame->rotation(cameraToBoard);
    frame->position(Vek_1_1::Vec3d<double>{t[0], t[1], t[2]});
    // No frame built here is a bundle anchor, and PoseValid is set or cleared explicitly, so
    // neither flag depends on what init() left behind.
    std::uint32_t flags = frame->flags() & ~static_cast<std::uint32_t>(FrameFlag::BundleAnchor);
    if (posed)
        flags |= FrameFlag::PoseValid;
    else
        flags &= ~static_cast<std::uint32_t>(FrameFlag::PoseValid);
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
    std::vector<cv::Point2d> points;
    std::vector<std::size_t> markers;
    // Record m and target m describe the same marker. Skipped records would shift that relation,
    // so `markers` keeps the original index: weights 1, 0, 0.5 give markers {0, 2}, and point 1
    // then belongs to target 2. The negated comparison also skips a NaN weight.
    for (std::size_t m = 0; m < records.size() && m < targets.size(); ++m) {
        if (!(records[m].weight > 0.f))
            continue;
        points.emplace_back(records[m].point.x, records[m].point.y);
        markers.push_back(m);
    }
    if (points.empty())
        return;
    std::vector<cv::Point2d> undistorted;
    camera.undistortPoints(points, undistorted);

    // The radius is measured between raw pixels and the principal point, not in undistorted
    // coordinates. Offsets of 432 and 576 pixels give exactly 720 and are kept, as only larger
    // distances are dropped.
    const cv::Mat& K = calibration.cameraMatrix();
    const auto cx = static_cast<float>(K.at<double>(0, 2));
    const auto cy = static_cast<float>(K.at<double>(1, 2));
    for (std::size_t j = 0; j < points.size() && j < undistorted.size(); ++j) {
        if (markerClass == 1 &&
            std::hypot(static_cast<float>(points[j].x) - cx, static_cast<float>(points[j].y) - cy) > kClass1Radius)
            continue;
        const SmartPtr<Target>& target = targets[markers[j]];
        // Targets start without Valid, so a board point becomes valid only once some camera
        // contributes a feature for it.
        target->flags(target->flags() | TargetFlag::Valid);
        SmartPtr<Feature> feature(new Feature());
        feature->init();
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
    std::vector<Vek_1_1::Vec3d<int>> matches = sameViewMatches(calibrations[0].getNumDonePerspectives());
    // Camera 0 is the reference, so its rotation is the identity and its translation zero. The
    // stereo calibrations below fill the other two entries.
    std::array<cv::Mat, kCameras> R{cv::Mat::eye(3, 3, CV_64F), {}, {}};
    std::array<cv::Mat, kCameras> T{cv::Mat::zeros(3, 1, CV_64F), {}, {}};

    if (pluginOption<bool>(L"UseStereoIntrinsics")) {
        cv::Mat rotation, translation; // replaced by the colour pairs below
        // The RMS of this pair is only logged; unlike the two colour pairs, a negative value here
        // does not make the function fail.
        const double rms = calibrations[1].stereoCalibrate(calibrations[2], matches, 1, 2, rotation, translation, 1);
        KYR_LOG(1000, " IR 0 / IR1  stereo calibration update intrinsics RMS: %f ", rms);
    }
    const double rms1 = calibrations[0].stereoCalibrate(calibrations[1], matches, 0, 1, R[1], T[1], 0);
    KYR_LOG(1000, " Color / IR 0 stereo calibration RMS: %f ", rms1);
    const double rms2 = calibrations[0].stereoCalibrate(calibrations[2], matches, 0, 2, R[2], T[2], 0);
    KYR_LOG(1000, " Color / IR 1 stereo calibration RMS: %f ", rms2);
    if (rms1 < 0 || rms2 < 0) {
        KYR_LOG(1000, " cannot init cams from cal objects");
        return false;
    }

    // The old sensors are dropped only after both colour pairs have succeeded.
    sensors.clear();
    for (std::size_t k = 0; k < kCameras; ++k) {
        // The extrinsics are set on a duplicate, not on the model object that the calibration
        // hands out.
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

    // One list per marker class, indexed by marker number, so that addObservations can find the
    // target of a record.
    std::array<std::vector<SmartPtr<Target>>, 2> targets;
    for (int markerClass = 0; markerClass < 2; ++markerClass)
        for (const cv::Point3f& p : classPoints(colour, markerClass)) {
            SmartPtr<Target> target(new Target());
            target->init();
            target->position(Vek_1_1::Vec3d<double>{p.x, p.y, p.z});
            // Board points are known geometry, hence Fixed. Valid is withheld until an observation
            // arrives.
            target->flags((target->flags() & ~TargetFlag::Valid) | TargetFlag::Fixed);
            sequence.add(target);
            targets[static_cast<std::size_t>(markerClass)].push_back(target);
        }
    KYR_LOG(1000, " added %d targets", sequence.targets() ? static_cast<int>(sequence.targets()->size()) : 0);

    std::array<Calibration::CameraModel, kCameras> cameras;
    for (std::size_t k = 0; k < kCameras; ++k)
        cameras[k] = calibrations[k].getSingleCameraCalibration();

    // The frame joins the sequence before its features do. A view without a pose is not skipped,
    // so its observations are still added to the unposed frame.
    for (int view = 0; view < views; ++view) {
        const SmartPtr<Frame> frame = boardViewFrame(colour, view);
        sequence.add(frame);
        for (unsigned k = 0; k < kCameras; ++k)
            for (int markerClass = 0; markerClass < 2; ++markerClass)
                addObservations(sequence, frame, calibrations[k], *cameras[k], k, view, markerClass,
                                targets[static_cast<std::size_t>(markerClass)]);
    }
    return true;
}

} // namespace KyrCalibration

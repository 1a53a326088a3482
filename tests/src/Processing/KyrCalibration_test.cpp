// Sequence set-up from the three board calibrations of the simulated rig:
// the camera sensors scored against the rig's true relative poses, the
// sequence's targets, frames and features, the class-1 radius, and the
// inputs that are refused.
#include "tests/support/CreatorFixture.h"

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/Processing/KyrCalibration.h"

#include "tests/support/BoardCalibrations.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace creator_test;
using Tam::Calibration;

namespace {

using Sensors = std::vector<std::shared_ptr<Tam::CameraSensor>>;

// The simulated rig, board and board poses. The calibrations are made from these with pixel noise,
// so every result can be scored against exact values.
struct Truth {
    sim::ScannerRig rig = sim::makeScannerRig();
    sim::CalibrationBoard board = sim::CalibrationBoard::make();
    std::vector<sim::Pose> poses = sim::calibrationBoardPoses();
};

// Colour camera to camera k (X_k = R * X_colour + t), from the rig's truth.
sim::Pose trueRelative(const sim::ScannerRig& rig, const Tam::CameraSensor& camera)
{
    const cv::Matx33d R = camera.rotation() * rig.color->rotation().t();
    return {R, camera.translation() - R * rig.color->translation()};
}

// Angle of the turn that takes b to a. The trace of a rotation is 1 + 2 cos(angle), so a trace of
// 3 gives 0 degrees and a trace of 1 gives 90. The clamp is needed because rounding can push the
// cosine just past 1, where acos returns NaN.
double rotationErrorDeg(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d d = a * b.t();
    return std::acos(std::clamp((cv::trace(d) - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / CV_PI;
}

// Board points of class 1 at the given pixels (x only; y is the principal
// point's), seen in one view by all three cameras of principal point (640, 512).
std::vector<Calibration> radiusCalibrations(const std::vector<float>& class1X)
{
    std::vector<Calibration> cals(3);
    std::vector<cv::Point3f> class0{{0, 0, 0}, {0.01f, 0, 0}};
    // All class-1 points share one place on the board. Only their pixels matter to the radius
    // test, so no real geometry is needed.
    std::vector<cv::Point3f> class1(class1X.size(), cv::Point3f(0, 0.01f, 0));
    for (Calibration& c : cals) {
        c.initBoard(class0, class1, {1280, 1024});
        // The camera model is set by hand, with focal length 1000 and no distortion, so these
        // calibrations count as calibrated without views to solve from.
        c.setCameraModel(cv::Matx33d(1000, 0, 640, 0, 1000, 512, 0, 0, 1), {0, 0, 0, 0, 0});
        Calibration::Detection d;
        // 1540 - 640 and 640 + 260 are both 900 px. The third number is the score; 1 marks the
        // point as observed.
        d[0] = {{1540, 512, 1}, {-260, 512, 1}}; // 900 px out: class 0 has no limit
        for (float x : class1X) d[1].push_back({x, 512, 1});
        c.grab(d);
    }
    return cals;
}

} // namespace

// Builds calibrations in the order colour, IR 0, IR 1, which the tests rely on when they index
// them.
class SequenceFromCalibrations : public CreatorFixture {
protected:
    static std::vector<Calibration> calibrated(const Truth& t, double noisePx = 0.1)
    {
        return board_test::boardCalibrations(t.rig, t.board, t.poses, noisePx);
    }
};

// 15 views, 0.1 px noise: the infrared cameras placed within 0.5 mm and
// 0.05 deg of their true poses relative to the colour camera; the infrared
// baseline (0.15 m) within 0.5 mm.
TEST_F(SequenceFromCalibrations, CamerasArePlacedRelativeToTheColourCamera)
{
    const Truth t;
    std::vector<Calibration> cals = calibrated(t);
    // A copy, because initCamsFromCals takes the calibrations by mutable reference and may refine
    // them. The last check of this test compares against it.
    const cv::Matx33d ir0Before = cals[1].cameraMatrix();
    // The list starts with one sensor so that the size of three proves it was cleared and not
    // appended to.
    Sensors sensors{std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat::eye(3, 3, CV_64F), cv::noArray())};
    ASSERT_TRUE(KyrCalibration::initCamsFromCals(sensors, cals));
    ASSERT_EQ(sensors.size(), 3u) << "cleared and refilled";

    cv::Mat R, T;
    // The colour camera is the reference, so its pose must be the identity exactly, without a
    // tolerance.
    sensors[0]->getExtrinsicParameters(R, T);
    EXPECT_EQ(cv::norm(R, cv::Mat::eye(3, 3, CV_64F)), 0.0);
    EXPECT_EQ(cv::norm(T), 0.0);

    const Tam::CameraSensor* truths[] = {t.rig.ir0.get(), t.rig.ir1.get()};
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        // Sensor 0 is the colour camera, so infrared camera k - 1 sits at index k.
        const sim::Pose truth = trueRelative(t.rig, *truths[k - 1]);
        const double mm = cv::norm(sensors[k]->translation() - truth.t) * 1000.0;
        const double deg = rotationErrorDeg(sensors[k]->rotation(), truth.R);
        EXPECT_LT(mm, 0.5);
        EXPECT_LT(deg, 0.05);
        std::printf("colour to IR %d: position error %.3f mm, rotation error %.4f deg\n", k - 1, mm, deg);
    }
    // The distance between the camera centres does not depend on the colour camera's frame. It
    // checks the two infrared poses against each other, which the separate errors above do not.
    const double baseline = cv::norm(sensors[1]->center() - sensors[2]->center());
    const double trueBaseline = cv::norm(t.rig.ir0->center() - t.rig.ir1->center());
    EXPECT_NEAR(baseline, trueBaseline, 0.5e-3);
    std::printf("IR baseline %.4f mm (true %.4f mm), error %.3f mm\n", baseline * 1000, trueBaseline * 1000,
                (baseline - trueBaseline) * 1000);
    for (int k = 0; k < 3; ++k) {
        cv::Mat K, D;
        sensors[k]->getBestFitCVModel(K, D);
        // Compared for exact equality: without the stereo option nothing may alter the intrinsics
        // on their way into the sensor.
        EXPECT_EQ(cv::norm(K - cv::Mat(cals[k].cameraMatrix())), 0.0) << "the camera's own calibration, cloned";
    }

    EXPECT_EQ(logged(L" Color / IR 0 stereo calibration RMS: "), 1);
    EXPECT_EQ(logged(L" Color / IR 1 stereo calibration RMS: "), 1);
    EXPECT_EQ(logged(L"IR 0 / IR1  stereo calibration"), 0) << "without \"UseStereoIntrinsics\"";
    EXPECT_EQ(cv::norm(cv::Mat(cals[1].cameraMatrix() - ir0Before)), 0.0);
}

TEST_F(SequenceFromCalibrations, StereoIntrinsicsRefineTheInfraredCamerasFirst)
{
    setOption<bool>(L"UseStereoIntrinsics", true);
    const Truth t;
    std::vector<Calibration> cals = calibrated(t);
    // Copies from before the call, since the refinement changes the calibrations in place.
    const cv::Matx33d before[] = {cals[0].cameraMatrix(), cals[1].cameraMatrix(), cals[2].cameraMatrix()};
    Sensors sensors;
    ASSERT_TRUE(KyrCalibration::initCamsFromCals(sensors, cals));
    EXPECT_EQ(logged(L" IR 0 / IR1  stereo calibration update intrinsics RMS: "), 1);
    EXPECT_EQ(cv::norm(cv::Mat(cals[0].cameraMatrix() - before[0])), 0.0) << "colour untouched";
    const Tam::CameraSensorSimpleCV* truths[] = {t.rig.ir0.get(), t.rig.ir1.get()};
    for (int k = 1; k <= 2; ++k) {
        EXPECT_GT(cv::norm(cv::Mat(cals[k].cameraMatrix() - before[k])), 0.0) << "refined " << k;
        // The refined focal length has to stay near the truth too; a mere change, as checked
        // above, could also be for the worse.
        EXPECT_NEAR(cals[k].cameraMatrix()(0, 0), truths[k - 1]->cameraMatrix()(0, 0), 1.1);
        std::printf("IR %d focal error: %.3f px alone, %.3f px refined together\n", k - 1,
                    before[k](0, 0) - truths[k - 1]->cameraMatrix()(0, 0),
                    cals[k].cameraMatrix()(0, 0) - truths[k - 1]->cameraMatrix()(0, 0));
    }
}

TEST_F(SequenceFromCalibrations, CalibrationsThatDoNotFitAreRefused)
{
    const Truth t;
    const std::vector<Calibration> good = calibrated(t);
    // Views are paired by their index across the cameras, so a calibration with one view more than
    // the others no longer fits. The added view is an ordinary detection at the first pose; only
    // the count is off.
    Calibration extraView = good[1];
    extraView.grab(board_test::detect(t.board, *t.rig.ir0, t.poses[0], 0.1, 5));
    Calibration extraView2 = good[2];
    extraView2.grab(board_test::detect(t.board, *t.rig.ir1, t.poses[0], 0.1, 5));
    // The last argument leaves out the calibration step: the views are there and match in number,
    // but there is no camera model.
    const Calibration uncalibrated = board_test::boardCalibrations(t.rig, t.board, t.poses, 0.1, false)[2];
    struct Case {
        const char* what;
        std::vector<Calibration> cals;
    };
    const Case cases[] = {
        {"two calibrations", {good[0], good[1]}},
        {"four calibrations", {good[0], good[1], good[2], good[2]}},
        {"IR 0 has a view more", {good[0], extraView, good[2]}},
        {"IR 1 has a view more", {good[0], good[1], extraView2}},
        {"IR 1 not calibrated", {good[0], good[1], uncalibrated}},
        {"none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case expects its message exactly once, so the log must not carry over.
        Tam::Models::clearLog();
        std::vector<Calibration> cals = c.cals;
        // A refused call must leave the list alone, unlike a successful one, which clears it.
        // Comparing the pointer shows that it is still the same sensor.
        const auto keep = std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat::eye(3, 3, CV_64F), cv::noArray());
        Sensors sensors{keep};
        EXPECT_FALSE(KyrCalibration::initCamsFromCals(sensors, cals));
        ASSERT_EQ(sensors.size(), 1u);
        EXPECT_EQ(sensors[0], keep);
        EXPECT_EQ(logged(L" cannot init cams from cal objects"), 1);
        // The inputs are checked before any stereo calibration starts, so none may be logged.
        EXPECT_EQ(logged(L"stereo calibration"), 0);

        // Gives the sequence some content, to show that a refused set-up does not empty it first.
        const SmartPtr<Tam::Frame> before = addFrame({}, 0, 7);
        EXPECT_FALSE(KyrCalibration::initSequenceFromCals(*sequence, cals));
        EXPECT_EQ(logged(L" cannot init sequence from cal objects"), 1);
        ASSERT_EQ(sequence->frames()->size(), 1u) << "the sequence unchanged";
        // Removed again, so that the size of one also holds for the next case.
        sequence->remove(before);
    }
}

TEST_F(SequenceFromCalibrations, ColourToInfraredWithoutCommonViewsFails)
{
    const Truth t;
    std::vector<Calibration> cals = calibrated(t);
    // IR 1 calibrated on views the colour camera did not see in its views.
    std::vector<sim::Pose> away = t.poses;
    // The number of views stays the same, so the check of the counts passes and the missing common
    // points are what fails.
    for (sim::Pose& p : away) p.t[2] = -1.0;
    std::vector<Calibration> blind = board_test::boardCalibrations(t.rig, t.board, away, 0.1, false);
    // The model of the good calibration is borrowed, so the camera counts as calibrated and the
    // failure comes from the stereo step, not from the check before it.
    blind[2].setCameraModel(cals[2].cameraMatrix(), cals[2].distortion());
    cals[2] = blind[2];
    Sensors sensors;
    EXPECT_FALSE(KyrCalibration::initCamsFromCals(sensors, cals));
    // All or nothing: not even the colour camera may be left in the list when one infrared camera
    // cannot be placed.
    EXPECT_TRUE(sensors.empty());
    EXPECT_EQ(logged(L" Color / IR 1 stereo calibration RMS: -1.0"), 1);
    EXPECT_EQ(logged(L" cannot init cams from cal objects"), 1);
}

TEST_F(SequenceFromCalibrations, BoardViewsBecomeFramesTargetsAndFeatures)
{
    const Truth t;
    // One class-0 circle covered in every view: it stays unobserved.
    constexpr std::size_t kCovered = 20;
    // The calibrations are rebuilt from the simulated ones, view by view, because the covered
    // circle has to be missing from every grabbed detection.
    std::vector<Calibration> cals(3);
    {
        const std::vector<Calibration> seen = calibrated(t);
        for (int k = 0; k < 3; ++k) {
            std::vector<cv::Point3f> points[2];
            seen[k].getMarkerClassPts(0, points[0]);
            seen[k].getMarkerClassPts(1, points[1]);
            cals[k].initBoard(points[0], points[1], seen[k].imageSize());
            for (int v = 0; v < seen[k].getNumDonePerspectives(); ++v) {
                Calibration::Detection d;
                seen[k].getMarkerClassObservationsByFrame(v, 0, d[0]);
                seen[k].getMarkerClassObservationsByFrame(v, 1, d[1]);
                // A score of 0 marks the circle as not observed. The entry itself stays, since
                // detections are matched to board points by position, and erasing it would shift
                // all later circles by one.
                d[0][kCovered].score = 0;
                cals[k].grab(d);
            }
            ASSERT_GT(cals[k].calibrateSingleCamera(), 0.0);
        }
    }
    addFrame({}, 0, 99); // an earlier content is dropped
    ASSERT_TRUE(KyrCalibration::initSequenceFromCals(*sequence, cals));

    // Targets are stored class 0 first, then class 1: index n0 - 1 is the last circle of class 0
    // and index n0 the first of class 1.
    const std::size_t n0 = t.board.points[0].size(), n1 = t.board.points[1].size();
    ASSERT_EQ(sequence->targets()->size(), n0 + n1);
    EXPECT_EQ(logged(L" added " + std::to_wstring(n0 + n1) + L" targets"), 1);
    for (std::size_t i = 0; i < n0 + n1; ++i) {
        const Tam::Target* target = sequence->target(static_cast<std::uint32_t>(i));
        const cv::Vec3d truth = i < n0 ? t.board.points[0][i] : t.board.points[1][i - n0];
        // The board points pass through single-precision points on the way, hence a small
        // tolerance instead of equality.
        EXPECT_NEAR(target->position().x, truth[0], 1e-7);
        EXPECT_NEAR(target->position().y, truth[1], 1e-7);
        EXPECT_TRUE(target->flags() & Tam::TargetFlag::Fixed);
        // A target without any observation is kept, so that the indices still match the board, but
        // it is not marked valid.
        EXPECT_EQ((target->flags() & Tam::TargetFlag::Valid) != 0, i != kCovered) << "target " << i;
    }

    ASSERT_EQ(sequence->frames()->size(), t.poses.size());
    const auto cameras = board_test::calibrationCameras(t.rig);
    // The errors are gathered over all views and judged once after the loop, which gives one
    // figure for each kind instead of a failure for every feature.
    double worstPx = 0, worstBack = 0, linSquares = 0, worstPose = 0;
    int linCount = 0;
    for (std::size_t v = 0; v < t.poses.size(); ++v) {
        const SmartPtr<Tam::Frame> frame(sequence->frames()->get(static_cast<unsigned>(v)));
        EXPECT_EQ(frame->flags() & 0x3u, 0x1u);
        // The frame maps board points into the colour camera (Frame::to: the
        // sequence's coordinates into the camera's).
        const cv::Matx33d trueR = t.rig.color->rotation() * t.poses[v].R;
        // The board pose and then the colour camera's: Rc (R p + t) + tc = (Rc R) p + (Rc t + tc).
        // The bracketed terms are trueR and trueT.
        const cv::Vec3d trueT = t.rig.color->rotation() * t.poses[v].t + t.rig.color->translation();
        for (const cv::Vec3d& p : {t.board.points[0][0], t.board.points[1][3]}) {
            const auto x = frame->to({p[0], p[1], p[2]});
            worstPose = std::max(worstPose, cv::norm(cv::Vec3d(x.x, x.y, x.z) - (trueR * p + trueT)));
        }
        std::map<unsigned, std::size_t> perCamera;
        for (const SmartPtr<Tam::Feature>& f : sequence->featuresOf(frame)) {
            const unsigned k = f->cam();
            // An assertion rather than an expectation, because k indexes the cameras and
            // calibrations below.
            ASSERT_LT(k, 3u);
            ++perCamera[k];
            EXPECT_EQ(f->flags() & 0x5u, 0x1u);
            // Features name their target by id, while the board truth goes by index, so the index
            // is searched for. The loop has no end check and relies on each feature belonging to a
            // target of this sequence.
            std::size_t index = 0;
            while (sequence->target(static_cast<std::uint32_t>(index))->id() != f->target()) ++index;
            const cv::Vec3d truth = index < n0 ? t.board.points[0][index] : t.board.points[1][index - n0];
            // Projected without noise, so the distance to the feature is the detection error
            // alone.
            const auto image = sim::boardPointImages(*cameras[k], t.poses[v], {truth}, 0.0, 0)[0];
            ASSERT_TRUE(image.seen);
            worstPx = std::max(worstPx, cv::norm(cv::Point2d(f->position().x, f->position().y) - image.truePixel));
            // The linearised position is the normalised image point.
            const cv::Vec3d inCamera = cameras[k]->rotation() * t.poses[v].apply(truth) + cameras[k]->translation();
            const cv::Point2d lin(inCamera[0] / inCamera[2], inCamera[1] / inCamera[2]);
            const cv::Point2d found(f->positionLin().x, f->positionLin().y);
            linSquares += std::pow(cv::norm(found - lin), 2);
            ++linCount;
            // Distorted again by the camera's calibrated model, it is the observed point.
            std::vector<cv::Point2d> back;
            // The normalised point is set at depth 1 with no rotation or shift, so only the camera
            // matrix and distortion act on it. This ties positionLin to position through the same
            // calibrated model, whatever that model's error against the truth.
            cv::projectPoints(std::vector<cv::Point3d>{{found.x, found.y, 1.0}}, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0),
                              cals[k].cameraMatrix(), cals[k].distortion(), back);
            worstBack = std::max(worstBack, cv::norm(back[0] - cv::Point2d(f->position().x, f->position().y)));
            if (index >= n0) {
                const cv::Matx33d& K = cals[k].cameraMatrix();
                // The radius is measured from the calibrated principal point, not the true one.
                // The extra 1e-3 px allows for rounding of the stored position.
                EXPECT_LE(std::hypot(f->position().x - K(0, 2), f->position().y - K(1, 2)), 720.0 + 1e-3);
            }
        }
        for (unsigned k = 0; k < 3; ++k) {
            const auto images = sim::boardPointImages(*cameras[k], t.poses[v], t.board.points[0], 0.0, 0);
            // Circles of class 0 that the camera sees, less the covered one. Its flag is
            // subtracted as 0 or 1, so nothing is taken off in a view where it was out of sight
            // anyway.
            const std::size_t seen0 = std::count_if(images.begin(), images.end(), [](const auto& i) { return i.seen; }) -
                                      images[kCovered].seen;
            // Every class-0 circle in sight must give a feature. For class 1 the radius limit
            // decides, so the count is only bounded, by n1 more at the most.
            EXPECT_GE(perCamera[k], seen0) << "view " << v << " camera " << k;
            EXPECT_LE(perCamera[k], seen0 + n1);
        }
    }
    EXPECT_LT(worstPx, 0.6) << "0.1 px noise";
    EXPECT_LT(worstBack, 0.01) << "pixels";
    // Against the truth the calibrated model's own error adds in: a principal
    // point 0.5 to 0.7 px off shifts every normalised point by about 0.6e-3.
    const double linRms = std::sqrt(linSquares / std::max(linCount, 1));
    EXPECT_LT(linRms, 1e-3);
    EXPECT_LT(worstPose, 1e-3) << "metres";
    std::printf("features: worst pixel error %.3f px, normalised rms error %.2e, frame pose error %.3f mm\n", worstPx,
                linRms, worstPose * 1000);
}

// With the principal point at x = 640 the three markers lie at 640 + 720 = 1360, 640 + 720.5 =
// 1360.5 and 640 - 719 = -79. They become targets 2, 3 and 4, after the two of class 0.
TEST_F(SequenceFromCalibrations, Class1MarkersCountOnlyWithin720PixelsOfThePrincipalPoint)
{
    // 720 px and 720.5 px right of the principal point, and 719 px left of it.
    const std::vector<Calibration> cals = radiusCalibrations({1360.0f, 1360.5f, -79.0f});
    ASSERT_TRUE(KyrCalibration::initSequenceFromCals(*sequence, cals));
    ASSERT_EQ(sequence->targets()->size(), 5u);
    std::map<std::size_t, int> featuresOfTarget;
    for (std::uint32_t i = 0; i < 5; ++i) {
        const SmartPtr<Tam::Target> target(sequence->target(i));
        // Each camera has the same single view, so a counted marker has three features, one per
        // camera, and a rejected one has none.
        featuresOfTarget[i] = static_cast<int>(sequence->featuresOf(target).size());
    }
    EXPECT_EQ(featuresOfTarget[0], 3) << "class 0, 900 px out";
    EXPECT_EQ(featuresOfTarget[1], 3);
    EXPECT_EQ(featuresOfTarget[2], 3) << "exactly 720 px";
    EXPECT_EQ(featuresOfTarget[3], 0) << "720.5 px";
    EXPECT_EQ(featuresOfTarget[4], 3);
    // Detected in all three cameras, but outside the radius: without features the target is not
    // valid, just like a circle that was never seen.
    EXPECT_FALSE(sequence->target(3u)->flags() & Tam::TargetFlag::Valid);
    EXPECT_TRUE(sequence->target(2u)->flags() & Tam::TargetFlag::Valid);
    // No board pose for this view: the frame is there, but not marked posed.
    ASSERT_EQ(sequence->frames()->size(), 1u);
    // In the test of the board views the same two bits read 1 for frames whose pose was found.
    EXPECT_EQ(sequence->frames()->get(0)->flags() & 0x3u, 0u);
}

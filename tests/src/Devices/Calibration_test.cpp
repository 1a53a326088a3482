// Board calibration of one camera, scored against the simulated rig's true
// intrinsics and board poses, and the inputs it refuses.
#include "src/Devices/Calibration.h"

#include "tests/support/BoardCalibrations.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

using Tamv6m2p4i30t0::Calibration;
using Tamv6m2p4i30t0::CameraSensorSimpleCV;

namespace {

// The known truth of a test: the simulated cameras, the board and the poses in which the cameras
// see it.
struct Rig {
    sim::ScannerRig rig = sim::makeScannerRig();
    sim::CalibrationBoard board = sim::CalibrationBoard::make();
    std::vector<sim::Pose> poses = sim::calibrationBoardPoses();
};

// The product with the transpose is the rotation between a and b, and its trace is 1 + 2
// cos(angle). Equal rotations give trace 3, cosine 1 and 0 degrees. Rounding can push the cosine
// just above 1, where acos returns NaN, hence the clamp.
double rotationErrorDeg(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d d = a * b.t();
    const double c = std::clamp((cv::trace(d) - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) * 180.0 / CV_PI;
}

} // namespace

// Noise of 0.1 px on every point, 15 views: focal lengths within 0.1 % and
// principal points within 1.5 px of the truth (a few tenths are typical; the
// limits leave room for the view set), board poses within 1 mm and 0.1 deg.
TEST(BoardCalibration, RecoversEachCamerasIntrinsicsAndTheBoardPoses)
{
    const Rig r;
    // The final false leaves the single-camera calibration undone, so that the test can run it and
    // look at its result.
    std::vector<Calibration> calibrations = board_test::boardCalibrations(r.rig, r.board, r.poses, 0.1, false);
    const auto cameras = board_test::calibrationCameras(r.rig);
    const char* names[] = {"colour", "IR 0", "IR 1"};
    // The index means the same camera in the calibrations, the true cameras and the names: colour
    // first, then the two infrared ones.
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        Calibration& c = calibrations[k];
        ASSERT_EQ(c.getNumDonePerspectives(), static_cast<int>(r.poses.size()));
        const double rms = c.calibrateSingleCamera();
        // A refusal is reported as -1.0, so a positive value is required before the results are
        // read.
        ASSERT_GT(rms, 0.0);
        // Errors of 0.1 px in both x and y combine to about 0.14 px per point, which leaves some
        // room below the limit.
        EXPECT_LT(rms, 0.2) << "noise of 0.1 px per coordinate";
        ASSERT_TRUE(c.isCalibrated());

        const cv::Matx33d& truth = cameras[k]->cameraMatrix();
        const cv::Matx33d& K = c.cameraMatrix();
        const double focalError = std::max(std::abs(K(0, 0) - truth(0, 0)), std::abs(K(1, 1) - truth(1, 1)));
        // The principal point's error is the distance in the image plane, while the focal error
        // above is the worse of the two axes.
        const double centreError = std::hypot(K(0, 2) - truth(0, 2), K(1, 2) - truth(1, 2));
        EXPECT_LT(focalError / truth(0, 0), 1e-3);
        EXPECT_LT(centreError, 1.5);

        double worstMm = 0, worstDeg = 0;
        for (std::size_t v = 0; v < r.poses.size(); ++v) {
            cv::Mat rvec, tvec;
            ASSERT_TRUE(c.getPose(static_cast<int>(v), rvec, tvec)) << "view " << v;
            cv::Matx33d R;
            cv::Rodrigues(rvec, R);
            // Board to camera: through the rig.
            const cv::Matx33d trueR = cameras[k]->rotation() * r.poses[v].R;
            // A board point goes to the rig as R * p + t and from there through the camera's own
            // rotation and translation. The camera's rotation therefore turns the board's
            // translation before its own is added.
            const cv::Vec3d trueT = cameras[k]->rotation() * r.poses[v].t + cameras[k]->translation();
            // The lengths are in metres and the limit is in millimetres. Reading the vector
            // through a double pointer needs a matrix of doubles.
            worstMm = std::max(worstMm, cv::norm(cv::Vec3d(tvec.ptr<double>()) - trueT) * 1000.0);
            worstDeg = std::max(worstDeg, rotationErrorDeg(R, trueR));
        }
        EXPECT_LT(worstMm, 1.0);
        EXPECT_LT(worstDeg, 0.1);
        std::printf("%s: rms %.3f px, focal error %.3f px, centre error %.3f px, board pose error %.3f mm %.4f deg\n",
                    names[k], rms, focalError, centreError, worstMm, worstDeg);
    }
}

// A view the camera does not see is left out and gets no pose; the others do.
TEST(BoardCalibration, AViewWithoutEnoughPointsHasNoPose)
{
    const Rig r;
    std::vector<sim::Pose> poses = r.poses;
    sim::Pose behind = poses[0];
    behind.t[2] = -1.0; // behind the cameras
    // The unseen view takes index 2 and pushes the former view 2 to index 3. Checking views 1 and
    // 3 later shows that its neighbours keep their own indices.
    poses.insert(poses.begin() + 2, behind);
    Calibration c = board_test::boardCalibrations(r.rig, r.board, poses, 0.1, false)[0];
    // The unseen view still counts as a grabbed one, so view numbers stay in step with the list of
    // poses.
    ASSERT_EQ(c.getNumDonePerspectives(), static_cast<int>(poses.size()));
    ASSERT_GT(c.calibrateSingleCamera(), 0.0);
    cv::Mat rvec, tvec;
    EXPECT_FALSE(c.getPose(2, rvec, tvec));
    // This has to come before the successful calls, which fill the same two matrices.
    EXPECT_EQ(cv::norm(rvec) + cv::norm(tvec), 0.0);
    EXPECT_TRUE(c.getPose(1, rvec, tvec));
    EXPECT_TRUE(c.getPose(3, rvec, tvec));
    // The number of views is one past the last valid index; it and -1 are refused without reading
    // a pose.
    EXPECT_FALSE(c.getPose(static_cast<int>(poses.size()), rvec, tvec));
    EXPECT_FALSE(c.getPose(-1, rvec, tvec));
}

TEST(BoardCalibration, RefusedInputChangesNothing)
{
    const Rig r;
    Calibration c;
    EXPECT_FALSE(c.initBoard({}, {{0, 0, 0}}, {1280, 1024})) << "no class-0 points";
    EXPECT_FALSE(c.initBoard({{0, 0, 0}}, {}, {0, 1024})) << "no image size";

    Calibration two = board_test::boardCalibrations(r.rig, r.board, {r.poses[0], r.poses[1]}, 0.1, false)[0];
    // Two views are too few for a calibration: the result is -1.0 and no camera model becomes
    // available.
    EXPECT_EQ(two.calibrateSingleCamera(), -1.0) << "two views";
    EXPECT_FALSE(two.isCalibrated());
    EXPECT_EQ(two.getSingleCameraCalibration(), nullptr);

    Calibration::Detection shortList = board_test::detect(r.board, *r.rig.color, r.poses[0], 0.0, 1);
    // Each class must have exactly as many points as the board. One missing in class 1 and one
    // extra in class 0 are both refused, and the view count stays at 2.
    shortList[1].pop_back();
    EXPECT_EQ(two.grab(shortList), -1);
    Calibration::Detection longList = board_test::detect(r.board, *r.rig.color, r.poses[0], 0.0, 1);
    longList[0].push_back({1, 1, 1});
    EXPECT_EQ(two.grab(longList), -1);
    EXPECT_EQ(two.getNumDonePerspectives(), 2);
    // A grab that succeeds answers the index of the new view, here 2 after views 0 and 1.
    EXPECT_EQ(two.grab(board_test::detect(r.board, *r.rig.color, r.poses[2], 0.0, 1)), 2);

    // Starts with one record, so an empty list afterwards shows that an unknown view clears old
    // content instead of leaving it.
    std::vector<Calibration::MarkerObservation> records{{1, 2, 3}};
    two.getMarkerClassObservationsByFrame(3, 0, records);
    EXPECT_TRUE(records.empty()) << "unknown view";
    // The board's classes are 0 and 1, so class 2 is the first unknown one.
    two.getMarkerClassObservationsByFrame(0, 2, records);
    EXPECT_TRUE(records.empty()) << "unknown class";
    two.getMarkerClassObservationsByFrame(0, 1, records);
    EXPECT_EQ(records.size(), r.board.points[1].size());
}

TEST(BoardCalibration, StereoRefusalsLeaveTheOutputsAndModelsAlone)
{
    const Rig r;
    // Without the last argument the calibrations come back already calibrated, as the stereo step
    // needs them.
    std::vector<Calibration> cals = board_test::boardCalibrations(r.rig, r.board, r.poses, 0.1);
    // The same camera as cals[1] with the same views, so the first case differs in the missing
    // calibration only.
    Calibration uncalibrated = board_test::boardCalibrations(r.rig, r.board, r.poses, 0.1, false)[1];
    const std::vector<cv::Vec3i> matches{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    struct Case {
        const char* what;
        Calibration* other;
        std::vector<cv::Vec3i> matches;
        int thisComponent, otherComponent;
    };
    const Case cases[] = {
        {"other not calibrated", &uncalibrated, matches, 0, 1},
        {"component out of range", &cals[1], matches, 0, 3},
        {"negative component", &cals[1], matches, -1, 1},
        {"no matches", &cals[1], {}, 0, 1},
        {"views that do not exist", &cals[1], {{40, 40, 40}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // R begins as a 2 x 2 matrix, a size no rotation result has, so any write to it would show
        // in the row count; T begins empty for the same reason.
        cv::Mat R = cv::Mat::ones(2, 2, CV_32F), T;
        // A copy, not a reference, as the model could otherwise change together with the value it
        // is compared to.
        const cv::Matx33d before = c.other->cameraMatrix();
        EXPECT_EQ(cals[0].stereoCalibrate(*c.other, c.matches, c.thisComponent, c.otherComponent, R, T, true), -1.0);
        EXPECT_EQ(R.rows, 2);
        EXPECT_TRUE(T.empty());
        EXPECT_EQ(cv::norm(c.other->cameraMatrix() - before), 0.0);
    }
}

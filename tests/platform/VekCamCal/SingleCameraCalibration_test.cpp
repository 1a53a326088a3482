// The single-camera models: the model built on its containers projects as
// OpenCV's pinhole model does when its table is empty, adds the table's
// correction otherwise and undoes both when undistorting; the plain model
// pairs two cameras as OpenCV's stereo calibration.
#include "VekCamCal/SingleCameraCalibration.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <random>

namespace Tam = Tamv6m2p4i30t0;
using Tam::SingleCameraCalibration;
using Tam::SingleCameraCalibration_01;

namespace {

// The models under test and the OpenCV reference calls use these same constants, so a difference
// in pixels comes from the model and not from its parameters.
const cv::Matx33d kK(1400, 0, 640.5, 0, 1398, 511.2, 0, 0, 1);
const cv::Vec<double, 5> kD(-0.12, 0.08, 5e-4, -3e-4, -0.01);

// Wraps the parameters the way the model expects them: an outer container with major version 1
// holds an inner one with minor version 0 as its field calib_01. Empty values mean no table
// correction, and empty R and T give identity extrinsics.
Vek_1_1::SmartPtr<const Tam::SingleCalibrationContainer> containers(
    const std::vector<Vek_1_1::SVec2d<double>>& values, int pointsPerRow, const cv::Mat& R, const cv::Mat& T)
{
    Vek_1_1::SmartPtr<Tam::SingleCalibrationContainer> c(new Tam::SingleCalibrationContainer(0, nullptr));
    c->init(0, nullptr);
    c->majorVersion(1);
    Vek_1_1::SmartPtr<Tam::SingleCalibrationContainer_01> m(new Tam::SingleCalibrationContainer_01(0, nullptr));
    m->init(0, nullptr);
    m->minorVersion(0);
    m->sensorResolution({1280, 1024});
    m->tableBasedCorrPtsInOneRow(pointsPerRow);
    m->tableBasedCorrValues(values);
    m->setMatDistortionRT(cv::Mat(kK), cv::Mat(kD), R, T);
    c->addField(m, Vek_1_1::String(L"calib_01"), 16);
    return c;
}

// Depth stays between 0.35 and 0.9, so the division by z is harmless. The widest points, 0.25 /
// 0.35 = 0.71 off the axis, land about 1000 px from the principal point and so outside the image:
// the comparisons cover that region too.
std::vector<cv::Point3d> boardPoints(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> xy(-0.25, 0.25), z(0.35, 0.9);
    std::vector<cv::Point3d> out;
    for (int i = 0; i < 400; ++i)
        out.emplace_back(xy(rng), xy(rng), z(rng));
    return out;
}

} // namespace

TEST(SingleCameraCalibration, ModelWithAnEmptyTableProjectsAsOpenCv)
{
    const cv::Vec3d rvec(0.05, -0.1, 0.02), tvec(0.01, -0.02, 0.03);
    cv::Mat R;
    // The container is given the rotation as a matrix while cv::projectPoints takes the vector, so
    // both forms come from the same rvec.
    cv::Rodrigues(rvec, R);
    const SingleCameraCalibration_01 model(containers({}, 15, R, cv::Mat(tvec)));
    EXPECT_EQ(model.majorVersion(), 1);
    EXPECT_EQ(model.minorVersion(), 0);
    EXPECT_EQ(model.imageSize(), cv::Size(1280, 1024));
    EXPECT_TRUE(model.table().isNeutral());
    const std::vector<cv::Point3d> points = boardPoints(1);
    std::vector<cv::Point2d> ours, theirs;
    model.projectPoints(points, ours, true, false);
    cv::projectPoints(points, rvec, tvec, kK, kD, theirs);
    ASSERT_EQ(ours.size(), theirs.size());
    double worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, cv::norm(ours[i] - theirs[i]));
    EXPECT_LT(worst, 1e-9);
    // Points in the sensor frame skip the extrinsics.
    model.projectPoints(points, ours, true, true);
    // Zero rotation and translation make OpenCV treat the points as camera coordinates, which is
    // what the model's last flag asks for.
    cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), kK, kD, theirs);
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_LT(cv::norm(ours[i] - theirs[i]), 1e-9);
}

TEST(SingleCameraCalibration, TableCorrectionIsAddedAndRemoved)
{
    // A table fitted to a constant residual moves every projection by it.
    std::vector<std::pair<cv::Point2f, cv::Point2f>> pairs;
    // 26 rows of 32 samples spread over the image, each with the same residual. A point that
    // OpenCV puts at (700, 500) should then come out of the model at (700.5, 499.75).
    for (int y = 0; y < 1024; y += 40)
        for (int x = 0; x < 1280; x += 40)
            pairs.emplace_back(cv::Point2f(x, y), cv::Point2f(0.5f, -0.25f));
    // The 15 points per row used for the fit must be passed to the container again below, because
    // the values alone do not tell the grid's shape.
    const auto table = Tam::TableBasedDistortionCorrection::matrixBasedFit(pairs, {1280, 1024, 15});
    const SingleCameraCalibration_01 model(containers(table.getInterpolationValues(), 15, cv::Mat(), cv::Mat()));
    const std::vector<cv::Point3d> points = boardPoints(2);
    std::vector<cv::Point2d> ours, theirs;
    model.projectPoints(points, ours);
    cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), kK, kD, theirs);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i].x - theirs[i].x, 0.5, 1e-6);
        EXPECT_NEAR(ours[i].y - theirs[i].y, -0.25, 1e-6);
    }
    // Undistortion gives the points' normalised coordinates back.
    std::vector<cv::Point2d> normalised;
    model.undistortPoints(ours, normalised);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // This limit is tighter than the 1e-6 above because the same table is used in both
        // directions: a small error of the fit cancels in the round trip, but not in the
        // comparison with the nominal 0.5 and -0.25.
        EXPECT_NEAR(normalised[i].x, points[i].x / points[i].z, 1e-9);
        EXPECT_NEAR(normalised[i].y, points[i].y / points[i].z, 1e-9);
    }
    // The ideal projection has neither distortion nor table.
    model.projectPoints(points, ours, false);
    EXPECT_NEAR(ours[0].x, kK(0, 0) * points[0].x / points[0].z + kK(0, 2), 1e-9);
    // A copy is independent of the original's extrinsics.
    const auto copy = model.duplicate();
    // Here the rotation is a 3x1 Rodrigues vector. The original has to keep the identity it got
    // from its empty R.
    copy->setExtrinsicParameters(cv::Mat(cv::Vec3d(0, 0.1, 0)), cv::Mat(cv::Vec3d(0, 0, 0)));
    EXPECT_EQ(model.rotation(), cv::Matx33d::eye());
    // The copy comes back through a more general pointer; the cast shows that it still has the
    // table-based type and was not reduced to a plainer camera.
    EXPECT_NE(dynamic_cast<SingleCameraCalibration_01*>(copy.get()), nullptr);
}

TEST(SingleCameraCalibration, MalformedContainersAreRefused)
{
    EXPECT_THROW(SingleCameraCalibration_01(nullptr), std::invalid_argument);
    // This container has neither a version set nor a calibration field added, so there is nothing
    // to build a model from.
    Vek_1_1::SmartPtr<Tam::SingleCalibrationContainer> bare(new Tam::SingleCalibrationContainer(0, nullptr));
    EXPECT_THROW(SingleCameraCalibration_01(Vek_1_1::SmartPtr<const Tam::SingleCalibrationContainer>(bare)),
                 std::invalid_argument);
    // Values that do not fit the grid.
    EXPECT_THROW(SingleCameraCalibration_01(containers(std::vector<Vek_1_1::SVec2d<double>>(7), 15, cv::Mat(), cv::Mat())),
                 std::invalid_argument);
}

TEST(SingleCameraCalibration, StereoCalibrationRecoversTheRelativePose)
{
    const SingleCameraCalibration left(kK, kD);
    const auto right = std::make_shared<SingleCameraCalibration>(kK, kD);
    const cv::Vec3d relR(0.0, 0.087, 0.0), relT(-0.1, 0.0, 0.002); // 5 degrees, 0.1 m
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> image1, image2;
    std::vector<cv::Point3f> board;
    // A flat board of 48 points 0.03 apart, at z = 0 in its own frame.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j)
            board.emplace_back(0.03f * j, 0.03f * i, 0.f);
    // Tilt, in-plane turn and distance change with v, so the eight views constrain the relative
    // pose from different directions.
    for (int v = 0; v < 8; ++v) {
        const cv::Vec3d rvec(0.3 * std::sin(v), 0.3 * std::cos(v), 0.1 * v), tvec(-0.1 + 0.02 * v, -0.08, 0.6 + 0.03 * v);
        std::vector<cv::Point2f> p1, p2;
        cv::projectPoints(board, rvec, tvec, kK, kD, p1);
        cv::Mat R1, R2;
        cv::Rodrigues(rvec, R1);
        cv::Rodrigues(relR, R2);
        // Chains the poses: x1 = R1 * X + tvec and x2 = R2 * x1 + relT give R = R2 * R1 and t = R2
        // * tvec + relT. The relative pose thus maps the left camera's coordinates to the right
        // one's, the direction in which stereo calibration returns R and T.
        cv::Mat R = R2 * R1, rv;
        cv::Rodrigues(R, rv);
        const cv::Mat t = R2 * cv::Mat(tvec) + cv::Mat(relT);
        cv::projectPoints(board, rv, t, kK, kD, p2);
        object.push_back(board);
        image1.push_back(p1);
        image2.push_back(p2);
    }
    cv::Mat R, T, E, F;
    // With the intrinsics fixed, only the poses are solved for, so kK and kD stay as given. The
    // image points are exact up to float rounding, which leaves the residual far below the 1e-3 px
    // limit.
    const double rms = left.stereoCalibrate(object, image1, image2, right, {1280, 1024}, R, T, E, F,
                                            cv::TermCriteria(3, 100, 1e-10), cv::CALIB_FIX_INTRINSIC);
    EXPECT_LT(rms, 1e-3);
    cv::Mat rv;
    cv::Rodrigues(R, rv);
    EXPECT_LT(cv::norm(rv - cv::Mat(relR)), 1e-6);
    EXPECT_LT(cv::norm(T - cv::Mat(relT)), 1e-6);
    // An empty set of views and a missing second camera are both refused with an exception.
    EXPECT_THROW(left.stereoCalibrate({}, {}, {}, right, {1280, 1024}, R, T, E, F, cv::TermCriteria(), 0),
                 std::invalid_argument);
    EXPECT_THROW(left.stereoCalibrate(object, image1, image2, nullptr, {1280, 1024}, R, T, E, F, cv::TermCriteria(), 0),
                 std::invalid_argument);
}

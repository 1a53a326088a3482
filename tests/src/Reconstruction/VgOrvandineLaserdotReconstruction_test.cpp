#include "src/Reconstruction/VgOrvandineLaserdotReconstruction.h"

#include "tests/support/ReconstructionFixture.h"

#include "src/Base/AttrAccess.h"

#include <gtest/gtest.h>

using Vek_1_1::String;

namespace {

Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> newOptions()
{
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> c(new Tamv6m2p4i30t0::AttrContainer());
    c->init();
    return c;
}

} // namespace

TEST(VgOrvandineLaserdotReconstruction, TakesCamerasAndBeamsOfTheCalibrationAndTriangulates)
{
    const auto& w = recon_test::world();
    VgOrvandineLaserdotReconstruction adapter;
    adapter.setCalibration(w.calibration);
    ASSERT_TRUE(adapter.preparation());
    VgOrvandineReconstruction::Laserdots* dots = adapter.laserdots();
    ASSERT_NE(dots, nullptr);
    EXPECT_TRUE(adapter.reconstructor().hasLaserBeams);
    EXPECT_EQ(adapter.reconstructor().getNumBeams(), w.pattern.size());

    const recon_test::Frame f = w.project(recon_test::planeAt(0.8));
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    EXPECT_GT(dots->triangulatePoints(f.dots0, f.dots1, points, flags, false), 0);
    EXPECT_GT(points.size(), 1000u);
    // As a reconstructor set up by hand.
    Reconstructor_laserdots_3D direct = w.makeReconstructor();
    std::vector<cv::Point3f> expected;
    std::vector<std::int32_t> expectedFlags;
    direct.triangulatePoints(f.dots0, f.dots1, expected, expectedFlags, false);
    EXPECT_EQ(points.size(), expected.size());
    EXPECT_EQ(flags, expectedFlags);

    // A calibration without beams leaves the two-camera mode.
    VgCaptureCalibration noBeams = w.calibration;
    noBeams.setCustomMatrix(String(L"laser_beams"), cv::Mat());
    VgOrvandineLaserdotReconstruction twoCameras;
    twoCameras.setCalibration(noBeams);
    EXPECT_FALSE(twoCameras.reconstructor().hasLaserBeams);
}

TEST(VgOrvandineLaserdotReconstruction, WavelengthScaleKeepsShiftAndRotation)
{
    const auto& w = recon_test::world();
    VgOrvandineLaserdotReconstruction adapter;
    adapter.setCalibration(w.calibration);
    Reconstructor_laserdots_3D& r = adapter.reconstructor();
    Reconstructor_laserdots_3D::CompInfo start;
    start.translation[0] = 2.0;
    start.setRotation(0.001);
    start.scale = 1.01;
    ASSERT_TRUE(r.updateProjectorPtsToPatternCompensationState(start));

    EXPECT_TRUE(adapter.setWavelengthScale(0.99));
    EXPECT_DOUBLE_EQ(adapter.wavelengthScale(), 0.99);
    EXPECT_DOUBLE_EQ(r.accumulatedTranslationCorrection()[0], 2.0);
    EXPECT_DOUBLE_EQ(r.accumulatedRotationCorrection(), 0.001);
    // Outside 0.95..1.05 the scale is refused and kept.
    EXPECT_FALSE(adapter.setWavelengthScale(1.2));
    EXPECT_DOUBLE_EQ(adapter.wavelengthScale(), 0.99);
}

TEST(VgOrvandineLaserdotReconstruction, SettingsComeFromTheOptions)
{
    auto options = newOptions();
    setOptionByName<double>(*options, String(L"Uncertainty"), 0.5);
    setOptionByName<int>(*options, String(L"ProjectorAutoCompensation"), 4);
    VgOrvandineLaserdotReconstruction adapter(options.get());
    Reconstructor_laserdots_3D& r = adapter.reconstructor();
    EXPECT_DOUBLE_EQ(r.settings().uncertainty, 0.5);
    EXPECT_EQ(r.getAutoCompensation(), 4);
    EXPECT_TRUE(r.settings().resolveAmbiguities);
    EXPECT_FALSE(r.settings().waveLengthCompensationMinPts.has_value());

    // The point-of-use settings are read again on every hand-out.
    setOptionByName<bool>(*options, String(L"ResolveAmbiguities"), false);
    setOptionByName<int>(*options, String(L"WaveLengthCompensationMinPts"), 120);
    EXPECT_TRUE(r.settings().resolveAmbiguities);
    ASSERT_NE(adapter.laserdots(), nullptr);
    EXPECT_FALSE(r.settings().resolveAmbiguities);
    EXPECT_EQ(r.settings().waveLengthCompensationMinPts, 120);
    // The build-time ones are not.
    setOptionByName<double>(*options, String(L"Uncertainty"), 0.9);
    adapter.laserdots();
    EXPECT_DOUBLE_EQ(r.settings().uncertainty, 0.5);
}

// Each point the device is told about comes with the dots it was triangulated
// from: checked against the true beam of every dot and its true surface point.
TEST(VgOrvandineLaserdotReconstruction, PointDotsNameTheDotsOfEachPoint)
{
    const auto& w = recon_test::world();
    VgOrvandineLaserdotReconstruction adapter;
    adapter.setCalibration(w.calibration);
    ASSERT_TRUE(adapter.preparation());
    VgOrvandineReconstruction::Laserdots& dots = *adapter.laserdots();

    const recon_test::Frame f = w.project(recon_test::planeAt(0.8));
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    ASSERT_GT(dots.triangulatePoints(f.dots0, f.dots1, points, flags, false), 0);
    const auto pairs = dots.pointDots();
    ASSERT_GT(pairs.size(), points.size() * 9 / 10);

    int previous = -1, sameBeam = 0, onSurface = 0;
    for (const auto& p : pairs) {
        ASSERT_GT(p.point, previous) << "in point order, each point once";
        previous = p.point;
        ASSERT_LT(p.point, static_cast<int>(points.size()));
        ASSERT_GE(p.dot0, 0);
        ASSERT_LT(p.dot0, static_cast<int>(f.dots0.size()));
        ASSERT_GE(p.dot1, 0);
        ASSERT_LT(p.dot1, static_cast<int>(f.dots1.size()));
        sameBeam += f.beam0[p.dot0] == f.beam1[p.dot1];
        const cv::Point3d truth = f.world0[p.dot0];
        const cv::Point3d found(points[p.point].x, points[p.point].y, points[p.point].z);
        onSurface += cv::norm(found - truth) < 0.002;
    }
    // A few ambiguous matches may pair dots of neighbouring beams.
    const int n = static_cast<int>(pairs.size());
    EXPECT_GT(sameBeam, n * 99 / 100);
    EXPECT_GT(onSurface, n * 99 / 100);

    // Without a triangulation there is nothing to name.
    VgOrvandineLaserdotReconstruction fresh;
    EXPECT_TRUE(fresh.laserdots()->pointDots().empty());
}

// A calibration whose custom section holds no beam table, in the two-camera
// mode and with the projector flag set (as the correspondence update and the
// recalibration set it): frames are triangulated with the pattern
// compensation and the projector's unsafe tests on, and the projector's
// residuals are empty.
TEST(VgOrvandineLaserdotReconstruction, CalibrationWithoutBeamsTriangulatesWithCompensationOn)
{
    const auto& w = recon_test::world();
    VgCaptureCalibration noBeams = w.calibration;
    noBeams.setCustomMatrix(String(L"laser_beams"), cv::Mat());
    for (const bool projectorFlag : {false, true}) {
        SCOPED_TRACE(projectorFlag);
        VgOrvandineLaserdotReconstruction adapter;
        adapter.setCalibration(noBeams);
        Reconstructor_laserdots_3D& r = adapter.reconstructor();
        r.hasLaserBeams = projectorFlag;
        ASSERT_TRUE(adapter.preparation());
        adapter.setAutoCompensation(3);
        r.settings().wlCompOn = true;
        ASSERT_NE(r.view(2).sensor, nullptr); // the projector's sensor is there, its beams are not

        const recon_test::Frame f = w.project(recon_test::planeAt(0.8));
        std::vector<cv::Point3f> points;
        std::vector<std::int32_t> flags;
        adapter.laserdots()->triangulatePoints(f.dots0, f.dots1, points, flags, true);
        std::vector<cv::Vec4f> errors;
        EXPECT_EQ(r.getProjectionError(errors, 2), 0.0);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(r.markUnsafeByRadius(flags), 0);
        EXPECT_EQ(r.compensatePatternErrors(), 0.0);
    }
}

// Points of a frame whose projector dots are gone since (the beams were
// replaced by none): their projector residuals are not made up from beyond
// the dots.
TEST(VgOrvandineLaserdotReconstruction, ProjectionErrorOfPointsWhoseBeamsAreGoneIsEmpty)
{
    const auto& w = recon_test::world();
    Reconstructor_laserdots_3D r = w.makeReconstructor();
    const recon_test::Frame f = w.project(recon_test::planeAt(0.8));
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    ASSERT_GT(r.triangulatePoints(f.dots0, f.dots1, points, flags, false), 0);
    std::vector<cv::Vec4f> errors;
    r.getProjectionError(errors, 2);
    EXPECT_EQ(errors.size(), points.size());

    r.set_LaserBeamsFromCalib(cv::Mat(0, 3, CV_64F)); // a beam table of no rows
    EXPECT_EQ(r.getProjectionError(errors, 2), 0.0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(r.compensatePatternErrors(), 0.0);
    EXPECT_GT(r.getProjectionError(errors, 0), 0.0); // the cameras' residuals are still there
    EXPECT_EQ(errors.size(), points.size());
}

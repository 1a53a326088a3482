#include "src/Reconstruction/VgOrvandineLaserdotReconstruction.h"

#include "tests/src/Reconstruction/ReconstructionFixture.h"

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
    Reconstructor_laserdots_3D* r = adapter.laserdots();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->hasLaserBeams);
    EXPECT_EQ(r->getNumBeams(), w.pattern.size());

    const recon_test::Frame f = w.project(recon_test::planeAt(0.8));
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    EXPECT_GT(r->triangulatePoints(f.dots0, f.dots1, points, flags, false), 0);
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
    EXPECT_FALSE(twoCameras.laserdots()->hasLaserBeams);
}

TEST(VgOrvandineLaserdotReconstruction, WavelengthScaleKeepsShiftAndRotation)
{
    const auto& w = recon_test::world();
    VgOrvandineLaserdotReconstruction adapter;
    adapter.setCalibration(w.calibration);
    Reconstructor_laserdots_3D& r = *adapter.laserdots();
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
    setOptionValue<double>(*options, String(L"Uncertainty"), 0.5);
    setOptionValue<int>(*options, String(L"ProjectorAutoCompensation"), 4);
    VgOrvandineLaserdotReconstruction adapter(options.get());
    Reconstructor_laserdots_3D& r = *adapter.laserdots();
    EXPECT_DOUBLE_EQ(r.settings().uncertainty, 0.5);
    EXPECT_EQ(r.getAutoCompensation(), 4);
    EXPECT_TRUE(r.settings().resolveAmbiguities);
    EXPECT_FALSE(r.settings().waveLengthCompensationMinPts.has_value());

    // The point-of-use settings are read again on every hand-out.
    setOptionValue<bool>(*options, String(L"ResolveAmbiguities"), false);
    setOptionValue<int>(*options, String(L"WaveLengthCompensationMinPts"), 120);
    EXPECT_FALSE(adapter.laserdots()->settings().resolveAmbiguities);
    EXPECT_EQ(adapter.laserdots()->settings().waveLengthCompensationMinPts, 120);
    // The build-time ones are not.
    setOptionValue<double>(*options, String(L"Uncertainty"), 0.9);
    EXPECT_DOUBLE_EQ(adapter.laserdots()->settings().uncertainty, 0.5);
}

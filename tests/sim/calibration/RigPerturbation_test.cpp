// The rig's truth and the named perturbations of its device calibration:
// each perturbation moves what it names by the amount it names, measured on
// the sensors' geometry, and nothing else.
#include "sim/calibration/Perturbation.h"
#include "sim/calibration/RigTruth.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace sim;
using Tamv6m2p4i30t0::CameraSensorSimpleCV;

const CameraSensorSimpleCV& sensor(const VgCaptureCalibration& c, int channel)
{
    return dynamic_cast<const CameraSensorSimpleCV&>(*c.calibration(channel));
}

// A camera's axes in the device frame (rows of its extrinsic rotation).
cv::Vec3d axis(const VgCaptureCalibration& c, int channel, int k)
{
    const cv::Matx33d& R = sensor(c, channel).rotation();
    return {R(k, 0), R(k, 1), R(k, 2)};
}

double angle(const cv::Vec3d& a, const cv::Vec3d& b) { return std::acos(std::clamp(a.dot(b) / cv::norm(a) / cv::norm(b), -1.0, 1.0)); }

const VgCaptureCalibration& truthCalibration()
{
    static const VgCaptureCalibration c = makeRigTruth().calibration("02123456");
    return c;
}

} // namespace

TEST(RigPerturbation, TrueCalibrationHoldsTheRigAndItsBeamTable)
{
    const RigTruth truth = makeRigTruth();
    const VgCaptureCalibration& c = truthCalibration();
    for (int channel : {10, 11, 20, 21, 31})
        ASSERT_TRUE(c.calibration(channel)) << channel;
    // The colour camera is the device frame's origin; the infrared baseline is the rig's.
    EXPECT_LT(cv::norm(sensor(c, 10).center()), 1e-12);
    EXPECT_NEAR(cv::norm(sensor(c, 20).center() - sensor(c, 21).center()), 0.15, 1e-12);
    const cv::Mat beams = c.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    ASSERT_EQ(beams.rows, 11665);
    ASSERT_EQ(beams.cols, 4);
    // The central beam is the projector's axis; the true table differs from the design.
    EXPECT_EQ(beams.at<double>(5832, 1), 0.0);
    EXPECT_EQ(beams.at<double>(5832, 2), 0.0);
    double largest = 0;
    for (int k = 0; k < beams.rows; ++k) {
        EXPECT_EQ(beams.at<double>(k, 0) > 0.5, truth.doe.isBright(k));
        EXPECT_EQ(beams.at<double>(k, 3), 1000.0);
        largest = std::max(largest, cv::norm(cv::Point2d(beams.at<double>(k, 1), beams.at<double>(k, 2)) - truth.doe.position(k)));
    }
    EXPECT_GT(largest, 1.0);
    EXPECT_LT(largest, 5.0);
}

// Each perturbation, what it must change by how much, and that the rest stays.
TEST(RigPerturbation, NamedPerturbationsMoveWhatTheyName)
{
    const VgCaptureCalibration& t = truthCalibration();
    {
        const VgCaptureCalibration p = perturbCalibration(t, {parsePerturbation("ySymmRotation=0.002")});
        // As the in-field correction turns them: the extrinsics E (device to
        // camera) become E Ry(+-a), so each camera turns by -+a about the
        // device's y axis through the device origin, its centre with it.
        const auto turnedY = [](double a) {
            return cv::Matx33d(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
        };
        for (const auto& [channel, a] : {std::pair{20, 0.002}, std::pair{21, -0.002}}) {
            EXPECT_LT(cv::norm(sensor(p, channel).rotation() - sensor(t, channel).rotation() * turnedY(a)), 1e-12) << channel;
            EXPECT_EQ(sensor(p, channel).translation(), sensor(t, channel).translation()) << channel;
            EXPECT_LT(cv::norm(sensor(p, channel).center() - turnedY(-a) * sensor(t, channel).center()), 1e-12) << channel;
            EXPECT_NEAR(angle(axis(p, channel, 2), axis(t, channel, 2)), 0.002, 1e-5) << channel; // optical axis turned
        }
        EXPECT_EQ(sensor(p, 10).rotation(), sensor(t, 10).rotation());
    }
    {
        const VgCaptureCalibration p = perturbCalibration(t, {parsePerturbation("xTranslationRel=0.0003")});
        // Along the cameras' own x axes: the extrinsic translations change by -+d/2.
        EXPECT_LT(cv::norm(sensor(p, 20).translation() - sensor(t, 20).translation() - cv::Vec3d(-0.00015, 0, 0)), 1e-12);
        EXPECT_LT(cv::norm(sensor(p, 21).translation() - sensor(t, 21).translation() - cv::Vec3d(0.00015, 0, 0)), 1e-12);
        EXPECT_EQ(sensor(p, 20).rotation(), sensor(t, 20).rotation());
        // Camera 20 (at +x) moves out along its x axis, camera 21 the other way: the baseline grows by about d.
        const double grown = cv::norm(sensor(p, 20).center() - sensor(p, 21).center()) -
                             cv::norm(sensor(t, 20).center() - sensor(t, 21).center());
        EXPECT_NEAR(grown, 0.0003, 0.00001);
    }
    {
        const VgCaptureCalibration p = perturbCalibration(t, {parsePerturbation("projectorPose=0,0,0,0.001,0.002")});
        // The shift acts in the projector's own frame (its axes are the device's here).
        EXPECT_LT(cv::norm(sensor(p, 31).center() - sensor(t, 31).center() - cv::Vec3d(0.001, 0.002, 0)), 1e-12);
    }
    {
        const VgCaptureCalibration p = perturbCalibration(t, {parsePerturbation("rotation:20=0,0,0.01")});
        EXPECT_NEAR(angle(axis(p, 20, 0), axis(t, 20, 0)), 0.01, 1e-9);
        EXPECT_NEAR(angle(axis(p, 20, 2), axis(t, 20, 2)), 0.0, 1e-9); // a roll about the optical axis
    }
    {
        const VgCaptureCalibration p = perturbCalibration(
            t, {parsePerturbation("focalScale:10=0.99"), parsePerturbation("principalPoint:10=-6,4"),
                parsePerturbation("distortion:10=0.1"), parsePerturbation("shift:10=0.001,0,0")});
        for (int channel : {10, 11}) {
            EXPECT_DOUBLE_EQ(sensor(p, channel).cameraMatrix()(0, 0), 0.99 * sensor(t, channel).cameraMatrix()(0, 0));
            EXPECT_DOUBLE_EQ(sensor(p, channel).cameraMatrix()(1, 2), sensor(t, channel).cameraMatrix()(1, 2) + 4);
            EXPECT_DOUBLE_EQ(sensor(p, channel).distortion()[0], sensor(t, channel).distortion()[0] + 0.1);
            EXPECT_LT(cv::norm(sensor(p, channel).center() - cv::Vec3d(0.001, 0, 0)), 1e-12);
        }
        EXPECT_EQ(sensor(p, 20).cameraMatrix(), sensor(t, 20).cameraMatrix());
    }
}

// The pattern perturbations: the true beam table is the device's with the
// named pattern state applied about the central beam (DotPattern.h).
TEST(RigPerturbation, PatternPerturbationsAreUndoneByTheirPatternState)
{
    const VgCaptureCalibration& t = truthCalibration();
    const VgCaptureCalibration p = perturbCalibration(t, {parsePerturbation("wavelengthScale=1.002"), parsePerturbation("patternShift=0.5,-0.3"),
                                                          parsePerturbation("patternRotation=0.001")});
    const Vek_1_1::String key(L"laser_beams");
    const cv::Mat truth = t.getCustomMatrix(key), device = p.getCustomMatrix(key);
    ASSERT_EQ(device.size(), truth.size());
    const int centre = (device.rows - 1) / 2;
    std::vector<int> row{centre}; // the device's table, its central beam first
    for (int k = 0; k < device.rows; ++k)
        if (k != centre)
            row.push_back(k);
    DotPattern d;
    d.beams.create(device.rows, 3, CV_64F);
    for (int r = 0; r < device.rows; ++r)
        for (int c = 0; c < 3; ++c)
            d.beams.at<double>(r, c) = device.at<double>(row[static_cast<std::size_t>(r)], c);
    PatternState state;
    state.scale = 1.002;
    state.shift = {0.5, -0.3};
    state.rotation = 0.001;
    const std::vector<cv::Point2d> projected = d.effectiveCoordinates(state);
    double worst = 0, moved = 0;
    for (int r = 0; r < device.rows; ++r) {
        const int k = row[static_cast<std::size_t>(r)];
        const cv::Point2d tk(truth.at<double>(k, 1), truth.at<double>(k, 2));
        worst = std::max(worst, cv::norm(projected[static_cast<std::size_t>(r)] - tk));
        moved = std::max(moved, cv::norm(cv::Point2d(device.at<double>(k, 1), device.at<double>(k, 2)) - tk));
        EXPECT_EQ(device.at<double>(k, 0), truth.at<double>(k, 0));
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_GT(moved, 1.0);
}

TEST(RigPerturbation, TextFormRoundTripsAndBadTextIsRefused)
{
    for (const char* text : {"ySymmRotation=0.002", "rotation:20=0.001,-0.002,0.5", "patternShift=0.5,-0.3", "focalScale:21=0.99,1.01"}) {
        const Perturbation p = parsePerturbation(text);
        EXPECT_EQ(perturbationText(p), text);
    }
    for (const char* bad : {"", "ySymmRotation", "=1", "fooRotation=1", "ySymmRotation=1,2", "ySymmRotation:20=0.1",
                            "rotation=0,0,0", "rotation:x=0,0,0", "rotation:20=0,0", "focalScale:20=0", "wavelengthScale=nan",
                            "wavelengthScale=3", "patternShift=1,", "distortion:20=1,2,3,4,5,6"})
        EXPECT_THROW(parsePerturbation(bad), std::invalid_argument) << bad;
    // A channel the calibration lacks.
    EXPECT_THROW(perturbCalibration(truthCalibration(), {{"shift", 12, {0, 0, 0}}}), std::invalid_argument);
    EXPECT_THROW(perturbationPreset("nominal"), std::invalid_argument);
    for (const char* set : {"infield", "infieldSmall", "factoryStart"})
        EXPECT_NO_THROW(perturbCalibration(truthCalibration(), perturbationPreset(set))) << set;
}

// The calibration file the scanner holds reads back as written.
TEST(RigPerturbation, PerturbedCalibrationSurvivesItsFile)
{
    scratch_test::ScratchFolder scratch("simcal-rig");
    const VgCaptureCalibration p = perturbCalibration(truthCalibration(), perturbationPreset("infield"));
    const Vek_1_1::String path((scratch.path() / "ORVANDINE_02123456.xml").wstring());
    ASSERT_TRUE(p.saveFile(path));
    VgCaptureCalibration back;
    ASSERT_TRUE(back.loadFile(path));
    for (int channel : {10, 20, 21, 31}) {
        EXPECT_LT(cv::norm(sensor(back, channel).rotation() - sensor(p, channel).rotation()), 1e-12) << channel;
        EXPECT_LT(cv::norm(sensor(back, channel).translation() - sensor(p, channel).translation()), 1e-12) << channel;
    }
    const Vek_1_1::String key(L"laser_beams");
    EXPECT_EQ(cv::norm(back.getCustomMatrix(key), p.getCustomMatrix(key), cv::NORM_INF), 0.0);
}

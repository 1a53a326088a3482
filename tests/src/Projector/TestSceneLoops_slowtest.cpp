// The device test loops on the test scene (a wall at z = 0.6 and two 7 cm
// spheres at (+-0.15, 0, 0.55) before a fixed scanner): the test loop on a
// replayed capture of it, the sphere search and beam-window plane on the
// points the scanner triangulates there, and the double-mode loop on the
// live simulated scanner with its table and drift lines. Scored against the
// scene's truth, which no loop reads.
#include <gtest/gtest.h>

#include "tests/src/Projector/SetupLoopsFixture.h"

#include "sim/calibration/Captures.h"
#include "sim/calibration/RigTruth.h"
#include "sim/world/Scene.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupFits.h"
#include "src/Projector/SetupLoops.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace setup_test;
namespace fs = std::filesystem;

namespace {

// The scene's truth in the device frame (the colour camera's).
struct SceneTruth {
    cv::Vec3d sphere[2];
    double wall = 0.0;     // the wall's distance from the device origin
    cv::Vec3d wallNormal; // towards the wall
    explicit SceneTruth(const sim::ScannerRig& rig, double sphereZ = 0.55)
    {
        const sim::Pose rigToColour = rig.colourToRig().inverse();
        sphere[0] = rigToColour.apply({0.15, 0, sphereZ});
        sphere[1] = rigToColour.apply({-0.15, 0, sphereZ});
        wallNormal = rigToColour.R * cv::Vec3d(0, 0, 1);
        wall = 0.6 - cv::Vec3d(0, 0, 1).dot(rig.colourToRig().t);
    }
};

// " plane time %f dist %f rms %f": (dist, rms) of every measured frame.
std::vector<std::pair<double, double>> planeLines()
{
    std::vector<std::pair<double, double>> out;
    for (const auto& l : logLines(" plane time ")) {
        double t = 0, d = 0, r = 0;
        const auto at = l.find(" plane time ");
        if (std::sscanf(l.c_str() + at, " plane time %lf dist %lf rms %lf", &t, &d, &r) == 3)
            out.emplace_back(d, r);
    }
    return out;
}

class TestSceneLoops : public SetupLoopsFixture {
protected:
    sim::CaptureFiles capture()
    {
        sim::TestScenePlan plan;
        plan.frames = 6;
        plan.doubleModeFirst = 4;
        plan.doubleModeLast = 5;
        return sim::writeTestSceneCapture(plan, fs::path(folder) / "capture");
    }
    // The live scanner, fixed before the scene.
    void plugSceneScanner();
    // The double-mode loop's "log.csv" under the data folder (empty when none).
    fs::path doubleModeTable() const
    {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(folder) / "data"))
            if (e.path().filename() == "log.csv")
                return e.path();
        return {};
    }
    TestDevice& replay(const sim::CaptureFiles& files)
    {
        VgCaptureDevice::setCalibrationFolder(String(files.folder.string().c_str()));
        TestDevice& dev = laserdotDevice();
        EXPECT_TRUE(dev.open(String(files.recording.string().c_str()), String(L""), options));
        return dev;
    }
};

// A fixed scanner at the world's origin.
struct Still final : KyrSim::Trajectory {
    KyrSim::ScannerPose pose(double) const override { return {}; }
};

void TestSceneLoops::plugSceneScanner()
{
    sim::Scene scene;
    scene.addPlane({0, 0, 0.6}, {0, 0, -1}, 0.8);
    scene.addSphere({-0.15, 0, 0.55}, 0.07, 0.7);
    scene.addSphere({0.15, 0, 0.55}, 0.07, 0.7);
    scanner = KyrSim::plugWorldScanner(sim::makeScannerRig(), sim::makeDotPattern(), scene, clock,
                                       std::make_shared<Still>(), 0.0);
}

} // namespace

// The test loop replays the capture to its end (7): every frame measured,
// the plane of the beam window between the spheres (x within +-120 px of the
// pattern's centre) at the wall's distance with an RMS of the triangulation's
// noise. (The default window, +-300 px, takes in about a third of the
// spheres' points, more than the two rejection passes can remove.)
TEST_F(TestSceneLoops, TestLoopReplaysTheSceneToItsEnd)
{
    const sim::CaptureFiles files = capture();
    TestDevice& dev = replay(files);
    setOptionByName<int>(*options, String(L"PlaneFitWidth"), 120);
    EXPECT_EQ(calibrate(dev, 999), 7);
    EXPECT_EQ(logLines(" Starting test loop").size(), 1u);
    EXPECT_EQ(logLines(" ERROR grab failed").size(), 1u);
    const auto planes = planeLines();
    EXPECT_EQ(planes.size(), 6u);
    EXPECT_EQ(logLines(" RMS mean: ").size(), planes.size());
    const SceneTruth truth(sim::makeRigTruth().rig);
    for (const auto& [dist, rms] : planes) {
        EXPECT_NEAR(std::abs(dist), truth.wall, 0.001);
        EXPECT_LT(rms, 0.0005);
        std::printf("plane dist %.6f (truth %.6f) rms %.6f\n", std::abs(dist), truth.wall, rms);
    }
}

// The sphere search on the triangulated points of replayed frames: the two
// spheres, radius 0.07 within 1 mm, centres within 1 mm of the truth.
TEST_F(TestSceneLoops, SphereSearchFindsBothSpheresInTheScannersPoints)
{
    const sim::CaptureFiles files = capture();
    TestDevice& dev = replay(files);
    Reconstructor_laserdots_3D* r = ProjectorDeviceAccess::reconstructor(dev);
    ASSERT_NE(r, nullptr);
    VgCaptureCalibration calibration;
    dev.getCalibration(calibration);
    Kyr::Projector::prepareTestLoopReconstructor(*r, calibration, false);
    const SceneTruth truth(sim::makeRigTruth().rig);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(dev.grab(true));
        cv::Mat ir0, ir1;
        ASSERT_TRUE(dev.retrieve(ir0, VgCaptureDevice::IrRight));
        ASSERT_TRUE(dev.retrieve(ir1, VgCaptureDevice::IrLeft));
        std::vector<cv::Point2f> d0, d1;
        ASSERT_TRUE(VgOrvandine::findDots(ir0, ir1, d0, d1, true, nullptr, nullptr, options.get()));
        std::vector<cv::Point3f> points;
        std::vector<std::int32_t> flags;
        ASSERT_GT(r->triangulatePoints(d0, d1, points, flags, false), 1000);
        std::vector<cv::Vec4f> spheres;
        std::vector<int> queries;
        ASSERT_EQ(Kyr::Projector::findSpheres(points, spheres, queries), 2) << "frame " << frame;
        const double z = 0.55 + 0.0005 * frame / 5.0;
        const SceneTruth now(sim::makeRigTruth().rig, z);
        for (const auto& s : spheres) {
            const cv::Vec3d c(s[0], s[1], s[2]);
            const double e = std::min(cv::norm(c - now.sphere[0]), cv::norm(c - now.sphere[1]));
            EXPECT_NEAR(s[3], 0.07, 0.001);
            EXPECT_LT(e, 0.001);
            std::printf("frame %d sphere r %.6f centre error %.6f, %zu query points of %zu\n", frame, s[3], e,
                        queries.size(), points.size());
        }
    }
}

// The double-mode loop on the live scanner before the scene, sweep off: no
// warning, the table written row by row with decimal commas, the drift lines
// from the tenth frame with two spheres on, ratios 1 there.
TEST_F(TestSceneLoops, DoubleModeLoopWritesItsTableAndDriftLines)
{
    plugSceneScanner();
    setOptionByName<bool>(*options, String(L"ScanForDoubleModes"), true);
    setOptionByName<int>(*options, String(L"PlaneFitWidth"), 120);
    setOptionByName<bool>(*options, String(L"AutoPowerIncrease"), false);
    const int frames = 14;
    TestDevice* device = nullptr;
    TestDevice& dev = openLive([&](int captures) {
        if (captures >= 3 * frames || logLines("DoubleMode precision: Plane:").size() >= frames)
            device->stop(true);
    });
    device = &dev;
    EXPECT_EQ(calibrate(dev, 999), 2);
    EXPECT_EQ(boxes.count("WARNING"), 0);
    EXPECT_EQ(boxes.count("double mode was detected"), 1);

    const fs::path table = doubleModeTable();
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.parent_path().filename().string().rfind("SN", 0), 0u);
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    int rows = 0;
    while (std::getline(in, line)) {
        ++rows;
        EXPECT_EQ(line.find('.'), std::string::npos) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 12) << line;
        if (rows == 1)
            std::printf("first row: %s\n", line.c_str());
    }
    const auto precision = logLines("DoubleMode precision: Plane:");
    EXPECT_EQ(static_cast<std::size_t>(rows), precision.size());
    EXPECT_GE(rows, 10);
    // Frames with exactly two spheres count; the drift lines start at the tenth of them.
    const std::size_t pairs = logLines(" spheres found: 2").size();
    for (const auto& l : logLines(" spheres found: "))
        std::printf("%s\n", l.c_str());
    ASSERT_GE(pairs, 10u);
    const auto drift = logLines("Sph0_Sph1 scale");
    ASSERT_EQ(drift.size(), pairs - 9);
    EXPECT_NE(drift.front().find("scale 1.000000 sph0 1.000000 sph1 1.000000 plSph0 1.000000 plSph1 1.000000 "
                                 "plDistSmooth 1.000000"),
              std::string::npos)
        << drift.front();
    EXPECT_EQ(logLines("SpherePosXZ change").size(), drift.size());
    std::printf("%s\n%s\n", drift.front().c_str(), logLines("SpherePosXZ change").front().c_str());
}

namespace {

// One row of "log.csv": the columns split at ';', decimal commas read as points.
std::vector<double> tableRow(std::string line)
{
    std::replace(line.begin(), line.end(), ',', '.');
    std::vector<double> out;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ';');)
        out.push_back(std::stod(cell));
    return out;
}

} // namespace

// The live scanner's laser in its double mode while its power lies in 60..70
// (the simulator's truth, which the loop does not read): the sweep from 80
// (down to 60, up to 90, one step per frame at one frame per second) stays in
// that range for 21 frames (70 ... 60 ... 70). The device's variable infrared
// exposure runs a cycle of six frames (0.1 to 9.5 ms); a 0.1 ms frame shows
// too few dots for the detector and ends its run of positive scans, and it
// reports from the third positive scan in a row on, so it reports some frames
// of both passes, never a frame outside the range. A reported frame carries
// its image "DoubleMode LsrPwr<P>.jpg" and the detector's power change.
TEST_F(TestSceneLoops, DoubleModeFramesAreDetectedAndSavedByPower)
{
    plugSceneScanner();
    scanner->laserPower().setInitial(80, 80);
    scanner->laserLimits().setInitial(40, 200);
    scanner->faults().doubleModePower = {60, 70};
    setOptionByName<bool>(*options, String(L"ScanForDoubleModes"), true);
    setOptionByName<bool>(*options, String(L"AutoPowerIncrease"), true);
    setOptionByName<int>(*options, String(L"AutoPowerIncreaseDelaySec"), 0);
    setOptionByName<double>(*options, String(L"TestLoopFPS"), 1.0);
    setOptionByName<int>(*options, String(L"PlaneFitWidth"), 120);
    boxes.answers = {Tam::MessageBoxAnswer::Yes};
    TestDevice& dev = openLive();
    EXPECT_EQ(calibrate(dev, 999), 2); // the sweep's end
    EXPECT_EQ(boxes.count("Double mode was detected! Look for log files in folder "), 1);

    const fs::path table = doubleModeTable();
    ASSERT_FALSE(table.empty());
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    std::set<int> reported, inRange;
    int rows = 0, detections = 0;
    bool down = false, up = false; // reported on the way down (rows 1 to 21: 80 ... 60), on the way up
    while (std::getline(in, line)) {
        const std::vector<double> row = tableRow(line);
        ASSERT_EQ(row.size(), 13u) << line;
        ++rows;
        const int power = static_cast<int>(row[3]);
        const bool doubleMode = row[7] == 1.0;
        if (power >= 60 && power <= 70)
            inRange.insert(power);
        std::printf("power %3d doubleMode %d probability %.4f powerChanged %d points %d\n", power, doubleMode ? 1 : 0,
                    row[8], static_cast<int>(row[11]), static_cast<int>(row[6]));
        if (power < 60 || power > 70) {
            // Neither this detector nor the device's own one on its grab path reports a normal frame.
            EXPECT_EQ(row[7], 0.0) << line;
            EXPECT_EQ(row[11], 0.0) << line;
        }
        if (!doubleMode)
            continue;
        ++detections;
        reported.insert(power);
        (rows <= 21 ? down : up) = true;
        EXPECT_GT(row[8], 0.02) << line; // the detector's own threshold
        EXPECT_EQ(row[11], 1.0) << line; // it stepped the power, the loop set it back
    }
    EXPECT_EQ(rows, 51); // 80, 79 ... 60 ... 90: every frame measured, double mode or not
    EXPECT_EQ(inRange.size(), 11u);
    EXPECT_TRUE(down);
    EXPECT_TRUE(up);
    std::set<int> images;
    for (const auto& e : fs::directory_iterator(table.parent_path())) {
        int power = -1;
        if (std::sscanf(e.path().filename().string().c_str(), "DoubleMode LsrPwr%d.jpg", &power) == 1) {
            images.insert(power);
            EXPECT_EQ(cv::imread(e.path().string(), cv::IMREAD_GRAYSCALE).size(), cv::Size(1280, 1024));
        }
    }
    EXPECT_EQ(images, reported);
    EXPECT_EQ(logLines("double mode image filename: ").size(), static_cast<std::size_t>(detections));
    for (const auto& l : logLines("double mode image filename: "))
        std::printf("%s\n", l.c_str());
}

namespace {

// Where the zero-order dot lies in camera `channel` of the true calibration:
// ideal pinhole pixels relative to the principal point, scaled by the mean
// focal length (the loop's units).
cv::Point2d trueZeroOrder(const VgCaptureCalibration& truth, int channel, const cv::Vec3d& device)
{
    const auto sensor = truth.calibration(channel);
    std::vector<cv::Point3d> in{{device[0], device[1], device[2]}};
    std::vector<cv::Point2d> out;
    sensor->projectPoints(in, out, false, false);
    cv::Mat K, D;
    sensor->getBestFitCVModel(K, D);
    K.convertTo(K, CV_64F);
    const double fx = K.at<double>(0, 0), fy = K.at<double>(1, 1), f = (fx + fy) / 2;
    return {(out[0].x - K.at<double>(0, 2)) / fx * f, (out[0].y - K.at<double>(1, 2)) / fy * f};
}

} // namespace

// The dot-movement loop, reached as the user does ("DevTestLoop"
// "DotMovement", calibration type 999), on a replay of the wall whose
// projected pattern moves by known amounts while the scanner's calibration
// stays: the zero-order position it logs moves with the central beam's dot
// of the truth, in both cameras, within 0.01 px. The budget: some 430 pairs
// of dots with a detection noise of a few hundredths of a pixel give a mean
// good to about 0.002 px; the pairs that the shift brings into or out of the
// near-centre disc, and the wall's perspective that moves a pair's midpoint
// slightly otherwise than its centre, add as much again. The pattern drifts
// by at most a quarter of a projector pixel a frame, to 1.1 px in the
// cameras: the reconstructor's per-frame pattern compensation follows such a
// drift, while a jump of half a pixel or more loses its beam assignments
// (some 200 points with wrong beams or none: the zero-order line then means
// nothing).
TEST_F(TestSceneLoops, DotMovementLoopFollowsAShiftedPattern)
{
    sim::TestScenePlan plan;
    plan.doubleModeFirst = 1;
    plan.doubleModeLast = 0; // none
    plan.patternShift = {{0, 0}, {0, 0}, {0.25, 0}, {0.5, 0}, {0.75, 0}, {1, -0.25}, {0.75, -0.5}, {0.5, -0.5}};
    plan.frames = static_cast<int>(plan.patternShift.size());
    plan.spheres = false;
    const sim::CaptureFiles files = sim::writeTestSceneCapture(plan, fs::path(folder) / "capture");
    TestDevice& dev = replay(files);
    setOptionByName<String>(*options, String(L"DevTestLoop"), String(L"DotMovement"));
    EXPECT_EQ(calibrate(dev, 999), 7);
    EXPECT_EQ(logLines(" Starting test loop").size(), 1u);
    EXPECT_EQ(logLines(" ERROR grab failed").size(), 1u);
    EXPECT_EQ(logLines(" RMS mean: ").size(), 0u) << "the dot-movement loop keeps no RMS history";
    EXPECT_EQ(logLines(" grabbed fr ").size(), plan.patternShift.size());

    std::vector<cv::Vec4d> measured;
    for (const auto& l : logLines("zero order pos time: ")) {
        double t = 0;
        cv::Vec4d p;
        ASSERT_EQ(std::sscanf(l.c_str() + l.find("zero order pos time: "),
                              "zero order pos time: %lf  ir0xy: %lf %lf ir1xy: %lf %lf", &t, &p[0], &p[1], &p[2], &p[3]),
                  5)
            << l;
        measured.push_back(p);
    }
    ASSERT_EQ(measured.size(), plan.patternShift.size());

    VgCaptureCalibration truthCalibration;
    ASSERT_TRUE(truthCalibration.loadFile(String(files.trueCalibration.string().c_str())));
    const sim::RigTruth rig = sim::makeRigTruth(plan.settings.rig);
    const sim::CaptureTruth truth = sim::readCaptureTruth(files.truth.string());
    ASSERT_EQ(truth.frames.size(), measured.size());
    std::vector<cv::Vec4d> expected;
    for (const sim::FrameTruth& f : truth.frames) {
        const auto centre = std::find_if(f.dots.begin(), f.dots.end(),
                                         [&](const sim::DotPairTruth& d) { return d.beam == rig.doe.centre(); });
        ASSERT_NE(centre, f.dots.end());
        const cv::Vec3d x = rig.rigToDevice().apply(f.worldToRig.apply(
            cv::Vec3d(centre->world.x, centre->world.y, centre->world.z)));
        const cv::Point2d a = trueZeroOrder(truthCalibration, VgCaptureCalibration::kIr0, x);
        const cv::Point2d b = trueZeroOrder(truthCalibration, VgCaptureCalibration::kIr1, x);
        expected.emplace_back(a.x, a.y, b.x, b.y);
    }
    std::printf("shift (proj px) | IR0 moved: true, measured | IR1 moved: true, measured (px)\n");
    for (std::size_t k = 0; k < measured.size(); ++k) {
        const cv::Vec4d m = measured[k] - measured[0], e = expected[k] - expected[0];
        std::printf("%5.2f %5.2f | %7.3f %7.3f  %7.3f %7.3f | %7.3f %7.3f  %7.3f %7.3f\n", plan.patternShift[k][0],
                    plan.patternShift[k][1], e[0], e[1], m[0], m[1], e[2], e[3], m[2], m[3]);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[c], e[c], 0.01) << "frame " << k << " coordinate " << c;
    }
}

// On the live scanner the dot-movement loop runs until the user stops it (2),
// every frame with its rate, grab trace and zero-order line; "ShowDots" 0
// changes no log line.
TEST_F(TestSceneLoops, DotMovementLoopRunsLiveUntilStopped)
{
    plugSceneScanner();
    setOptionByName<String>(*options, String(L"DevTestLoop"), String(L"DotMovement"));
    setOptionByName<int>(*options, String(L"ShowDots"), 0);
    const std::size_t frames = 4;
    TestDevice* device = nullptr;
    TestDevice& dev = openLive([&](int captures) {
        if (captures >= 3 * static_cast<int>(frames) || logLines("zero order pos time: ").size() >= frames)
            device->stop(true);
    });
    device = &dev;
    EXPECT_EQ(calibrate(dev, 999), 2);
    const std::size_t measured = logLines("zero order pos time: ").size();
    EXPECT_GE(measured, frames);
    EXPECT_EQ(logLines(" fps: ").size(), logLines(" grabbed fr ").size());
    EXPECT_GE(logLines(" grabbed fr ").size(), measured);
    EXPECT_EQ(logLines(" plane time ").size(), measured);
    EXPECT_EQ(logLines(" ERROR grab failed").size(), 0u);
}

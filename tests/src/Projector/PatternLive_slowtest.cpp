// The projector pattern calibration live on the simulated scanner before
// the projector board (ProjectorBoardLive.h), through the scanner's
// calibrate dispatch (type 1): frames are grabbed from the three cameras,
// the board found in the colour image, the infrared exposure set from its
// distance, the dots on it paired, triangulated and fed to the step
// machine; a stop while live ends the run unfinished.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "sim/calibration/ProjectorBoardLive.h"
#include "sim/scanner/SimUsb.h"
#include "tests/src/Projector/PatternRunFixture.h"

using namespace pattern_test;

namespace {

// Counts the frames whose points reached step 1 and asks for a stop once
// `frames` did (on the run's own thread, from its log).
struct StopAfterFedFrames {
    VgOrvandine& device;
    int frames;
    int fed = 0, fedPoints = 0;
    StopAfterFedFrames(VgOrvandine& device, int frames) : device(device), frames(frames)
    {
        Tam::Models::setLogHook([this](const Tam::LogLine& line) {
            int points = 0, step = 0;
            if (std::sscanf(line.text.stringAnsi().c_str(), " add %d points to step %d", &points, &step) == 2 &&
                step == 1 && points > 0) {
                fedPoints += points;
                if (++fed == this->frames)
                    this->device.stop(true);
            }
        });
    }
    ~StopAfterFedFrames() { Tam::Models::setLogHook({}); }
    StopAfterFedFrames(const StopAfterFedFrames&) = delete;
    StopAfterFedFrames& operator=(const StopAfterFedFrames&) = delete;
};

} // namespace

// The scanner holds a perturbed projector; it passes through the reduced
// plan's depth sweep (0.35 m to 1.25 m) one view per frame. Ten frames feed
// points to step 1, then the stop request ends the run: unfinished (2), the
// scanner's calibration file and beams as they were, the host log restored.
// The infrared exposure the run leaves is (board distance)^2 times
// "ProjCalIrExposureAt1m" of one of the frames it measured: the board plane
// it found live lies within 3 % of a true view's distance.
TEST(PatternLive, LiveRunFindsTheBoardFeedsStepOneAndAStopEndsItUnfinished)
{
    scratch_test::ScratchFolder scratch("pattern-live");
    sim::ProjectorPlan plan;
    plan.settings.perturbations = projectorStart();
    // The board and DOE files of the same plan (no images needed).
    sim::ProjectorPlan inputs = plan;
    inputs.settings.images = false;
    installInputs(sim::writeProjectorCapture(inputs, scratch / "inputs"));
    fs::create_directories(scratch / "cal");
    VgCaptureDevice::setCalibrationFolder(String((scratch / "cal").string()));
    const ScriptedBoxes boxes;
    const LogState before = LogState::now();

    const auto clock = std::make_shared<KyrSim::ManualClock>(1000.0);
    const auto scanner = sim::plugProjectorBoardScanner(plan, clock);
    VgOrvandine device;
    ASSERT_TRUE(device.open(300, String(L""), nullptr));
    ASSERT_TRUE(device.isLiveStream());
    reducedPatternOptions(*device.parameters(), 600);
    setAttrValue<double>(*device.parameters(), L"ProjCalIrExposureAt1m", 1.0);
    VgCaptureCalibration held;
    device.getCalibration(held);
    const fs::path deviceFile(device.getCaptureDeviceFile().stringAnsi());
    const auto written = fs::exists(deviceFile) ? fs::last_write_time(deviceFile) : fs::file_time_type{};

    int result = -1;
    {
        StopAfterFedFrames stop(device, 10);
        VgCaptureDevice::AttrContainerPtr input(new Tam::AttrContainer());
        setAttrValue<bool>(*input, L"Quiet", true);
        VgCaptureDevice::AttrContainerPtr output(new Tam::AttrContainer());
        result = device.calibrate(1, input, output);
        EXPECT_EQ(stop.fed, 10);
        std::printf("live run: %d frames fed %d points to step 1 (%zu frames grabbed)\n", stop.fed, stop.fedPoints,
                    scanner->captureLog().size());
        EXPECT_GT(stop.fedPoints, 10 * 50) << "dozens of dots on the board per frame";
    }
    EXPECT_EQ(result, 2);
    EXPECT_EQ(LogState::now(), before);
    VgCaptureCalibration after;
    device.getCalibration(after);
    EXPECT_EQ(cv::norm(after.getCustomMatrix(String(L"laser_beams")), held.getCustomMatrix(String(L"laser_beams")),
                       cv::NORM_INF),
              0.0);
    if (fs::exists(deviceFile)) {
        EXPECT_EQ(fs::last_write_time(deviceFile), written);
    }

    const KyrSim::SimCamera* ir = scanner->rigCamera(KyrSim::kRightIr);
    ASSERT_NE(ir, nullptr);
    const std::vector<sim::ProjectorView> views = sim::projectorViews(plan);
    double closest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < views.size() && k < scanner->captureLog().size(); ++k)
        closest = std::min(closest, std::abs(ir->exposureMs / (views[k].distance * views[k].distance) - 1.0));
    std::printf("infrared exposure %.3f ms: %.2f %% off the nearest view's distance squared\n", ir->exposureMs,
                closest * 100.0);
    EXPECT_LT(closest, 0.03);
    KyrSim::SimUsb::instance().unplugAll();
    VgCaptureDevice::setCalibrationFolder(String(L""));
}

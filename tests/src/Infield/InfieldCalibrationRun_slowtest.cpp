// The in-field calibration end to end on the simulated in-field capture,
// played back through the scanner's calibrate entry: with the true
// calibration on the scanner the run verifies it and changes nothing; with
// the simulator's drift (symmetric y rotation 2 mrad, relative x translation
// 0.3 mm, pattern scale 1.002 and shift (0.5, -0.3) px) it runs the whole
// cascade and saves the result, which is scored against the simulator's
// truth, and a scan of the flat board through the scanner's own sparse
// channel is measured against the true board plane before and after. A
// scanner whose calibration loses the capture's dots is never verified.
//
// Tolerances: the aims of the in-field calibration (y correction within 10 %
// of the drift, x translation within 0.1 mm, final mean distance to the board
// below 0.2 mm, the scan at least 5x flatter). The correction undoes the
// drift, so it is scored against minus the injected values.
#include "tests/support/InfieldRunFixture.h"
#include "tests/support/PluginFixture.h"

#include "src/Base/ServiceSlot.h"
#include "src/Calibration/VgCalibration.h"
#include "src/Infield/InFieldCalibrationReliability.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/RigTruth.h"
#include "tests/src/Calibration/ReadableReport.h"

#include "TamLib/ArrayContainer.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <future>
#include <sstream>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace infield_test;

constexpr int kTargets = 10;
constexpr double kDriftY = 0.002, kDriftX = 0.0003;

// The suite's captures (some hundred megabytes with images) live in one
// folder that goes when the suite ends.
const fs::path& captureRoot()
{
    static const fs::path root = fs::path(::testing::TempDir()) / ("infield_run_" + std::to_string(::getpid()));
    return root;
}
class RemoveCaptures : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(captureRoot(), ec);
    }
};
::testing::Environment* const g_removeCaptures = ::testing::AddGlobalTestEnvironment(new RemoveCaptures);

enum class Kind { Drifted, True, ForCommand };

// The captures, written once for the suite: drifted, true, and a second
// drifted one for the command (a run saves into its capture's folder).
const sim::CaptureFiles& capture(Kind kind)
{
    const fs::path& root = captureRoot();
    static const std::vector<sim::CaptureFiles> all = [&root] {
        auto drift = std::async(std::launch::async, [&root] { return sim::writeInfieldCapture(runPlan(kTargets, true), root / "drifted"); });
        auto command = std::async(std::launch::async, [&root] { return sim::writeInfieldCapture(runPlan(kTargets, true), root / "command"); });
        const sim::CaptureFiles truth = sim::writeInfieldCapture(runPlan(kTargets, false), root / "true");
        return std::vector<sim::CaptureFiles>{drift.get(), truth, command.get()};
    }();
    return all[static_cast<std::size_t>(kind)];
}

constexpr int kShortTargets = 3;

const sim::CaptureFiles& shortTrueCapture()
{
    static const sim::CaptureFiles files = sim::writeInfieldCapture(runPlan(kShortTargets, false), captureRoot() / "short");
    return files;
}

class Plate final : public CalibrationPlateQuery {
public:
    std::optional<String> ask() const override { return answer; }
    std::optional<String> answer;
};

class InfieldRun : public InfieldRunFixture {
protected:
    static std::string fileText(const String& path)
    {
        std::ifstream in(fs::path(path.wstr()), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The mean distance to the board of the analysis filed under `label`.
    double meanDistance(const char* label) const
    {
        for (const auto& f : results->fields())
            if (f.name.stringAnsi() == label)
                if (const auto* a = dynamic_cast<InfieldCalibrationReliabilityAnalysis*>(f.container.get()))
                    return a->meanDistToPlane();
        ADD_FAILURE() << "no analysis " << label;
        return NAN;
    }

    // A scan of the board with `calibration` through the scanner's sparse
    // channel: per steady frame (one per target), the RMS distance of its
    // points over the board to the true board plane, averaged (metres).
    double scanFlatness(const sim::CaptureFiles& files, VgCaptureCalibration calibration)
    {
        const sim::CaptureTruth truth = sim::readCaptureTruth(files.truth.string());
        const sim::RigTruth rig = sim::makeRigTruth(runPlan(kTargets, true).settings.rig);
        const sim::Pose rigToDevice = rig.rigToDevice();
        setOptionByName<double>(*options, String(L"ForceOrvandineMinDist"), 0.1);
        VgCaptureDevice::setCalibrationFolder(String(files.folder.c_str()));
        TestDevice& dev = laserdotDevice();
        EXPECT_TRUE(dev.open(String(files.recording.c_str()), String(L""), options));
        dev.setCalibration(calibration);
        double sum = 0.0;
        int frames = 0, lastTarget = -1;
        for (const sim::FrameTruth& ft : truth.frames) {
            if (!dev.grab(true)) break;
            if (ft.label != "steady" || static_cast<int>(ft.tag("target")) == lastTarget) continue;
            lastTarget = static_cast<int>(ft.tag("target"));
            cv::Mat colour, ir0, ir1, points;
            dev.retrieve(colour, VgCaptureDevice::Color);
            dev.retrieve(ir0, VgCaptureDevice::IrRight);
            dev.retrieve(ir1, VgCaptureDevice::IrLeft);
            if (colour.channels() == 1) cv::cvtColor(colour, colour, cv::COLOR_BayerBG2BGR_EA);
            const bool ok = dev.retrieveSparse3D(ir0, ir1, colour, points, nullptr, nullptr, nullptr);
            if (!ok || points.rows == 0) continue;
            // device -> rig -> world -> board
            const sim::Pose deviceToRig = rigToDevice.inverse();
            const sim::Pose worldToBoard = ft.boards.front().second.inverse();
            const sim::Pose rigToWorld = ft.worldToRig.inverse();
            const sim::BoardLayout board = sim::infieldBoard(1);
            double sq = 0.0;
            int n = 0;
            for (int i = 0; i < points.rows; ++i) {
                const cv::Vec3d d(points.at<float>(i, 2), points.at<float>(i, 3), points.at<float>(i, 4)); // pixel x, y, then x, y, z
                const cv::Vec3d b = worldToBoard.apply(rigToWorld.apply(deviceToRig.apply(d)));
                if (!board.outline.contains(cv::Point2d(b[0], b[1])) || std::abs(b[2]) > 0.02) continue;
                sq += b[2] * b[2];
                ++n;
            }
            if (n < 50) continue;
            sum += std::sqrt(sq / n);
            ++frames;
        }
        EXPECT_GE(frames, kTargets - 1);
        return frames ? sum / frames : NAN;
    }
};

} // namespace

TEST_F(InfieldRun, TrueCalibrationIsVerifiedWithoutCascade)
{
    const sim::CaptureFiles& files = capture(Kind::True);
    TestDevice& dev = replay(files, kTargets);
    VgCaptureCalibration before;
    dev.getCalibration(before);
    const std::string held = fileText(dev.getCaptureDeviceFile());
    const fs::path reports = reportsUnder(fs::path(folder) / "host");
    EXPECT_EQ(run(dev, runOptions(files)), 1);
    const std::string message = value<String>(L"CalibrationResultMessage").value_or(String(L"")).stringAnsi();
    std::printf("message: %s\n", message.c_str());
    EXPECT_EQ(message, "Orvandine '20123456' calibration successfully verified.");
    EXPECT_EQ(value<bool>(L"OptimizationSuccesful"), true);
    const std::vector<std::string> expected = {"Stats of original calibration with bright points.",
                                               "Stats for test of original calibration", "Options",
                                               "Stats at end of calibration.",
                                               // the report's pictures, added when its PDF is made
                                               "ReportPictures"};
    EXPECT_EQ(fieldNames(), expected) << "nothing of the cascade";
    EXPECT_FALSE(value<double>(L"yCorrection"));
    std::printf("mean distance to the board: %.4f mm\n", 1e3 * meanDistance("Stats for test of original calibration"));
    EXPECT_LT(std::abs(meanDistance("Stats for test of original calibration")), 0.2e-3);
    EXPECT_EQ(fileText(dev.getCaptureDeviceFile()), held) << "nothing saved";
    EXPECT_TRUE(boxes.empty()) << "no replacement question";
    VgCaptureCalibration after;
    dev.getCalibration(after);
    EXPECT_EQ(cv::norm(after.calibration(20)->translation() - before.calibration(20)->translation()), 0.0);

    // The report of the run in the reports folder of the projects location.
    const fs::path pdf(value<String>(L"PDFReportFileName").value_or(String(L"")).wstr());
    EXPECT_EQ(pdf.parent_path(), reports);
    EXPECT_TRUE(pdf.filename().string().ends_with("_ORVANDINE_20123456.pdf")) << pdf;
    ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf;
    EXPECT_EQ(report_test::pageSize(pdf), "595 x 842 pts (A4)");
    report_test::ReportExpectation readable;
    readable.verdictWord = "Successful";
    readable.titleLabels = {"Calibration of Orvandine device No.", "Date and time of calibration", "User"};
    readable.firstPage = {"On site calibration", "calibration successfully verified", "Planarity @1m (1-sigma)"};
    report_test::expectReadableReport(pdf, readable);
    EXPECT_GE(report_test::imageCount(pdf), 2) << "the planarity and the projector pictures";
}

TEST_F(InfieldRun, DriftedCalibrationRunsTheCascadeIsSavedAndRecoversTheDrift)
{
    const sim::CaptureFiles& files = capture(Kind::Drifted);
    TestDevice& dev = replay(files, kTargets);
    VgCaptureCalibration drifted, truth;
    dev.getCalibration(drifted);
    ASSERT_TRUE(truth.loadFile(String(files.trueCalibration.c_str())));
    ASSERT_EQ(run(dev, runOptions(files)), 1);
    std::printf("projector step: %d\n", value<bool>(L"Projector Optimization succesful.").value_or(false));

    // The cascade in order.
    const std::vector<std::string> expected = {
        "Stats of original calibration with bright points.",
        "Stats for test of original calibration",
        "Stats after brightOnly pts optimization",
        "brightOptimized",
        "Stats of all beams using bright beams result.",
        "optimizedAll",
        "Stats after all pts optimization",
        "Stats after x trans shift.",
        "transXResults",
        "Stats after y trans shift.",
        "transYResults",
        "optimizedTrans",
        "Stats of calibration after all camera recalibration with all points.",
        "Stats before proj optimization.",
        "projOptimized",
        "FinalTest_Stats",
        "Options",
        "Stats at end of calibration."};
    EXPECT_EQ(fieldNames(), expected);
    EXPECT_EQ(value<bool>(L"OptimizationSuccesful"), true);
    EXPECT_EQ(value<String>(L"CalibrationResultMessage").value_or(String(L"")).stringAnsi(),
              "Orvandine '20123456' successfully recalibrated.\nNew calibration will be applied.");
    VgCaptureCalibration saved;
    ASSERT_TRUE(saved.loadFile(dev.getCaptureDeviceFile())) << "saved to the cameras folder";
    EXPECT_GT(cv::norm(saved.calibration(20)->rotation() - drifted.calibration(20)->rotation()), 1e-3);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Calibration for ORVANDINE_20123456 already exists. Do you want to replace it ?");

    // The corrections against the drift.
    const double y = value<double>(L"yCorrection").value_or(NAN), x = value<double>(L"xTransCorrection").value_or(NAN);
    std::printf("y correction %.4f mrad (drift %.1f mrad), x translation %.4f mm (drift %.1f mm)\n", 1e3 * y, 1e3 * kDriftY,
                1e3 * x, 1e3 * kDriftX);
    EXPECT_NEAR(y, -kDriftY, 0.1 * kDriftY);
    EXPECT_NEAR(x, -kDriftX, 0.0001);
    const double before = meanDistance("Stats for test of original calibration");
    const double after = meanDistance("Stats at end of calibration.");
    std::printf("mean distance to the board: %.4f mm before, %.4f mm after\n", 1e3 * before, 1e3 * after);
    EXPECT_LT(std::abs(after), 0.2e-3);

    // The scanner now holds the corrected calibration; a scan of the board with each.
    VgCaptureCalibration corrected;
    dev.getCalibration(corrected);
    const double flatBefore = scanFlatness(files, drifted), flatAfter = scanFlatness(files, corrected);
    const double flatTruth = scanFlatness(files, truth);
    std::printf("scan: RMS distance to the true board plane %.4f mm drifted, %.4f mm corrected (%.4f mm with the truth)\n",
                1e3 * flatBefore, 1e3 * flatAfter, 1e3 * flatTruth);
    EXPECT_GT(flatBefore, 5.0 * flatAfter);
}


// The in-field calibration as a user starts it: the command
// "Kyr:CalibrateMode2" with the plug-in loaded asks for the calibration
// plate, opens the calibration recording of the start argument
// "CameraCalibrationFile" (the simulated in-field capture, its scanner
// holding the drifted calibration), runs the scanner's calibrate entry with
// type 2 on a thread of its own and shows the run's result message.
TEST(InfieldCalibrationCommand, CalibrateMode2RunsTheInfieldCalibrationOnTheRecording)
{
    const sim::CaptureFiles& files = capture(Kind::ForCommand);
    PluginTest::isolateSettings("infield-command");

    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    auto run = std::make_unique<PluginTest::PluginRun>(
        std::vector<std::wstring>{L"-CameraCalibrationFile=" + files.recording.wstring(), L"-ForceSyncIO"});
    const auto options = PluginServices::opts();
    ASSERT_TRUE(options);
    setOptionByName<bool>(*options, String(L"DonotShowCalibManualDialog"), true);
    VgCaptureDevice::setCalibrationFolder(String(files.folder.c_str()));
    std::mutex mutex;
    std::vector<std::string> boxes;
    Tam::setMessageBoxPresenter([&](const String& text, unsigned, bool decide) {
        std::lock_guard lock(mutex);
        boxes.push_back(text.stringAnsi());
        return decide ? Tam::MessageBoxAnswer::Yes : Tam::MessageBoxAnswer::Ok;
    });
    Plate plate;
    plate.answer = String((files.folder / "InfieldBoard.cpd").c_str());
    const CalibrationPlateQuery* previous = ServiceSlot<CalibrationPlateQuery>::get();
    ServiceSlot<CalibrationPlateQuery>::install(&plate);

    Tam::StateContext context;
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"Kyr:CalibrateMode2"), context), Tam::CommandResult::Done);
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    while (CalibrationRunGuard::held()) {
        queue.waitForWork(std::chrono::milliseconds(5));
        queue.processPending();
    }
    ServiceSlot<CalibrationPlateQuery>::install(previous);
    Tam::setMessageBoxPresenter({});
    run.reset();

    for (const auto& b : boxes) std::printf("message box: %s\n", b.c_str());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Orvandine '20123456' successfully recalibrated.\nNew calibration will be applied.");
}

// A capture whose frames lose their dots cannot judge the scanner's
// calibration: it is never "successfully verified", and it is replaced only
// by one that passes on its own. A short capture of the true rig (three
// distances); the scanner holds the truth or the truth with its projector
// (and a camera) changed.
TEST_F(InfieldRun, ACalibrationThatLosesTheCapturesDotsIsNeverReportedVerified)
{
    const sim::CaptureFiles& files = shortTrueCapture();
    enum class Outcome { Verified, Recalibrated, Failed };
    struct Row {
        const char* what;
        std::vector<std::string> move; // perturbations of the true calibration the scanner holds
        Outcome outcome;
    };
    // Projector centres 1.5 px off are inside the bright dots' matching
    // window (3 px) and far outside that of all dots (0.4 px): the capture
    // is made on the bright dots, but frames lose their dots when all are
    // triangulated again, and an analysis of nothing is within every limit.
    const std::vector<Row> rows = {
        {"the true calibration", {}, Outcome::Verified},
        {"projector centre 1.5 px off in x", {"principalPoint:31=1.5,0"}, Outcome::Recalibrated},
        {"projector centre 1.5 px off in y", {"principalPoint:31=0,-1.5"}, Outcome::Recalibrated},
        // With a focal length 1 % long besides, the cascade cannot bring the dots back.
        {"projector centre off and camera 20 focal length 1 % long", {"principalPoint:31=1.5,0", "focalScale:20=1.01"},
         Outcome::Failed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestDevice& dev = replay(files, kShortTargets);
        VgCaptureCalibration held;
        dev.getCalibration(held);
        std::vector<sim::Perturbation> move;
        for (const std::string& m : r.move) move.push_back(sim::parsePerturbation(m));
        held = sim::perturbCalibration(held, move);
        dev.setCalibration(held);
        setAttrValue<int>(*dev.parameters(), String(L"OnsiteCalNumSteps"), kShortTargets); // the family's plan came back with it
        const int unjudged = report_test::logged(L"the calibration cannot be verified: too few correspondences");
        ASSERT_EQ(run(dev, runOptions(files)), 1) << "the capture completes";
        const std::string message = value<String>(L"CalibrationResultMessage").value_or(String(L"")).stringAnsi();
        std::printf("%s: %s\n", r.what, message.c_str());
        VgCaptureCalibration now;
        dev.getCalibration(now);
        const bool replaced = cv::norm(now.calibration(31)->translation() - held.calibration(31)->translation()) > 0 ||
                              cv::norm(now.calibration(20)->translation() - held.calibration(20)->translation()) > 0;
        if (r.outcome == Outcome::Verified) {
            EXPECT_EQ(message, "Orvandine '20123456' calibration successfully verified.");
            EXPECT_FALSE(value<double>(L"yCorrection")) << "nothing of the cascade";
            EXPECT_FALSE(replaced);
            continue;
        }
        EXPECT_EQ(report_test::logged(L"the calibration cannot be verified: too few correspondences") - unjudged, 1)
            << "frames lost their dots";
        EXPECT_TRUE(value<double>(L"yCorrection")) << "the cascade ran";
        if (r.outcome == Outcome::Recalibrated) {
            EXPECT_EQ(message, "Orvandine '20123456' successfully recalibrated.\nNew calibration will be applied.");
            EXPECT_EQ(value<bool>(L"OptimizationSuccesful"), true);
            EXPECT_TRUE(replaced) << "the new calibration is the device's";
            // The in-field aim: the dots, with the new calibration, within 0.2 mm of the board the colour camera sees.
            EXPECT_LT(std::abs(meanDistance("Stats at end of calibration.")), 0.2e-3);
        } else {
            EXPECT_EQ(value<bool>(L"OptimizationSuccesful"), false);
            EXPECT_EQ(message.rfind("On site calibration failed.", 0), 0u) << message;
            EXPECT_NE(message.find("(the calibration could not be verified: too few correspondences: "), std::string::npos)
                << "the reason, shown to developers: " << message;
            EXPECT_FALSE(replaced) << "the device keeps its calibration";
        }
    }
}

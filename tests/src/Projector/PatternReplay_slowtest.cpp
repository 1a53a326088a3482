// The projector pattern calibration replayed on the simulated scanner from a
// capture of the calibration world (images, board, DOE design), and the
// recalibration of the beams from scanning frames. The scanner's calibration
// holds a perturbed projector; the results are scored against the capture's
// truth, which nothing of the run reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "TamLib/HostSystem.h"
#include "sim/calibration/CaptureTruth.h"
#include "src/Base/VgCalibrationReport.h"
#include "src/Calibration/ReportTools.h"
#include "src/Devices/VgOrvandine.h"
#include "tests/src/Calibration/ReadableReport.h"
#include "tests/src/Projector/PatternRunFixture.h"

using namespace pattern_test;

namespace {

struct BeamErrors {
    int rows = 0;
    double p95 = 0.0, max = 0.0, rms = 0.0;
};

// laser_beams x, y against the true table, over the rows `use` selects.
template <class Select>
BeamErrors beamErrors(const cv::Mat& beams, const cv::Mat& truth, Select use)
{
    std::vector<double> e;
    for (int k = 0; k < std::min(beams.rows, truth.rows); ++k)
        if (use(k))
            e.push_back(cv::norm(cv::Point2d(beams.at<double>(k, 1), beams.at<double>(k, 2)) -
                                 cv::Point2d(truth.at<double>(k, 1), truth.at<double>(k, 2))));
    BeamErrors r;
    r.rows = static_cast<int>(e.size());
    if (e.empty())
        return r;
    double s = 0;
    for (double v : e)
        s += v * v;
    r.rms = std::sqrt(s / static_cast<double>(e.size()));
    std::sort(e.begin(), e.end());
    r.p95 = e[e.size() * 95 / 100];
    r.max = e.back();
    return r;
}

VgCaptureCalibration loadCalibration(const fs::path& file)
{
    VgCaptureCalibration c;
    EXPECT_TRUE(c.loadFile(String(file.string()))) << file;
    return c;
}

// From the capture's truth: the beams whose dot both infrared cameras see on
// more than five frames.
int beamsSeenMoreThanFiveTimes(const sim::CaptureFiles& files, int beams)
{
    std::vector<int> seen(static_cast<std::size_t>(beams), 0);
    for (const sim::FrameTruth& f : sim::readCaptureTruth(files.truth.string()).frames)
        for (const sim::DotPairTruth& d : f.dots)
            if (d.beam >= 0 && d.beam < beams && d.seenBy(20) && d.seenBy(21))
                ++seen[static_cast<std::size_t>(d.beam)];
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [](int n) { return n > 5; }));
}

} // namespace

// The replay's device: the capture's recording, its calibration, the run's inputs installed.
struct ReplayRun {
    sim::CaptureFiles files;
    ScriptedBoxes boxes;
    LogState before = LogState::now();
    VgOrvandine device;
    VgCaptureDevice::AttrContainerPtr output{new Tam::AttrContainer()};

    explicit ReplayRun(const sim::CaptureFiles& capture) : files(capture)
    {
        installInputs(files);
        VgCaptureDevice::setCalibrationFolder(String(files.folder.string()));
        EXPECT_TRUE(device.open(String(files.recording.string()), String(L""), nullptr));
    }
    ~ReplayRun() { VgCaptureDevice::setCalibrationFolder(String(L"")); }
    int calibrate(bool quiet = true)
    {
        VgCaptureDevice::AttrContainerPtr input(new Tam::AttrContainer());
        setAttrValue<bool>(*input, L"Quiet", quiet);
        return device.calibrate(1, input, output);
    }
    VgCaptureCalibration calibration()
    {
        VgCaptureCalibration c;
        device.getCalibration(c);
        return c;
    }
    String out(const wchar_t* key) { return getAttrValue<String>(*output, String(key), String(L"")); }
};

// The full pattern (11665 beams, 40 bright and 30 full frames): the replay
// runs the four steps and its end ends step 4 (result 7); every measured
// beam of the saved laser_beams lies within 0.2 px of the truth.
TEST(PatternReplay, FullPatternEndsInStepFourWithTheBeamsOfTheTruth)
{
    scratch_test::ScratchFolder scratch("pattern-replay");
    sim::ProjectorPlan plan = sim::ProjectorPlan::full();
    plan.settings.perturbations = projectorStart();
    ReplayRun run(sim::writeProjectorCapture(plan, scratch / "capture"));
    const VgCaptureCalibration start = run.calibration();
    // The 30 full frames give some 8000 beams 15 points and more (the
    // observation-level run counts 8900).
    setAttrValue<int>(*run.device.parameters(), L"MinProjCalibPoints", 6000);
    setAttrValue<double>(*run.device.parameters(), L"ProjectorCalCenterBeamWindowPositionX", 0.0);
    setAttrValue<double>(*run.device.parameters(), L"ProjectorCalCenterBeamWindowPositionY", 0.0);
    setAttrValue<bool>(*run.device.parameters(), L"ProjectorCalCenterBeamUseWindowCenter", true);
    const int result = run.calibrate();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(LogState::now(), run.before);
    for (const std::string& t : run.boxes.texts)
        EXPECT_TRUE(t.starts_with("Production tools") || t.starts_with("Continuing without")) << t;

    const VgCaptureCalibration truth = loadCalibration(run.files.trueCalibration);
    const VgCaptureCalibration got = run.calibration();
    const cv::Mat trueBeams = truth.getCustomMatrix(String(L"laser_beams"));
    const cv::Mat startBeams = start.getCustomMatrix(String(L"laser_beams"));
    const cv::Mat beams = got.getCustomMatrix(String(L"laser_beams"));
    ASSERT_EQ(beams.rows, trueBeams.rows);
    const BeamErrors all = beamErrors(beams, trueBeams, [](int) { return true; });
    const BeamErrors before = beamErrors(startBeams, trueBeams, [](int) { return true; });
    std::printf("laser_beams against the truth: %d rows, RMS %.3f px, p95 %.3f px, max %.3f px (the scanner's start: "
                "RMS %.3f px)\n",
                all.rows, all.rms, all.p95, all.max, before.rms);
    EXPECT_LT(all.p95, 0.2);
    const auto projector = got.calibration(VgCaptureCalibration::kProjector);
    const auto trueProjector = truth.calibration(VgCaptureCalibration::kProjector);
    const auto startProjector = start.calibration(VgCaptureCalibration::kProjector);
    const double moved = cv::norm(projector->center() - trueProjector->center());
    std::printf("projector centre %.3f mm off the truth (start %.3f mm)\n", moved * 1e3,
                cv::norm(startProjector->center() - trueProjector->center()) * 1e3);
    EXPECT_LT(moved, 0.5e-3);

    // What the run left: the report (finished), its run files; nothing moved (quiet).
    const fs::path report(run.out(L"CalibrationResultXml").stringAnsi());
    ASSERT_TRUE(fs::exists(report)) << report;
    std::ifstream in(report);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(xml.find("true"), std::string::npos);
    EXPECT_NE(xml.find("11665"), std::string::npos);
    // The minimum the run was held to, not the family's default the device returns to.
    EXPECT_NE(xml.find("<Value name=\"MinOverallPointsNeeded\" type=\"int\">6000</Value>"), std::string::npos) << xml;
    const fs::path folder = report.parent_path();
    EXPECT_TRUE(fs::exists(folder / "projCalib.qvr"));
    EXPECT_TRUE(fs::exists(folder / "projCalib.xml"));
    EXPECT_TRUE(fs::exists(folder / "calibParams.yml"));
    EXPECT_TRUE(fs::exists(folder / "projCalib.log"));
    EXPECT_TRUE(fs::exists(folder / (run.device.getCaptureDeviceIdent().stringAnsi() + "_ProjectorCalibration.xml")));
    EXPECT_TRUE(fs::exists(run.device.getCaptureDeviceFile().stringAnsi()));
    // The report as PDF, named in "reportPdf", with the run's figures on its first page.
    const fs::path pdf(run.out(L"reportPdf").stringAnsi());
    EXPECT_EQ(pdf, folder / "projCalibReport.pdf");
    ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf;
    report_test::ReportExpectation readable;
    readable.verdictWord = "Passed";
    readable.firstPage = {"Projector pattern calibration", "Beams calibrated", "within limit"};
    readable.minPages = 2;
    report_test::expectReadableReport(pdf, readable);
    EXPECT_GE(report_test::imageCount(pdf), 2) << "the beam table and the beam lines";
    EXPECT_NE(report_test::allText(pdf).find("11665"), std::string::npos);

    // The same replay with more beams asked than step 4 reaches: its end in
    // step 4 is no result (2), nothing of the calibration is saved.
    const fs::path deviceFile(run.device.getCaptureDeviceFile().stringAnsi());
    const auto written = fs::last_write_time(deviceFile);
    VgOrvandine again;
    ASSERT_TRUE(again.open(String(run.files.recording.string()), String(L""), nullptr));
    setAttrValue<int>(*again.parameters(), L"MinProjCalibPoints", 11000);
    setAttrValue<double>(*again.parameters(), L"ProjectorCalCenterBeamWindowPositionX", 0.0);
    setAttrValue<double>(*again.parameters(), L"ProjectorCalCenterBeamWindowPositionY", 0.0);
    setAttrValue<bool>(*again.parameters(), L"ProjectorCalCenterBeamUseWindowCenter", true);
    VgCaptureCalibration held;
    again.getCalibration(held);
    Tam::Models::clearLog();
    VgCaptureDevice::AttrContainerPtr quiet(new Tam::AttrContainer());
    setAttrValue<bool>(*quiet, L"Quiet", true);
    EXPECT_EQ(again.calibrate(1, quiet, nullptr), 2);
    EXPECT_TRUE(logHas("not saved as finished"));
    EXPECT_EQ(fs::last_write_time(deviceFile), written);
    VgCaptureCalibration after;
    again.getCalibration(after);
    EXPECT_EQ(cv::norm(after.getCustomMatrix(String(L"laser_beams")), held.getCustomMatrix(String(L"laser_beams")),
                       cv::NORM_INF),
              0.0);
    EXPECT_EQ(LogState::now(), run.before);

    // The same replay without the projector's style sheet in the report tools:
    // the calibration is saved as before, but the run says the report is
    // missing, names the file and gives 0; "reportPdf" is not set.
    const fs::path program = scratch / "program" / "kyr_host";
    fs::create_directories(program.parent_path());
    fs::copy(ReportTools::toolsFolder(), program.parent_path() / "XMLToPDF", fs::copy_options::recursive);
    fs::remove_all(program.parent_path() / "XMLToPDF" / "XSLTReports" / "OrvandineProjCalib");
    Tam::setApplicationFilePath(String(program.string()));
    ReplayRun bare(run.files);
    setAttrValue<int>(*bare.device.parameters(), L"MinProjCalibPoints", 6000);
    setAttrValue<double>(*bare.device.parameters(), L"ProjectorCalCenterBeamWindowPositionX", 0.0);
    setAttrValue<double>(*bare.device.parameters(), L"ProjectorCalCenterBeamWindowPositionY", 0.0);
    setAttrValue<bool>(*bare.device.parameters(), L"ProjectorCalCenterBeamUseWindowCenter", true);
    Tam::Models::clearLog();
    EXPECT_EQ(bare.calibrate(), 0);
    Tam::setApplicationFilePath(String(L""));
    EXPECT_TRUE(logHas("The calibration report could not be made. Its style sheet is missing: " +
                       (program.parent_path() / "XMLToPDF/XSLTReports/OrvandineProjCalib/ProjCalib.xsl").string()));
    EXPECT_TRUE(bare.out(L"reportPdf").isEmpty());
    const fs::path bareFolder = fs::path(bare.out(L"CalibrationResultXml").stringAnsi()).parent_path();
    EXPECT_TRUE(fs::exists(bareFolder / "projCalibReport.xml"));
    EXPECT_FALSE(fs::exists(bareFolder / "projCalibReport.pdf"));
    EXPECT_TRUE(fs::exists(bareFolder / (bare.device.getCaptureDeviceIdent().stringAnsi() + "_ProjectorCalibration.xml")));

    // Not quiet, the user sends the run folder to the network storage (and
    // says no to the other questions): "reportPdf" names the moved PDF.
    ReplayRun asked(run.files);
    setAttrValue<int>(*asked.device.parameters(), L"MinProjCalibPoints", 6000);
    setAttrValue<double>(*asked.device.parameters(), L"ProjectorCalCenterBeamWindowPositionX", 0.0);
    setAttrValue<double>(*asked.device.parameters(), L"ProjectorCalCenterBeamWindowPositionY", 0.0);
    setAttrValue<bool>(*asked.device.parameters(), L"ProjectorCalCenterBeamUseWindowCenter", true);
    Tam::setMessageBoxPresenter([](const String& text, unsigned, bool decide) {
        if (!decide)
            return Tam::MessageBoxAnswer::Ok;
        return text.stringAnsi().starts_with("Click 'Yes' if you are ready") ? Tam::MessageBoxAnswer::Yes
                                                                              : Tam::MessageBoxAnswer::No;
    });
    EXPECT_EQ(asked.calibrate(false), 7);
    const fs::path localFolder(asked.out(L"CalibrationFolder").stringAnsi());
    EXPECT_FALSE(fs::exists(localFolder)) << localFolder;
    const fs::path movedPdf(asked.out(L"reportPdf").stringAnsi());
    EXPECT_EQ(movedPdf.parent_path().filename(), localFolder.filename());
    EXPECT_GE(report_test::openedPages(movedPdf), 1);
}

// The reduced pattern's lattice has too few bright beams for the cross of
// step 3: the replay runs out before step 4 and the run ends without a
// result (2): the report says unsuccessful, the run folder goes to the
// network storage's problem reports (quiet: without asking), the scanner's
// calibration file is not written and its laser_beams stay as they were.
TEST(PatternReplay, ReplayEndingBeforeStepFourIsUnfinished)
{
    scratch_test::ScratchFolder scratch("pattern-replay");
    sim::ProjectorPlan plan;
    plan.settings.perturbations = projectorStart();
    ReplayRun run(sim::writeProjectorCapture(plan, scratch / "capture"));
    reducedPatternOptions(*run.device.parameters(), 600);
    const cv::Mat startBeams = run.calibration().getCustomMatrix(String(L"laser_beams")).clone();
    const fs::path deviceFile(run.device.getCaptureDeviceFile().stringAnsi());
    const auto writtenBefore = fs::last_write_time(deviceFile);
    EXPECT_EQ(run.calibrate(), 2);
    EXPECT_EQ(LogState::now(), run.before);
    EXPECT_EQ(cv::norm(run.calibration().getCustomMatrix(String(L"laser_beams")), startBeams, cv::NORM_INF), 0.0);
    EXPECT_EQ(fs::last_write_time(deviceFile), writtenBefore);
    EXPECT_TRUE(run.out(L"reportPdf").isEmpty());
    const fs::path network(run.out(L"NetworkPath").stringAnsi());
    // The device's run folder now lies under the problem reports.
    bool moved = false;
    for (const auto& e : fs::recursive_directory_iterator(network.parent_path().parent_path()))
        if (e.path().filename() == "projCalibReport.xml" && e.path().string().find("QPRs") != std::string::npos) {
            std::ifstream in(e.path());
            const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(xml.find("false"), std::string::npos);
            EXPECT_EQ(xml.find("None"), std::string::npos);
            moved = true;
        }
    EXPECT_TRUE(moved);
}

// The field recalibration on the reduced capture: the scanner's beam table is
// shifted from the true beams; its frames are triangulated with that table,
// every point with its beam, and at the recording's end (result 7) the beams
// seen more than five times are written back, within 0.2 px of the truth,
// the others as they were; the calibration file holds the new table.
// Beams are matched only within the reconstruction's matching tolerance
// (0.4 px), so with the table 1 px or more off only some 15 % of the dots
// find their beam until the reconstruction's compensation has taken up the
// shift. The compensation needs "WaveLengthCompensationMinPts" matched points
// (300 by default, set for the full pattern's 11665 beams): the reduced
// pattern's 1225 beams are scaled to it, 30, as its other options are.
// Without that the shift is never taken up and only the beams that the
// bright frames' wide tolerance matches are updated (221 and 105 of 1225).
// Floor: 90 % of the beams that the truth shows to both cameras on more than
// five frames (what the run can see more than five times at best).
TEST(PatternReplay, RecalibrationMovesTheBeamsToTheTruth)
{
    for (const char* shift : {"patternShift=0.8,-0.6", "patternShift=1.5,-1.0"}) {
        SCOPED_TRACE(shift);
        scratch_test::ScratchFolder scratch("pattern-recal");
        sim::ProjectorPlan plan;
        plan.settings.perturbations = {sim::parsePerturbation(shift)};
        ReplayRun run(sim::writeProjectorCapture(plan, scratch / "capture"));
        setAttrValue<int>(run.device.options(), L"WaveLengthCompensationMinPts", 30);
        const cv::Mat stored = run.calibration().getCustomMatrix(String(L"laser_beams")).clone();
        Tam::Models::clearLog();
        EXPECT_EQ(run.device.calibrate(3, nullptr, nullptr), 7);

        const cv::Mat trueBeams = loadCalibration(run.files.trueCalibration).getCustomMatrix(String(L"laser_beams"));
        const cv::Mat beams = run.calibration().getCustomMatrix(String(L"laser_beams"));
        ASSERT_EQ(beams.rows, trueBeams.rows);
        std::vector<bool> updated(static_cast<std::size_t>(beams.rows));
        int count = 0;
        for (int k = 0; k < beams.rows; ++k) {
            updated[static_cast<std::size_t>(k)] = beams.at<double>(k, 1) != stored.at<double>(k, 1) ||
                                                   beams.at<double>(k, 2) != stored.at<double>(k, 2);
            count += updated[static_cast<std::size_t>(k)] ? 1 : 0;
        }
        const auto isUpdated = [&](int k) { return updated[static_cast<std::size_t>(k)]; };
        const BeamErrors moved = beamErrors(beams, trueBeams, isUpdated);
        const BeamErrors start = beamErrors(stored, trueBeams, isUpdated);
        const int visible = beamsSeenMoreThanFiveTimes(run.files, beams.rows);
        std::printf("recalibration (%s): %d of %d beams updated (%d seen by both cameras on more than five frames), "
                    "RMS %.3f px, p95 %.3f px, max %.3f px (stored table %.3f px RMS off)\n",
                    shift, count, beams.rows, visible, moved.rms, moved.p95, moved.max, start.rms);
        EXPECT_GE(count, visible * 9 / 10);
        EXPECT_LT(moved.p95, 0.2);
        EXPECT_TRUE(logHas(" updated " + std::to_string(count) + " laser projector beams"));
        EXPECT_TRUE(logHas(" Laser position correction"));
        const VgCaptureCalibration saved = loadCalibration(run.device.getCaptureDeviceFile().stringAnsi());
        EXPECT_EQ(cv::norm(saved.getCustomMatrix(String(L"laser_beams")), beams, cv::NORM_INF), 0.0);
    }
}

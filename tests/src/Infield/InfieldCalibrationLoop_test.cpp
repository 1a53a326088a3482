// The in-field run's set-up: every refusal with its code and the message the
// user sees, and what the run puts back whichever way it ends (the plug-in
// option "RgbMaxGain", the capture mode, the device-button handler). Also
// the capture plan, the distance bins and the countdown of the guided
// capture, the latter pass by pass as the frames of a capture drive it.
#include "tests/support/InfieldRunFixture.h"

#include "src/Infield/InfieldCalibrationLoop.h"
#include "src/Infield/InfieldLoopHelpers.h"
#include "src/Infield/InfieldRun.h"
#include "src/Projector/InfieldWhiteBalanceService.h"
#include "tests/src/Calibration/ReadableReport.h"

#include <gtest/gtest.h>

namespace {

using namespace infield_test;

// The suite's captures (some hundred megabytes with images) live in one
// folder that goes when the suite ends.
const fs::path& captureRoot()
{
    // The process id keeps two runs of the suite at the same time in separate folders, so that one
    // does not delete the captures of the other.
    static const fs::path root = fs::path(::testing::TempDir()) / ("infield_setup_" + std::to_string(::getpid()));
    return root;
}
// A global environment is torn down after the last test, which lets the tests share one capture.
// GoogleTest takes ownership of the registered instance, hence the plain new without a delete.
class RemoveCaptures : public ::testing::Environment {
public:
    void TearDown() override
    {
        // With an error code remove_all reports a failure without throwing, so leftovers on disk
        // do not fail the suite.
        std::error_code ec;
        fs::remove_all(captureRoot(), ec);
    }
};
::testing::Environment* const g_removeCaptures = ::testing::AddGlobalTestEnvironment(new RemoveCaptures);

// A short capture for the set-up: its board file and recording.
const sim::CaptureFiles& shortCapture()
{
    const fs::path& root = captureRoot();
    // Written on the first call and then shared by the tests that follow; they must treat the
    // files as read-only.
    static const sim::CaptureFiles files = [&root] {
        sim::InfieldPlan p;
        // Two targets with one steady frame each and no transit give two frames. Two is also the
        // smallest number of steps a capture plan accepts, while the countdown needs five good
        // passes for one target, so this capture reaches the loop but cannot complete it.
        p.targets = 2;
        p.transitFrames = 0;
        p.steadyFrames = 1;
        return sim::writeInfieldCapture(p, root);
    }();
    return files;
}

// Calls the loop directly with the device's own reconstructor and an empty video pointer, so a
// test sees the raw return code and the result container.
class InfieldSetUp : public InfieldRunFixture {
protected:
    // The run itself, as the scanner's calibration dispatch hands it over.
    int runLoop(TestDevice& dev, Vek_1_1::SmartPtr<const Tam::AttrContainer> input)
    {
        const InfieldCalibrationLoop loop(&Kyr::Projector::infieldWhiteBalance());
        // Emptied first, so that a container found afterwards was made by this run and not left
        // over from an earlier one.
        results = {};
        return loop.infieldCalibrationLoop(dev, dev.laserdotReconstructor(), VgOrvandine::VideoPtr(), std::move(input),
                                           results);
    }
};

} // namespace

TEST_F(InfieldSetUp, EachSetUpFailureGivesItsCodeShowsItsMessageAndPutsTheStateBack)
{
    const sim::CaptureFiles& files = shortCapture();
    // Each row starts from a set-up that works and breaks one thing through change, so the code
    // and message can be put down to that one thing.
    struct Row {
        const char* what;
        int code;
        const char* message; // the start of the message box's text
        std::function<void(TestDevice&, Vek_1_1::SmartPtr<Tam::AttrContainer>&)> change;
    };
    // The type of v selects the attribute's type: 0 sets an int and 0.0 a double, so the literals
    // in the rows must match the type of the option. The name is captured as a pointer and has to
    // be a string literal.
    const auto setOpt = [](const wchar_t* name, auto v) {
        return [name, v](TestDevice&, Vek_1_1::SmartPtr<Tam::AttrContainer>& o) { setAttrValue(*o, String(name), v); };
    };
    const std::vector<Row> rows = {
        {"no options", 10, "No options given for infield calibration.",
         [](TestDevice&, Vek_1_1::SmartPtr<Tam::AttrContainer>& o) { o = {}; }},
        {"no board path", 10, "No file path given for infield board in options.",
         setOpt(L"InfieldCalibrationBoardFilepath", String(L""))},
        {"missing board file", 10, "cannot load board file", setOpt(L"InfieldCalibrationBoardFilepath", String(L"/nonexistent/b.cpd"))},
        {"every 0th frame", 10, "The option TakeEveryXthFrame must be 1 or more", setOpt(L"TakeEveryXthFrame", 0)},
        {"zero bin width", 10, "The option DistGap must be a distance above 0 m", setOpt(L"DistGap", 0.0)},
        {"negative bin width", 10, "The option DistGap must be a distance above 0 m", setOpt(L"DistGap", -0.02)},
        {"no steps", 9, "The scanner gives no in-field capture plan",
         [](TestDevice& d, auto&) { setAttrValue<int>(*d.parameters(), String(L"OnsiteCalNumSteps"), 0); }},
        {"one step", 9, "An in-field capture plan takes two or more steps",
         [](TestDevice& d, auto&) { setAttrValue<int>(*d.parameters(), String(L"OnsiteCalNumSteps"), 1); }},
        {"no first distance", 9, "The scanner gives no in-field capture plan",
         [](TestDevice& d, auto&) { setAttrValue<double>(*d.parameters(), String(L"OnsiteCalMinDist"), 0.0); }},
        {"no dispatcher", 8, "The in-field calibration needs the plug-in's command dispatcher.",
         [this](TestDevice&, auto&) { services->withDispatcher = false; }},
        {"no configuration", 2, "Could neither read nor create config xml file. Filename=/proc/none/calibrationConfig.xml",
         [](TestDevice&, auto&) {
             setPluginOptionValue<String>(L"CalibrationDataConfigFile", String(L"/proc/none/calibrationConfig.xml"));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The dispatcher flag and the plug-in options outlive a row, so they are set again here;
        // otherwise the row without a dispatcher would spoil the one after it.
        services->withDispatcher = true;
        setPluginOptionValue<String>(L"CalibrationDataConfigFile", String((fs::path(folder) / "calibrationConfig.xml").c_str()));
        // A value different from the scanning default of 20, so that putting back the user's gain
        // can be told from falling back to the default.
        setPluginOptionValue<double>(L"RgbMaxGain", 42.0);
        TestDevice& dev = replay(files, 2);
        dev.setCaptureMode(VgOrvandineCaptureSettings::Standard);
        Vek_1_1::SmartPtr<Tam::AttrContainer> input = runOptions(files);
        // Comes after the whole set-up, so that nothing above overwrites what the row breaks.
        r.change(dev, input);
        // Drops messages from the preparation and from earlier rows, so the count below belongs to
        // this run alone.
        boxes.clear();
        EXPECT_EQ(runLoop(dev, input), r.code);
        ASSERT_EQ(boxes.size(), 1u) << "one message for the user";
        // rfind with position 0 matches at the start only, so a message may go on with details
        // such as a file name.
        EXPECT_EQ(boxes[0].rfind(r.message, 0), 0u) << boxes[0];
        // The fallback of -1 would show up if the run had removed the option instead of restoring
        // it.
        EXPECT_EQ(getOptionByName<double>(*PluginServices::opts(), L"RgbMaxGain", -1.0), 42.0) << "put back";
        EXPECT_EQ(dev.getCaptureMode(), VgOrvandineCaptureSettings::Standard) << "put back";
        EXPECT_FALSE(services->dispatcherOf()->hasHandler(String(L"Kyr:OrvandineButtonClick"))) << "no handler left";
        // Holds for the refusals too, even with no input options, so a caller can read results
        // without first looking at the return code.
        EXPECT_TRUE(results) << "the result container is made for the caller";
    }
}

// A plug-in whose colour gain was never read before the run (a fresh start that calibrates first):
// the scan after it still runs the colour camera with its gain.
TEST_F(InfieldSetUp, AGainNotYetMadeIsPutBackAsTheScanningDefault)
{
    const sim::CaptureFiles& files = shortCapture();
    // Only the configuration file is set here; RgbMaxGain is left alone on purpose, since its
    // absence before the run is the case under test.
    setPluginOptionValue<String>(L"CalibrationDataConfigFile", String((fs::path(folder) / "calibrationConfig.xml").c_str()));
    TestDevice& dev = replay(files, 2);
    EXPECT_EQ(runLoop(dev, runOptions(files)), 0);
    // The fallback is -1, so reading 20 proves that the option exists after the run.
    EXPECT_EQ(getOptionByName<double>(*PluginServices::opts(), L"RgbMaxGain", -1.0), 20.0) << "the scanning mode's default";
}

TEST_F(InfieldSetUp, ACaptureCutShortByTheEndOfTheRecordingEndsWithZeroAndPutsTheStateBack)
{
    const sim::CaptureFiles& files = shortCapture();
    setPluginOptionValue<String>(L"CalibrationDataConfigFile", String((fs::path(folder) / "calibrationConfig.xml").c_str()));
    setPluginOptionValue<double>(L"RgbMaxGain", 42.0);
    TestDevice& dev = replay(files, 2);
    dev.setCaptureMode(VgOrvandineCaptureSettings::Standard);
    // Checked before the run, so that the raw format found afterwards is known to come from the
    // run.
    ASSERT_EQ(dev.recordingWriter().settings().format, ".TJG") << "a scan recording's format";
    // Two frames cannot count down one target: the recording ends first.
    EXPECT_EQ(runLoop(dev, runOptions(files)), 0);
    // Unlike the gain and the capture mode, the recording format is not put back when the run
    // ends.
    EXPECT_EQ(dev.recordingWriter().settings().format, ".RAW") << "the run records raw images";
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(getOptionByName<double>(*PluginServices::opts(), L"RgbMaxGain", -1.0), 42.0);
    EXPECT_EQ(dev.getCaptureMode(), VgOrvandineCaptureSettings::Standard);
    EXPECT_FALSE(services->dispatcherOf()->hasHandler(String(L"Kyr:OrvandineButtonClick")))
        << "the device button's stop handler is released";
    // The writer must be closed even though the capture did not complete.
    EXPECT_FALSE(dev.recordingWriter().isWriteOpen());
    // The folder and the board file are filed in the results although the run stopped early.
    EXPECT_FALSE(value<String>(L"CalibrationFolder").value_or(String(L"")).isEmpty());
    EXPECT_EQ(value<String>(L"CalibrationBoardFile").value_or(String(L"")).stringAnsi(), (files.folder / "InfieldBoard.cpd").string());
    // No projects location: no report, and none in the working folder.
    EXPECT_EQ(value<String>(L"PDFReportFileName"), String(L""));
    for (const auto& e : fs::directory_iterator(fs::current_path()))
        EXPECT_NE(e.path().extension(), ".pdf") << e.path();
}

TEST_F(InfieldSetUp, TheReportIsMadeInTheProjectsLocationWhateverTheOutcome)
{
    const sim::CaptureFiles& files = shortCapture();
    setPluginOptionValue<String>(L"CalibrationDataConfigFile", String((fs::path(folder) / "calibrationConfig.xml").c_str()));
    // Gives the host a projects location, the one thing that differs from the cut-short run
    // without a report.
    const fs::path reports = reportsUnder(fs::path(folder) / "host");
    TestDevice& dev = replay(files, 2);
    EXPECT_EQ(runLoop(dev, runOptions(files)), 0) << "the capture is cut short";
    const fs::path pdf(value<String>(L"PDFReportFileName").value_or(String(L"")).wstr());
    EXPECT_EQ(pdf.parent_path(), reports);
    const std::string name = pdf.filename().string();
    // The length is tested first so that the two index accesses stay in range. Underscores at 8
    // and 15 leave fields of eight and six characters in front of the rest of the name.
    EXPECT_TRUE(name.size() > 16 && name[8] == '_' && name[15] == '_' && name.ends_with(".pdf")) << name;
    // Stops here if the file is missing, because the checks below open it.
    ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf;
    EXPECT_EQ(report_test::pageSize(pdf), "595 x 842 pts (A4)");
    // The run ended before its tests: the report says it is incomplete and what it lacks.
    report_test::ReportExpectation readable;
    // Code 0 with no captured target must not read as a success or a failure in the report; it has
    // a verdict of its own.
    readable.verdict = report_test::Verdict::Incomplete;
    readable.verdictWord = "Incomplete";
    readable.titleLabels = {"Calibration of Orvandine device No.", "Date and time of calibration", "User",
                            "QUARN program version"};
    readable.firstPage = {"On site calibration", "Calibration plate No.", "InfieldBoard", "Missing from this report",
                          "the run did not reach this step"};
    report_test::expectReadableReport(pdf, readable);
}

TEST_F(InfieldSetUp, WhiteBalancingMeasuresTheCaptureOnlyWhenAsked)
{
    const sim::CaptureFiles& files = shortCapture();
    setPluginOptionValue<String>(L"CalibrationDataConfigFile", String((fs::path(folder) / "calibrationConfig.xml").c_str()));
    // The run without the option comes first and must log nothing; the second then shows that the
    // option alone makes the difference.
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        // Replayed anew for each pass, since a run reads the recording to its end.
        TestDevice& dev = replay(files, 2);
        Vek_1_1::SmartPtr<Tam::AttrContainer> input = runOptions(files);
        setAttrValue<bool>(*input, String(L"DoWhiteBalancing"), asked);
        // The log count adds up over the whole process, so only the difference across the run is
        // meaningful.
        const int before = report_test::logged(L"White balance gains of ");
        EXPECT_EQ(runLoop(dev, input), 0);
        // One line is expected although the capture is cut short: the measurement does not wait
        // for a completed target.
        EXPECT_EQ(report_test::logged(L"White balance gains of ") - before, asked ? 1 : 0);
    }
}

TEST(InfieldCapturePlan, TargetsRangesAndBins)
{
    using KyrInfield::CapturePlan;
    // Three steps of 0.02 m from 0.25 m: the targets are 0.25, 0.27 and 0.29, and maxDist is 0.25
    // + 3 x 0.02 = 0.31, one step beyond the last target. The overlay range reaches half a step
    // past the outer targets, from 0.24 to 0.30.
    const CapturePlan p = CapturePlan::make(3, 0.25, 0.02);
    ASSERT_EQ(p.targets.size(), 3u);
    EXPECT_FLOAT_EQ(p.targets[0], 0.25f);
    EXPECT_FLOAT_EQ(p.targets[1], 0.27f);
    EXPECT_FLOAT_EQ(p.targets[2], 0.29f);
    EXPECT_DOUBLE_EQ(p.maxDist, 0.31);
    EXPECT_NEAR(p.overlayMin, 0.24, 1e-7);
    EXPECT_NEAR(p.overlayMax, 0.30, 1e-7);
    // Frames are stored strictly inside (0.2375, 0.3255) m.
    EXPECT_NEAR(0.95 * p.minDist, 0.2375, 1e-12);
    EXPECT_NEAR(1.05 * p.maxDist, 0.3255, 1e-12);
    EXPECT_FLOAT_EQ(CapturePlan::exposure(0.4f), 0.4f);
    // A plan that cannot be made comes back with no targets instead of throwing. The set-up test
    // above shows the run turning a single step or a zero first distance into code 9.
    EXPECT_TRUE(CapturePlan::make(1, 0.25, 0.02).targets.empty()) << "a single step has no overlay spacing";
    EXPECT_TRUE(CapturePlan::make(3, 0.0, 0.02).targets.empty());
    EXPECT_TRUE(CapturePlan::make(3, 0.25, -0.02).targets.empty());

    struct Bin {
        double dist;
        int bin;
    };
    // The bin is the distance from the first target in steps, rounded to the nearest. With 0.25
    // and 0.02, 0.259 gives 0.45 and bin 0, 0.261 gives 0.55 and bin 1, and 0.2401 gives -0.495
    // and still bin 0. A negative bin lies before the first target.
    for (const Bin b : {Bin{0.25, 0}, Bin{0.259, 0}, Bin{0.261, 1}, Bin{0.27, 1}, Bin{0.24, -1}, Bin{0.2401, 0}})
        EXPECT_EQ(KyrInfield::distanceBin(b.dist, 0.25, 0.02), b.bin) << b.dist;
    EXPECT_EQ(KyrInfield::distanceBin(0.25 + 0.01, 0.25, 0.02), 1) << "half a bin goes away from zero";
    // The same half step on the near side, -0.5, goes to -1, so bin 0 excludes both of its edges.
    EXPECT_EQ(KyrInfield::distanceBin(0.25 - 0.01, 0.25, 0.02), -1);
}

TEST(InfieldCountdown, FivePassesCaptureATargetAndABadPassStartsOver)
{
    // Pass by pass: good view?, shown value, beep, captured.
    struct Pass {
        bool good;
        int shown;
        bool beep, captured;
    };
    // From -1 a good pass goes to 4 without a beep; from any other value it counts one down and
    // beeps, and reaching 0 captures. A bad pass returns to -1 silently. After a capture the value
    // is still 0, so the next good pass shows -1 with a beep and the target after it takes six
    // good passes, not five.
    const std::vector<Pass> passes = {
        {true, 4, false, false}, {true, 3, true, false}, {false, -1, false, false}, // a bad pass starts over
        {true, 4, false, false}, {true, 3, true, false}, {true, 2, true, false},   {true, 1, true, false},
        {true, 0, true, true},                                                     // captured on 0
        {true, -1, true, false}, {true, 4, false, false},                          // the next target starts from 0
    };
    // One countdown goes through the whole table, so the order of the passes matters and each row
    // depends on the one before.
    KyrInfield::Countdown c;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        // Counted anew for each pass, which also catches a pass that beeps twice.
        int beeps = 0;
        const bool captured = c.pass(passes[i].good, [&] { ++beeps; });
        EXPECT_EQ(c.value, passes[i].shown) << "pass " << i;
        EXPECT_EQ(beeps, passes[i].beep ? 1 : 0) << "pass " << i;
        EXPECT_EQ(captured, passes[i].captured) << "pass " << i;
    }
}

// The run's messages come from the plug-in's string table under their ids.
TEST(InfieldTexts, EachIdHoldsTheRunsText)
{
    // The comparison is exact, including line breaks and the spaces at either end of the plate
    // text. The placeholders are part of the contract: %ls takes a wide string, %d an int and %.2f
    // a double, so a changed text must keep them in type and order.
    const struct {
        unsigned id;
        const wchar_t* text;
    } table[] = {
        {InfieldText::kViewCone, L"View cone from top - cover all distances"},
        {InfieldText::kPressButton, L"Press Orvandine button to start ..."},
        {InfieldText::kPointToPlate, L"Point to calibration plate"},
        {InfieldText::kExpectedPlate, L" Expected calibration plate ID : %d\nID is printed on the backside of the plate "},
        {InfieldText::kVerified, L"Orvandine '%ls' calibration successfully verified."},
        {InfieldText::kRecalibrated, L"Orvandine '%ls' successfully recalibrated.\nNew calibration will be applied."},
        {InfieldText::kInaccurateBoard,
         L"Inaccurate board detection accuracy '%ls'.\nIn many cases the reason is insufficient or inhomogeneous illumination."},
        {InfieldText::kViewConeExactly, L"View cone exactly from top:"},
        {InfieldText::kGoToDistance, L"Go to %.2f m distance"},
        {InfieldText::kFailed, L"On site calibration failed. Please contact customer service\nif this is the reproducable result message."},
        {InfieldText::kReplaceQuestion, L"Calibration for %ls already exists. Do you want to replace it ?"},
    };
    for (const auto& row : table)
        EXPECT_EQ(resourceText(row.id), String(row.text)) << row.id;
    // The table text itself serves as the format string, here with 0.27 giving two decimals.
    EXPECT_EQ(String::format(resourceText(InfieldText::kGoToDistance).c_str(), 0.27), String(L"Go to 0.27 m distance"));
}

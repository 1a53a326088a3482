// The single-board factory run's texts, its set-up and capture failures,
// the refusal of a repeated pose and a run with saving switched off, on
// small played-back captures of the calibration world.
#include "tests/src/FactoryCalibration/SingleBoardWorld.h"

#include "src/FactoryCalibration/SingleBoardCalibration.h"
#include "tests/src/Calibration/ReadableReport.h"

#include "KyrFile/KyrQvr.h"
#include "TamLib/Models.h"

#include <opencv2/imgproc.hpp>

#include <map>

namespace {

using namespace singleboard_test;

// Arguments go by position as overall, colour, left infrared, right infrared, so each row of the
// verdict cases below reads in that order.
FactoryCalib::RmsValues rms(double overall, double colour, double left, double right)
{
    FactoryCalib::RmsValues v;
    v.overallRms = overall;
    v.colorRms = colour;
    v.leftIrRms = left;
    v.rightIrRms = right;
    return v;
}

TEST(SingleBoardTexts, TheVerdictFollowsTheLargestRmsWithTheLimitsInTheLowerBranch)
{
    struct Case {
        FactoryCalib::RmsValues values;
        const char* first;
    };
    // The largest of the four numbers picks the verdict, whichever camera it belongs to. A largest
    // value of exactly 0.1 is still good and exactly 0.15 is still a warning; 0.1000001 and
    // 0.1500001 fall just past the limits, though six decimals print them as 0.100000 and
    // 0.150000.
    const Case cases[] = {
        {rms(0.05, 0.04, 0.1, 0.06), "RMS values are good!"},
        {rms(0.05, 0.15, 0.1, 0.06), "Warning!\nRMS values are very high: 0.150000"},
        {rms(0.1000001, 0.04, 0.05, 0.06), "Warning!\nRMS values are very high: 0.100000"},
        {rms(0.05, 0.04, 0.05, 0.1500001), "Error!\nRMS values are too high: 0.150000"},
        {rms(0.05, 0.9, 0.05, 0.06), "Error!\nRMS values are too high: 0.900000"},
    };
    for (const Case& c : cases) {
        const std::string text = FactoryCalib::rmsVerdictText(c.values).stringAnsi();
        // Cuts off the list of single values that follows the verdict. The colon in the search
        // text matters: "\nRMS values are very high" does not match, so the second line of a
        // warning or an error stays in the compared part.
        EXPECT_EQ(text.substr(0, text.find("\nRMS values:")), c.first) << text;
    }
    EXPECT_EQ(FactoryCalib::rmsVerdictText(rms(0.0625, 0.05, 0.075, 0.0375)).stringAnsi(),
              "RMS values are good!\nRMS values:\nOverallRms=0.062500\ncolorRms=0.050000\nleftIrRMS=0.075000\n"
              "rightIrRMS=0.037500\nLeft/Right when pointing the device away from you.");
    EXPECT_EQ(FactoryCalib::duplicatePoseText(7).stringAnsi(),
              "Error!\nFrame 7 is a duplicate! Did you forget to change the Orvandine position?");
}

TEST_F(SingleBoardReplay, SetUpAndCaptureFailuresEndWithTwoAndTheirReasonWithTheHostLogPutBack)
{
    // Passing false leaves the board file in the capture folder without copying it to the path the
    // configuration names, which makes the first run fail during set-up.
    capture(plan(2), false);
    // The run logs to camCalib.log in its own folder, so the path and level in force beforehand
    // are kept here to check that a failed run restores both.
    const String logBefore = Tam::Models::getLastLogFilePath();
    const int levelBefore = Tam::Models::getLoggingLevel();
    {
        TestDevice& dev = replay();
        EXPECT_EQ(run(dev), 2) << "no board file where the configuration names it";
        EXPECT_FALSE(dev.recordingWriter().isWriteOpen()) << "the run's recording is closed again";
        ASSERT_FALSE(boxes.empty());
        // rfind with position 0 tests whether the text starts with this phrase; the rest of the
        // message is left open. The box carries the specific reason while the report's error is
        // just "Unknown.".
        EXPECT_EQ(boxes.back().rfind("Can not load calibration board data from ", 0), 0u) << boxes.back();
        const auto values = report();
        EXPECT_EQ(values.at("Success"), "false");
        EXPECT_EQ(values.at("Error"), "Unknown.");
        EXPECT_EQ(values.at("Sensor"), plan(2).settings.ident());
        EXPECT_TRUE(fs::exists(runFolder() / "camCalib.log"));
        EXPECT_EQ(Tam::Models::getLastLogFilePath(), logBefore);
        EXPECT_EQ(Tam::Models::getLoggingLevel(), levelBefore);
        dev.release();
    }
    // runFolder() returns the first folder it finds holding a cameraCalibReport.xml, so a report
    // left behind could be read as the next run's. That is why the folder goes after each run
    // here, once the device is released.
    fs::remove_all(runFolder());
    capture(plan(2));

    struct Case {
        int views;       // "NumCalibrationImages"
        bool stopBefore; // the stop request is set when the capture starts
        const char* error;
    };
    // The capture has two poses. Asking for 5 views makes the recording end too early; asking for
    // 2 could be met, so in the second case it is the stop request that ends the run.
    const Case cases[] = {
        {5, false, "Video file too short or corrupt."},
        {2, true, "Process stopped by user"},
    };
    for (const Case& c : cases) {
        setPluginOptionValue<int>(L"NumCalibrationImages", c.views);
        TestDevice& dev = replay();
        int code = 0;
        // The stop request is set before the run begins, and this case calls calibrateCameras
        // directly instead of through the device's calibrate entry that run() uses; resultNumber
        // turns its result into the same kind of code.
        if (c.stopBefore) {
            dev.stop(true);
            code = resultNumber(FactoryCalib::calibrateCameras(dev, nullptr));
        } else {
            code = run(dev);
        }
        EXPECT_EQ(code, 2) << c.error;
        const auto values = report();
        EXPECT_EQ(values.at("Error"), c.error);
        EXPECT_EQ(values.at("Success"), "false");
        // Uses count because the key is expected to be absent, where at() would throw.
        EXPECT_EQ(values.count("RMSOverall"), 0u) << "nothing was calibrated";
        EXPECT_EQ(Tam::Models::getLastLogFilePath(), logBefore);
        // The report of the run that failed half way still prints, and says what it lacks.
        report_test::ReportExpectation readable;
        readable.verdict = report_test::Verdict::Failed;
        readable.verdictWord = "Failed";
        readable.firstPage = {c.error, "Missing from this report"};
        report_test::expectReadableReport(runFolder() / "cameraCalibReport.pdf", readable);
        dev.release();
        fs::remove_all(runFolder());
    }
}

TEST_F(SingleBoardReplay, ARepeatedPoseFailsWithThree)
{
    sim::SingleBoardPlan p = plan(9, 4);
    p.maxTiltDeg = 30.0;    // every view's grid found in all three cameras
    p.duplicatePose = true; // view 9 repeats view 1
    capture(p);
    // Asks for all nine poses, because the repeat is the last one: with 8 the run would have its
    // views before reaching it. The tilt limit keeps earlier views from being dropped, so the
    // repeat is also counted as frame 9, starting from 1.
    setPluginOptionValue<int>(L"NumCalibrationImages", 9);
    TestDevice& dev = replay();
    VgCaptureCalibration before;
    dev.getCalibration(before);
    const int calibrationsBefore = recon->calibrations;

    // The code is 3 here, as for the other runs in these tests that fail after their views were
    // captured; set-up and capture failures give 2.
    EXPECT_EQ(run(dev), 3);
    const std::string text = "Error!\nFrame 9 is a duplicate! Did you forget to change the Orvandine position?";
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), text), boxes.end());
    const auto values = report();
    EXPECT_EQ(values.at("Error"), text);
    EXPECT_EQ(values.at("Success"), "false");
    EXPECT_EQ(recon->calibrations, calibrationsBefore) << "nothing stored";
    EXPECT_NE(hostLogText().find("[5] " + text), std::string::npos);
}

TEST_F(SingleBoardReplay, TooFewViewsFailWithThreeSayWhyAndStoreNothing)
{
    sim::SingleBoardPlan p = plan(2, 4);
    p.maxTiltDeg = 30.0;
    capture(p);
    // Two views are requested and two exist, so capturing succeeds and the failure has to come
    // from the calibration itself. Asking for more would end with 2 and the "too short" error
    // instead.
    setPluginOptionValue<int>(L"NumCalibrationImages", 2);
    TestDevice& dev = replay();
    const fs::path deviceFile(dev.getCaptureDeviceFile().wstr());
    const std::string deviceFileBefore = fileText(deviceFile);
    const int calibrationsBefore = recon->calibrations;

    EXPECT_EQ(run(dev), 3);
    const auto values = report();
    EXPECT_EQ(values.at("Success"), "false");
    EXPECT_NE(values.at("Error").find("could not be calibrated: too few views: 2 usable"), std::string::npos)
        << values.at("Error");
    EXPECT_NE(std::find_if(boxes.begin(), boxes.end(),
                           [](const std::string& b) { return b.find("too few views: 2 usable") != std::string::npos; }),
              boxes.end());
    EXPECT_EQ(recon->calibrations, calibrationsBefore) << "the reconstructor keeps its calibration";
    EXPECT_EQ(fileText(deviceFile), deviceFileBefore);
}

// Moves infrared camera 20's image of every second view by 0.8 px: each camera
// alone still fits every view (a view has a pose of its own), but the rig
// cannot, as the camera's pose relative to the colour camera is one for all views.
void shakeCamera20(const fs::path& recording)
{
    // The changed copy is written beside the recording, since the original is still being read.
    // The ASSERT macros used here require a function returning void.
    const fs::path shaken = recording.parent_path() / "shaken.qvr";
    KyrQvr in, out;
    ASSERT_TRUE(in.open(recording.string()));
    ASSERT_TRUE(out.writeOpen(shaken.string()));
    // Channels and device data are carried over unchanged, as are the times, modes and
    // temperatures of each frame below, so the replay differs from the original capture in camera
    // 20's images alone.
    for (const KyrQvr::Channel& c : in.channels()) out.addChannel(c.id, c.width, c.height, c.kind);
    out.setDeviceType(in.deviceType());
    out.setSerialNumber(in.serialNumber());
    out.setStartTemperatureAndWavelengthScale(in.getStartTemperatureAndWavelengthScale());
    for (int frame = 0; in.grab(); ++frame) {
        out.newFrame(in.getTimestamp(), in.flags());
        out.setCaptureMode(in.getCaptureMode());
        out.setTemperatures(in.getLaserTemperature(), in.getHubTemperature());
        for (const KyrQvr::Channel& c : in.channels()) {
            cv::Mat image;
            if (!in.retrieveChannelImg(c.id, image)) continue;
            // Each pose takes two frames, so frame / 2 is the pose index: frames 0 and 1 stay, 2
            // and 3 move, 4 and 5 stay. The board frame and projector frame of one pose therefore
            // move together.
            if (c.id == 20 && (frame / 2) % 2 == 1) {
                // Moves the picture content 0.8 px to the right and 0.8 px up, about 1.13 px in
                // all.
                const cv::Matx23d shift(1, 0, 0.8, 0, 1, -0.8);
                cv::Mat moved;
                // Cubic interpolation keeps the circle edges smooth under a shift of less than a
                // pixel, and repeating the border pixels avoids a black strip along the uncovered
                // edges.
                cv::warpAffine(image, moved, shift, image.size(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
                image = moved;
            }
            out.writeChannelImg(c.id, image);
        }
        ASSERT_EQ(out.flushFrame(), 0);
    }
    // Both files are closed before the rename, which puts the copy under the path that
    // files.recording still names, so replay() opens the changed recording.
    in.close();
    out.close();
    fs::rename(shaken, recording);
}

// Rewrites the recording so that each pose's projector-on frame carries the
// images of its board frame (still recorded with the projector on), and the
// board frame of pose `unreadable` has plain grey in camera 20: a run that
// took projector-on frames as views would find a grid in every one of them.
void boardImagesInProjectorFrames(const fs::path& recording, int unreadable)
{
    const fs::path rewritten = recording.parent_path() / "rewritten.qvr";
    KyrQvr in, out;
    ASSERT_TRUE(in.open(recording.string()));
    ASSERT_TRUE(out.writeOpen(rewritten.string()));
    for (const KyrQvr::Channel& c : in.channels()) out.addChannel(c.id, c.width, c.height, c.kind);
    out.setDeviceType(in.deviceType());
    out.setSerialNumber(in.serialNumber());
    out.setStartTemperatureAndWavelengthScale(in.getStartTemperatureAndWavelengthScale());
    std::map<int, cv::Mat> board; // the last board frame's images by channel
    for (int frame = 0; in.grab(); ++frame) {
        // Relies on the capture's order of board frame first, projector frame second: even frames
        // fill the map, and the odd frame after each one reads from it.
        const bool projectorOn = frame % 2 == 1;
        out.newFrame(in.getTimestamp(), in.flags());
        // The mode and flags stay those of the original frame. With the same board pictures in
        // both frames of a pose, this recorded data is what still tells a projector frame from a
        // board frame.
        out.setCaptureMode(in.getCaptureMode());
        out.setTemperatures(in.getLaserTemperature(), in.getHubTemperature());
        for (const KyrQvr::Channel& c : in.channels()) {
            cv::Mat image;
            if (!in.retrieveChannelImg(c.id, image)) continue;
            if (projectorOn) {
                image = board[c.id];
            } else {
                // The clone is needed because cv::Mat copies share pixels: without it, greying the
                // image on the next line would also grey the stored one. The projector frame of
                // the unreadable pose must keep a readable board, or it would not tempt a run that
                // looks at it.
                board[c.id] = image.clone();
                // The pose index counts from 0, so unreadable = 1 greys frame 2, the board frame
                // of the second pose.
                if (c.id == 20 && frame == 2 * unreadable) image.setTo(cv::Scalar::all(128));
            }
            out.writeChannelImg(c.id, image);
        }
        ASSERT_EQ(out.flushFrame(), 0);
    }
    in.close();
    out.close();
    fs::rename(rewritten, recording);
}

// With the second pose's board frame unreadable for one camera, a capture of
// six poses holds five views: the run must not take a projector-on frame
// (laser dots over the circles) in its place, which would also shift every
// later view onto a projector-on frame.
TEST_F(SingleBoardReplay, AProjectorOnFrameIsNeverTakenAsAView)
{
    sim::SingleBoardPlan p = plan(6, 3);
    p.maxTiltDeg = 30.0;
    capture(p);
    boardImagesInProjectorFrames(files.recording, 1);
    // Six views are requested and five board frames are usable, so a correct run reaches the end
    // of the recording and returns 2. Had it accepted the second pose's projector frame, it would
    // have found its six views and not ended with this error.
    setPluginOptionValue<int>(L"NumCalibrationImages", 6);
    TestDevice& dev = replay();
    EXPECT_EQ(run(dev), 2);
    EXPECT_EQ(report().at("Error"), "Video file too short or corrupt.");
}

TEST_F(SingleBoardReplay, ALargestRmsAboveTheErrorLimitFailsWithThreeAndStoresNothing)
{
    capture(plan(12, 2));
    // Must stand between capture(), which writes the recording, and replay(), which opens it.
    shakeCamera20(files.recording);
    setPluginOptionValue<int>(L"NumCalibrationImages", 10);
    TestDevice& dev = replay();
    const fs::path deviceFile(dev.getCaptureDeviceFile().wstr());
    const std::string deviceFileBefore = fileText(deviceFile);
    const int calibrationsBefore = recon->calibrations;

    EXPECT_EQ(run(dev), 3);
    const auto values = report();
    EXPECT_EQ(values.at("Error"), "RMS values are too high");
    EXPECT_EQ(values.at("Success"), "false");
    // Camera 20 is reported under the RightIR keys, so this is the value the shift should raise
    // above the 0.15 px error limit.
    const double rightIr = std::stod(values.at("RMSRightIR"));
    std::printf("camera 20 shaken: RMS after the bundle %.3f px (before %s px)\n", rightIr,
                values.at("RMSRightIRBeforeBundler").c_str());
    EXPECT_GT(rightIr, 0.15);
    EXPECT_NE(std::find_if(boxes.begin(), boxes.end(),
                           [](const std::string& b) { return b.rfind("Error!\nRMS values are too high: ", 0) == 0; }),
              boxes.end());
    EXPECT_EQ(recon->calibrations, calibrationsBefore) << "the reconstructor keeps its calibration";
    EXPECT_EQ(fileText(deviceFile), deviceFileBefore);
    // A rejected result leaves neither the calibration file nor the solved sequence in the run
    // folder, whereas the run with saving off below does write the sequence.
    EXPECT_FALSE(fs::exists(runFolder() / (plan(12).settings.ident() + "_CameraCalibration.xml")));
    EXPECT_FALSE(fs::exists(runFolder() / "camCalib.seq"));
}

TEST_F(SingleBoardReplay, WithSavingOffTheDeviceAndReconstructorTakeTheCalibrationButNoFileIsWritten)
{
    // Twelve poses; the detection may miss a camera's grid at the steepest tilts.
    capture(plan(12, 2));
    setPluginOptionValue<int>(L"NumCalibrationImages", 10);
    setPluginOptionValue<bool>(L"SaveCalibrations", false);
    TestDevice& dev = replay();
    const fs::path deviceFile(dev.getCaptureDeviceFile().wstr());
    const std::string deviceFileBefore = fileText(deviceFile);
    VgCaptureCalibration before;
    dev.getCalibration(before);
    const int calibrationsBefore = recon->calibrations;

    ASSERT_EQ(run(dev), 1);
    const auto values = report();
    EXPECT_EQ(values.at("Success"), "true");
    EXPECT_EQ(values.at("Error"), "None");
    EXPECT_EQ(values.at("CalibrationSavedToCamerasFolder"), "false");
    EXPECT_EQ(values.at("ShotsTaken"), "10");
    // From here on this local variable hides the fixture's run() method, so a further run in this
    // test would need another name for the folder.
    const fs::path run = runFolder();
    EXPECT_FALSE(fs::exists(run / (plan(12).settings.ident() + "_CameraCalibration.xml")));
    EXPECT_EQ(fileText(deviceFile), deviceFileBefore) << "the device's calibration file is untouched";
    // Questions collects the boxes that ask for a decision. With no calibration file to write, the
    // question about replacing the device's file must not appear.
    EXPECT_TRUE(questions.empty());
    // SaveCalibrations governs the calibration files, not the run's working results: the sequence
    // and each camera's table are still written.
    EXPECT_TRUE(fs::exists(run / "camCalib.seq"));
    for (const char* channel : {"10", "20", "21"}) EXPECT_TRUE(fs::exists(run / channel / "TableBased.csv")) << channel;

    // The printed report beside the XML: the cameras' RMS against the limit,
    // the views, and each camera's residuals drawn from the solved sequence.
    report_test::ReportExpectation readable;
    readable.verdictWord = "Passed";
    readable.firstPage = {"Factory camera calibration (one board)", plan(12).settings.ident(),
                          "Reprojection RMS, all cameras", "at most 0.150 px", "Board views used"};
    readable.minPages = 2;
    report_test::expectReadableReport(run / "cameraCalibReport.pdf", readable);
    EXPECT_GE(report_test::imageCount(run / "cameraCalibReport.pdf"), 3) << "one residual picture per camera";
    for (const char* channel : {"10", "20", "21"}) {
        const cv::Mat picture = cv::imread((run / (std::string("residuals") + channel + ".png")).string());
        // imread returns an empty image when the file is missing or unreadable, so its width of 0
        // fails this check too.
        EXPECT_GT(picture.cols, 600) << channel;
    }

    EXPECT_GT(recon->calibrations, calibrationsBefore) << "the reconstructor has the new calibration";
    VgCaptureCalibration after;
    dev.getCalibration(after);
    // Channel 11 is checked along with the three calibrated cameras: it must hold a calibration
    // after the run, and a changed one if it had one before.
    for (int channel : {10, 11, 20, 21}) {
        ASSERT_TRUE(after.calibration(channel)) << channel;
        cv::Mat K0, D0, K1, D1;
        if (before.calibration(channel)) {
            before.calibration(channel)->getBestFitCVModel(K0, D0);
            after.calibration(channel)->getBestFitCVModel(K1, D1);
            // The starting focal lengths are 1 % short, so a real correction is large: for a focal
            // length of 1000 px, fx and fy each move by about 10 px and the norm is about 14. A
            // difference below 1 would mean the starting model is still in place.
            EXPECT_GT(cv::norm(K0, K1), 1.0) << "channel " << channel << " holds the run's model";
        }
    }
}

} // namespace

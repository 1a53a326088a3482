// The interactive calibration from the live image on a scripted stream: a
// capture device whose colour channel shows the printed 5 x 3 circle grid
// rendered through a 640 x 480 colour camera's true lens, each board pose
// held for two frames. Time comes from the stream's clock (each grab moves it
// by one 30 Hz frame, each pause of the pacing by its length); nothing sleeps.
#include "src/Calibration/Calibration.h"
#include "src/Calibration/InteractiveCalibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Commands/RecordingCommands.h"
#include "src/Commands/VideoCalibration.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"
#include "VekCamCal/SingleCameraCalibration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using scratch_test::ScratchFolder;
using Vek_1_1::String;

constexpr double kDeg = std::numbers::pi / 180.0;

// What the device saw of the run.
struct DeviceRecord {
    // Counts the failing and the throwing grab too, since the count rises on entry to grab(). Two
    // poses of two frames each give four delivered frames and a count of 5 once the end has been
    // reported.
    int grabs = 0;
    int setCalibrations = 0;
    bool released = false;
    // Overwritten at each grab, so it holds the run flag as it was at the latest grab, not whether
    // it was set throughout.
    bool flagWhileGrabbing = false;
};

// The script a BoardStreamDevice plays. The device keeps a reference and reads the poses and the
// two frame triggers during the run, but takes over camera and printError in its constructor. That
// happens in the open hook, so a test may still change them until run() is called.
struct Stream {
    std::shared_ptr<const Tam::CameraSensorSimpleCV> camera;
    std::vector<sim::Pose> poses;
    int framesPerPose = 2;
    double printError = 0.0;          // metres, the printed circles off the model
    // Frames count from 1 here and below: grab() raises currentFrame before it compares, so the
    // default 0 matches no frame.
    unsigned stopAtFrame = 0;         // asks the run to stop at this frame (0: never)
    unsigned throwAtFrame = 0;        // the grab throws at this frame (0: never)
};

// Plays the scripted stream as a capture device and notes what the run does with it. Script, clock
// and record are references to objects that have to outlive the device; here they are members of
// the fixture, while the device is handed to the capture.
class BoardStreamDevice : public VgCaptureDevice {
public:
    BoardStreamDevice(const Stream& stream, std::uint64_t& clockMs, DeviceRecord& record)
        : m_stream(stream), m_clock(clockMs), m_record(record), m_renderer(stream.camera, 4)
    {
        // The board has to be the one InteractiveCalibration::boardModel() describes: 3 x 5 = 15
        // circles on a 0.04 m step.
        sim::GridBoardConfig config;
        config.size = {3, 5};
        config.scale = 0.04;
        config.radius = 0.01;
        config.additional = 0;
        config.printError = stream.printError;
        m_board = sim::circleGridBoard(config);
        // The run names its files after this text, DEPTHCAM_0042.xml for an accepted result and
        // DEPTHCAM_0042-rms.xml for a rejected one, so deviceFile() and rejectedFile() must change
        // with it.
        setText(deviceIdentText, L"%s", L"DEPTHCAM_0042");
        m_open = true;
    }
    DeviceDescription deviceState() override { return {400, 1}; }
    DeviceType deviceType() const override { return 400; }
    bool isOpened() const override { return m_open; }
    void release() override
    {
        m_open = false;
        m_record.released = true;
    }
    bool open(int, const String&, AttrContainerPtr) override { return m_open = true; }
    bool open(const String&, const String&, AttrContainerPtr) override { return false; }
    bool grab(bool) override
    {
        // Count, flag and clock come before the end check and the throw, so a grab that delivers
        // nothing still costs 33 ms and leaves its trace in the record.
        ++m_record.grabs;
        m_record.flagWhileGrabbing = Calibration::calibrationRuns();
        m_clock += 33;
        // With the fixture's 40 poses of two frames, grab 81 finds currentFrame at 80 and returns
        // false; currentFrame stays there, so later grabs fail as well.
        if (currentFrame >= m_stream.poses.size() * static_cast<unsigned>(m_stream.framesPerPose))
            return false; // the stream has ended
        ++currentFrame;
        // The frame that raises the stop request is still delivered; the run has to notice the
        // request itself.
        if (currentFrame == m_stream.stopAtFrame)
            setProgressStatus(ProgressStatus::UserStop);
        if (currentFrame == m_stream.throwAtFrame)
            throw std::runtime_error("the device's driver failed");
        return true;
    }
    bool retrieve(cv::Mat& image, int channel) override
    {
        // Before the first grab there is no pose to show, and the index below would start from
        // currentFrame - 1, one short of the first pose.
        if (channel != Color || currentFrame == 0)
            return false;
        // Frames 1 and 2 give pose 0, frames 3 and 4 pose 1: the integer division holds a board
        // still for framesPerPose frames.
        const std::size_t pose = (currentFrame - 1) / static_cast<unsigned>(m_stream.framesPerPose);
        // A pose is rendered once and kept, so the frames that share it are identical to the pixel
        // and the board stands perfectly still between them.
        auto [it, fresh] = m_images.try_emplace(pose);
        if (fresh) {
            sim::GreyExposure exposure;
            // Depends on the pose alone, not on time or on the number of frames, so a rerun works
            // on the same exposure settings.
            exposure.seed = 100 + pose;
            it->second = sim::exposeColour(m_renderer.render({{&m_board, m_stream.poses[pose]}}, sim::Pose{}), exposure,
                                           {1.0, 0.95, 0.9});
        }
        // cv::Mat copies share their pixels; without the clone, drawing into the retrieved image
        // would alter the kept one and with it the next frame of the pose.
        image = it->second.clone();
        return true;
    }
    bool hasChannel(int channel) const override { return channel == Color; }
    void setCalibration(VgCaptureCalibration& calibration) override
    {
        // Counted here and then passed on, so the base class behaves as usual while a test can
        // tell one hand-over from none or several.
        ++m_record.setCalibrations;
        VgCaptureDevice::setCalibration(calibration);
    }

private:
    const Stream& m_stream;
    std::uint64_t& m_clock;
    DeviceRecord& m_record;
    sim::PlanarRenderer m_renderer;
    sim::BoardLayout m_board;
    std::map<std::size_t, cv::Mat> m_images;
    bool m_open = false;
};

// Board poses before the camera (board to camera): the grid's middle
// 0.45 to 0.7 m away, moved about the view and tilted up to 35 degrees.
std::vector<sim::Pose> streamPoses(int count)
{
    // Centre of the grid in board coordinates: x runs from 0 to (2 * 2 + 1) * 0.04 = 0.2 m and y
    // from 0 to 4 * 0.04 = 0.16 m.
    const cv::Vec3d middle(0.1, 0.08, 0);
    std::vector<sim::Pose> poses;
    for (int i = 0; i < count; ++i) {
        // Stepping by 7 modulo count scatters the depths. For 40 poses, a count that shares no
        // factor with 7, each of the 40 depth steps comes up once: 0.45 m at i = 0, then 0.45 +
        // 0.25 * 7 / 40 = 0.494 m at i = 1. The tilt does the same with 11 and goes from 2.6 to
        // 12.25 degrees, so successive boards differ clearly.
        const double z = 0.45 + 0.25 * ((i * 7) % count) / count;
        const double tilt = 35 * kDeg * ((i * 11 + 3) % count) / count;
        const double phi = i * 2.4;
        const cv::Matx33d R = sim::axisAngle({0, 0, 1}, 0.2 * std::sin(i)) * sim::axisAngle({std::cos(phi), std::sin(phi), 0}, tilt);
        // The offset grows with the depth, which bounds the viewing angle: whatever z is, the
        // centre stays within 0.12 * 550 = 66 px sideways and 0.09 * 550 = 49.5 px up or down of
        // the principal point, before lens distortion.
        const cv::Vec3d at(0.12 * std::sin(i * 1.7) * z, 0.09 * std::cos(i * 1.3) * z, z);
        // Subtracting R * middle turns the board about its centre instead of its first circle: the
        // centre maps to R * middle + at - R * middle = at.
        poses.push_back({R, at - R * middle});
    }
    return poses;
}

// Picks the run's own messages out of the log, in order, and cuts each one up to and including the
// tag. Lines without the tag are dropped, so a test can compare the complete list without other
// log output getting in.
std::vector<std::string> runMessages()
{
    std::vector<std::string> out;
    const std::wstring_view tag = L"Calibration::calibrate: ";
    for (const auto& line : Tam::Models::logLines()) {
        const std::wstring_view text = line.text.view();
        const std::size_t at = text.find(tag);
        if (at != std::wstring_view::npos)
            out.push_back(String(std::wstring(text.substr(at + tag.size()))).stringAnsi());
    }
    return out;
}

// Ties the simulated device, its clock and the log to an InteractiveCalibration. The members are
// public because the set-up functions in RunsWithoutAResult change the stream through a plain
// reference to this class, which protected access would not allow even from a derived test.
class InteractiveCalibrationRun : public ::testing::Test {
public:
    void SetUp() override
    {
        VgCaptureDevice::setCalibrationFolder(String(m_folder.path().wstring()));
        // The status is not part of the fixture, so a stop request raised by an earlier stream
        // could still stand when the next run starts.
        setProgressStatus(0);
        // The truth the results are measured against: focal length 550 px, principal point at the
        // image centre ((640 - 1) / 2, (480 - 1) / 2), and a mild radial distortion.
        stream.camera = std::make_shared<Tam::CameraSensorSimpleCV>(cv::Matx33d(550, 0, 319.5, 0, 550, 239.5, 0, 0, 1),
                                                                   std::vector<double>{-0.1, 0.05, 0, 0, 0},
                                                                   cv::noArray(), cv::noArray(), cv::Size(640, 480));
        stream.poses = streamPoses(40);
        // runMessages() reads the whole log, so what earlier tests left there has to go first.
        Tam::Models::clearLog();
    }
    void TearDown() override
    {
        setProgressStatus(0);
        // The folder is a static setting that outlives the fixture; left alone, later tests would
        // still be pointed at this fixture's scratch folder.
        VgCaptureDevice::setCalibrationFolder(String(L"calibration"));
    }

    int run(InteractiveCalibration& calibration) { return calibration.run(400, VgCaptureDevice::Color); }

    // Builds a calibration whose device, clock and pauses come from the fixture. With opens false
    // the && stops before a device is made, so the record stays untouched. The hooks keep the
    // fixture's pointer, so the calibration must not outlive it; opens is captured by value
    // because the parameter is gone once the function returns.
    InteractiveCalibration calibration(bool opens = true)
    {
        InteractiveCalibration::Hooks hooks;
        hooks.open = [this, opens](VgVideoCapture& capture, int type) {
            EXPECT_EQ(type, 400);
            return opens && capture.open(std::make_unique<BoardStreamDevice>(stream, clockMs, record), String(L""));
        };
        hooks.ticks = [this] { return clockMs; };
        // A pause moves the same clock that ticks reads, so waiting for a time to pass comes to an
        // end without real time passing.
        hooks.sleep = [this](unsigned ms) { clockMs += ms; };
        return InteractiveCalibration(hooks);
    }

    std::filesystem::path deviceFile() const { return m_folder.path() / "DEPTHCAM_0042.xml"; }
    std::filesystem::path rejectedFile() const { return m_folder.path() / "DEPTHCAM_0042-rms.xml"; }

    ScratchFolder m_folder{"calib_interactive"};
    tracking_test::OptionsOnly m_options;
    Stream stream;
    std::uint64_t clockMs = 5000;
    DeviceRecord record;
};

} // namespace

TEST_F(InteractiveCalibrationRun, ThirtyStillPosesAreTakenCalibratedAndSaved)
{
    InteractiveCalibration c = calibration();
    const std::uint64_t start = clockMs;
    EXPECT_EQ(run(c), 0);
    const InteractiveCalibration::Outcome& o = c.outcome();
    EXPECT_EQ(o.accepted, 30);
    ASSERT_TRUE(o.calibrated);
    EXPECT_LE(o.rms, InteractiveCalibration::kRmsLimit);
    EXPECT_TRUE(o.rmsAccepted);
    // Relative to the true 550 px; the limit of 0.005 below allows an error of 2.75 px.
    const double focalError = std::abs(o.cameraMatrix.at<double>(0, 0) / 550.0 - 1);
    std::printf("interactive: %d views in %d frames (%.1f s of stream), RMS %.4f px, focal %.2f (error %.3f %%)\n",
                o.accepted, record.grabs, (clockMs - start) / 1000.0, o.rms, o.cameraMatrix.at<double>(0, 0),
                focalError * 100);
    EXPECT_LT(focalError, 0.005);
    // At most one pass per 100 ms.
    EXPECT_GE(clockMs - start, 100u * static_cast<unsigned>(record.grabs - 1));

    // Saved to the device's file and handed to the device; the run flag was
    // set while it ran and is clear now; the device is released.
    ASSERT_TRUE(std::filesystem::exists(deviceFile()));
    EXPECT_EQ(o.savedFile, String(deviceFile().wstring()));
    VgCaptureCalibration saved;
    // Read back into a fresh object, so the check covers what is on disk and not what the run
    // still holds in memory.
    ASSERT_TRUE(saved.load(String(deviceFile().wstring())));
    ASSERT_NE(saved.calibration(VgCaptureDevice::Color), nullptr);
    cv::Mat K, D;
    saved.calibration(VgCaptureDevice::Color)->getBestFitCVModel(K, D);
    EXPECT_NEAR(K.at<double>(0, 0), o.cameraMatrix.at<double>(0, 0), 1e-6);
    EXPECT_EQ(record.setCalibrations, 1);
    EXPECT_TRUE(record.flagWhileGrabbing);
    // The calibration object is still alive here, so the release has to happen inside run() and
    // cannot be left to its destructor.
    EXPECT_TRUE(record.released);
    EXPECT_FALSE(Calibration::calibrationRuns());
    EXPECT_FALSE(std::filesystem::exists(rejectedFile()));

    // The messages in order: the pie from 0 to 30 of 30 with a beep per view,
    // the calculation, the RMS, the clear.
    std::vector<std::string> expected{"pie: 0 of 30 patterns"};
    // With the opening pie and the four closing messages the list has 1 + 60 + 4 = 65 entries;
    // comparing whole lists also catches a surplus or misplaced message.
    for (int i = 1; i <= 30; ++i) {
        expected.push_back("beep 0");
        expected.push_back("pie: " + std::to_string(i) + " of 30 patterns");
    }
    expected.push_back("message: Calculate calibration");
    char rms[64];
    std::snprintf(rms, sizeof rms, "message: Calibration RMS %.3f", o.rms);
    expected.push_back(rms);
    expected.push_back("beep 0");
    expected.push_back("clear");
    EXPECT_EQ(runMessages(), expected);
    // The picture "Calibration" under the model's root shows the stream.
    EXPECT_TRUE(Tam::Videogrammetry::getFolder<Tam::Video>(
        Vek_1_1::SmartPtr<Tam::Object>(Tam::Models::instance().theRoot(-1)), String(L"Calibration"), false));
}

TEST_F(InteractiveCalibrationRun, ARejectedRmsIsSavedBesideTheDeviceFileNotInTheCurrentFolder)
{
    // Circles printed up to 3 mm off the model: no lens model fits them within 0.7 px.
    stream.printError = 0.003;
    setPluginOptionValue<int>(L"calib-numCalibrationImages", 12);
    InteractiveCalibration c = calibration();
    // The return value does not tell a good result from a bad one: it is 0 here although the RMS
    // is rejected. The outcome tells them apart, with calibrated true and rmsAccepted false.
    EXPECT_EQ(run(c), 0);
    ASSERT_TRUE(c.outcome().calibrated);
    std::printf("misprinted board: RMS %.3f px\n", c.outcome().rms);
    // In the image, the largest misprint of 3 mm is 0.003 * 550 / 0.7 = 2.4 px at the far end of
    // the depth range and 0.003 * 550 / 0.45 = 3.7 px at the near end, several times the limit.
    EXPECT_GT(c.outcome().rms, InteractiveCalibration::kRmsLimit);
    EXPECT_FALSE(c.outcome().rmsAccepted);
    EXPECT_TRUE(std::filesystem::exists(rejectedFile()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "DEPTHCAM_0042-rms.xml"));
    EXPECT_FALSE(std::filesystem::exists(deviceFile()));
    EXPECT_EQ(record.setCalibrations, 0);
    const std::vector<std::string> messages = runMessages();
    ASSERT_GE(messages.size(), 3u);
    char text[96];
    // The 0.700 is kRmsLimit written out, so a new limit needs a new text here.
    std::snprintf(text, sizeof text, "error: Calibration failed RMS %.3f > 0.700", c.outcome().rms);
    // Counted from the end, because the number of pie and beep messages before depends on the
    // number of views. The size check above keeps size() - 3 from wrapping round.
    EXPECT_EQ(messages[messages.size() - 3], text);
    EXPECT_EQ(messages[messages.size() - 2], "beep 16");
    EXPECT_EQ(messages.back(), "clear");
    EXPECT_FALSE(Calibration::calibrationRuns());
}

TEST_F(InteractiveCalibrationRun, RunsWithoutAResult)
{
    struct Case {
        const char* what;
        std::function<void(InteractiveCalibrationRun&)> setUp;
        // A value of 0 demands that the run gives up without a single grab.
        int grabsAtMost;
    };
    const Case cases[] = {
        {"a stop request at frame 9", [](InteractiveCalibrationRun& t) { t.stream.stopAtFrame = 9; }, 10},
        {"the stream ends before 30 views", [](InteractiveCalibrationRun& t) { t.stream.poses.resize(10); }, 21},
        {"\"calib-maxFrames\" at 0", [](InteractiveCalibrationRun&) { setPluginOptionValue<int>(L"calib-maxFrames", 0); }, 0},
        {"\"calib-numCalibrationImages\" below 1",
         [](InteractiveCalibrationRun&) { setPluginOptionValue<int>(L"calib-numCalibrationImages", 0); }, 0},
    };
    for (const Case& k : cases) {
        // GoogleTest calls SetUp and TearDown once around the whole test, so each case calls them
        // itself; both therefore have to bear being run repeatedly.
        SetUp();
        // SetUp() leaves the record alone; kept from the case before, released would already be
        // true and the grabs would add up.
        record = {};
        // Options keep their value from case to case, so a 0 set by one case would otherwise still
        // hold in the next.
        setPluginOptionValue<int>(L"calib-maxFrames", 10000);
        setPluginOptionValue<int>(L"calib-numCalibrationImages", 30);
        k.setUp(*this);
        InteractiveCalibration c = calibration();
        EXPECT_EQ(run(c), 0) << k.what;
        EXPECT_FALSE(c.outcome().calibrated) << k.what;
        EXPECT_LE(record.grabs, k.grabsAtMost) << k.what;
        const std::vector<std::string> messages = runMessages();
        ASSERT_GE(messages.size(), 3u) << k.what;
        EXPECT_EQ(messages[messages.size() - 3], "error: Calibration stopped without result") << k.what;
        EXPECT_EQ(messages[messages.size() - 2], "beep 16") << k.what;
        EXPECT_EQ(messages.back(), "clear") << k.what;
        EXPECT_FALSE(Calibration::calibrationRuns()) << k.what;
        // Holds for the cases without a grab too: the device has been opened by then and must be
        // released all the same.
        EXPECT_TRUE(record.released) << k.what;
        EXPECT_FALSE(std::filesystem::exists(deviceFile())) << k.what;
        TearDown();
    }
}

TEST_F(InteractiveCalibrationRun, SetUpFailuresAndExceptionsLeaveTheFlagClear)
{
    InteractiveCalibration closed = calibration(false);
    EXPECT_EQ(run(closed), 1);
    EXPECT_FALSE(Calibration::calibrationRuns());
    EXPECT_EQ(runMessages(), std::vector<std::string>{"device type 400 cannot be opened"}); // nothing posted

    // No device of the type at all: the real capture opens nothing.
    EXPECT_EQ(Calibration::calibrate(12345, VgCaptureDevice::Color), 1);
    EXPECT_FALSE(Calibration::calibrationRuns());

    stream.throwAtFrame = 3;
    InteractiveCalibration throwing = calibration();
    // The exception passes through run() to the caller, so flag and device have to be put back on
    // the way out. No recording device was made earlier in this test, so released can only come
    // from this run.
    EXPECT_THROW(run(throwing), std::runtime_error);
    EXPECT_FALSE(Calibration::calibrationRuns());
    EXPECT_TRUE(record.released);
}

TEST(InteractiveCalibrationPatterns, PatternDistance)
{
    const std::vector<cv::Point2f> a{{0, 0}, {10, 0}, {20, 0}};
    const std::vector<cv::Point2f> shifted{{3, 4}, {13, 4}, {23, 4}};
    const std::vector<cv::Point2f> halfSpan{{0, 0}, {5, 0}, {10, 0}};
    const double largest = std::numeric_limits<double>::max();
    struct Case {
        const char* what;
        std::vector<cv::Point2f> x, y;
        double distance;
    };
    // The distances follow from the mean shift of corresponding points times the ratio of the
    // longer span to the shorter, which is why swapping the two changes nothing. In the shifted
    // case the spans are equal and each point moves by (3, 4), so the result is 5 * 1.
    const Case cases[] = {
        {"equal detections", a, a, 0.0},
        {"shifted by 5 px", a, shifted, 5.0},
        // mean shift (0 + 5 + 10) / 3 = 5, spans 20 and 10: twice the mean
        {"half the span", a, halfSpan, 10.0},
        {"half the span, other way round", halfSpan, a, 10.0},
        {"an empty detection", {}, a, largest},
        {"lengths differ", a, {{0, 0}, {10, 0}}, largest},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(InteractiveCalibration::patternDistance(c.x, c.y), c.distance) << c.what;
    // Without earlier patterns nothing is close, hence the largest double. An empty detection
    // gives 0 in the next check, although patternDistance() returns the largest value when one
    // side is empty.
    EXPECT_EQ(InteractiveCalibration::closestPatternDistance({}, a), largest);
    EXPECT_EQ(InteractiveCalibration::closestPatternDistance({a}, {}), 0.0);
    // The minimum counts: halfSpan is 10 away from a, shifted only 5.
    EXPECT_DOUBLE_EQ(InteractiveCalibration::closestPatternDistance({halfSpan, shifted}, a), 5.0);
    // The board model: row r, column c at ((2 c + r mod 2) 0.04, r 0.04).
    const std::vector<cv::Point3f> board = InteractiveCalibration::boardModel();
    ASSERT_EQ(board.size(), 15u);
    // Three circles per row: index 4 is row 1, column 1, so x = (2 + 1) * 0.04 = 0.12 and y =
    // 0.04. Index 14 is row 4, column 2, so x = y = 4 * 0.04 = 0.16.
    EXPECT_LT(cv::norm(board[4] - cv::Point3f(0.12f, 0.04f, 0.f)), 1e-7);
    EXPECT_LT(cv::norm(board[14] - cv::Point3f(0.16f, 0.16f, 0.f)), 1e-7);
}

// The commands' side: the plug-in's binding reaches this calibration, the
// record command and the video calibration command see its run flag, and
// "KyrCmd:VideoCalibrate" acts (here, without a user-interface state or a
// device other than the scanner, by doing nothing) instead of answering
// that it is not available.
TEST_F(InteractiveCalibrationRun, TheCommandsSeeTheRun)
{
    const VideoCalibration* binding = ServiceSlot<VideoCalibration>::get();
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->calibrate(12345, VgCaptureDevice::Color), 1); // no device of that type
    EXPECT_FALSE(binding->runs());

    setPluginOptionValue<int>(L"calib-numCalibrationImages", 2);
    bool seenByBinding = false, seenByRecord = false;
    stream.stopAtFrame = 0;
    InteractiveCalibration::Hooks hooks;
    hooks.open = [&](VgVideoCapture& capture, int) {
        return capture.open(std::make_unique<BoardStreamDevice>(stream, clockMs, record), String(L""));
    };
    hooks.ticks = [this] { return clockMs; };
    // The flag is clear again once run() returns, so it is sampled in the pause, which is called
    // from inside the run. Both results latch: one pause that sees the run is enough.
    hooks.sleep = [&](unsigned ms) {
        clockMs += ms;
        seenByBinding = seenByBinding || binding->runs();
        seenByRecord = seenByRecord || RecordConditions::current().cameraCalibrating;
    };
    InteractiveCalibration c(hooks);
    EXPECT_EQ(run(c), 0);
    EXPECT_TRUE(seenByBinding);
    EXPECT_TRUE(seenByRecord);
    EXPECT_FALSE(binding->runs());
    EXPECT_FALSE(RecordConditions::current().cameraCalibrating);

    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(L"KyrCmd:VideoCalibrate"));
    ASSERT_NE(command, nullptr);
    Tam::StateContext context;
    // Drops the run's messages, so the loop below looks at what the command itself logs; an empty
    // log passes too.
    Tam::Models::clearLog();
    EXPECT_EQ(command->execute(context), Tam::CommandResult::Done);
    for (const auto& line : Tam::Models::logLines())
        EXPECT_EQ(line.text.view().find(L"is not available yet"), std::wstring_view::npos);
}

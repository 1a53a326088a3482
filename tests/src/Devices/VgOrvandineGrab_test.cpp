/*
 * Runs the capture device against a simulated scanner, live and from recordings. A live test plugs
 * in the scanner, opens the device, and then per frame calls grab, retrieve for the wanted images
 * and, when recording, save; release comes before the file is opened again. Replay goes through
 * the same grab and retrieve calls on a second device, so live and replayed images and grab data
 * can be compared. Faults are switched on in the shared scanner object and waits run on a
 * simulated clock, which makes time limits and broken sensors repeatable. The outcome of a grab is
 * read both from its return value and from the code in the device's grab state.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include <opencv2/core.hpp>
#include "KyrFile/KyrQvr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

using Vek_1_1::String;

namespace {

// The constant exists for its side effect: the initialiser sets the variable before the tests run,
// so that the tests which capture stderr find the log text there. The last argument 0 leaves a
// value already present in the environment alone.
const bool kLogsToStderr = (setenv("KYR_LOG_STDERR", "1", 0), true);

// Size and type are compared first because cv::norm throws on images that do not match. A maximum
// norm of 0 then means that no pixel differs.
bool identical(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

struct Images {
    cv::Mat colour, ir0, ir1;
};

} // namespace

class VgOrvandineGrab : public ScannerDeviceFixture {
protected:
    // A live device on a scanner with a factory calibration.
    TestDevice& openLive(const String& output = String(L""))
    {
        plugWithFactory(3.0, "12");
        TestDevice& dev = device();
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void. A failed open therefore does not stop the test here.
        EXPECT_TRUE(dev.open(300, output, options));
        return dev;
    }

    // Returns void so that ASSERT can be used inside. A failed ASSERT leaves only this function
    // and not the test that called it, so callers should do nothing after it that relies on its
    // success.
    void recordAndReplay(const std::function<bool(const cv::Mat&, const cv::Mat&)>& same);

    // One frame as the grab thread takes it: grab, the three images, save.
    static bool takeFrame(TestDevice& dev, Images& images)
    {
        if (!dev.grab(false))
            return false;
        // The chain stops at the first image that fails and leaves the later ones unfetched. The
        // frame is saved even then, because save stands first in the return expression.
        const bool ok = dev.retrieve(images.colour, VgCaptureDevice::Color) &&
                        dev.retrieve(images.ir0, VgCaptureDevice::IrRight) &&
                        dev.retrieve(images.ir1, VgCaptureDevice::IrLeft);
        return dev.save() && ok;
    }
};

TEST_F(VgOrvandineGrab, LiveGrabGivesThreeImagesAndCompleteGrabData)
{
    TestDevice& dev = openLive();
    ASSERT_TRUE(dev.isOpened());
    // A stale non-zero code, so that the 0 expected below must have been written by this grab.
    dev.deviceGrabState().code = 1;
    ASSERT_TRUE(dev.grab(false));
    EXPECT_EQ(dev.deviceGrabState().code, 0);

    Images images;
    ASSERT_TRUE(dev.retrieve(images.colour, VgCaptureDevice::Color));
    ASSERT_TRUE(dev.retrieve(images.ir0, VgCaptureDevice::IrRight));
    ASSERT_TRUE(dev.retrieve(images.ir1, VgCaptureDevice::IrLeft));
    const cv::Size colourSize(dev.imgWidth(VgCaptureDevice::Color), dev.imgHeight(VgCaptureDevice::Color));
    EXPECT_EQ(images.colour.type(), CV_8UC1); // the raw colour sensor image
    EXPECT_EQ(images.colour.size(), colourSize);
    // A mean above 0 rules out the black image that a camera without a finished capture gives.
    for (const cv::Mat* ir : {&images.ir0, &images.ir1}) {
        EXPECT_EQ(ir->type(), CV_8UC1);
        EXPECT_EQ(ir->size(), cv::Size(1280, 1024));
        EXPECT_GT(cv::mean(*ir)[0], 0.0);
    }

    VgOrvandine::GrabData g;
    dev.getGrabData(g);
    EXPECT_GT(g.timestamp, 0.0);
    EXPECT_NEAR(g.laserTemperature, scanner->laserTemperature(), 0.1);
    EXPECT_NEAR(g.hubTemperature, scanner->hubTemperature(), 0.1);
    EXPECT_EQ(g.captureMode, VgOrvandineCaptureSettings::Standard);
    EXPECT_GT(g.colorExposureTime, 0.0);
    EXPECT_GT(g.irExposureTime[0], 0.0);
    EXPECT_GT(g.irExposureTime[1], 0.0);
    // The gains in the grab data must be those the device reports itself, whatever their values
    // are.
    unsigned char r = 0, gr = 0, b = 0;
    dev.getRGBGains(r, gr, b);
    EXPECT_EQ(g.colorGainRed, r);
    EXPECT_EQ(g.colorGainGreen, gr);
    EXPECT_EQ(g.colorGainBlue, b);
    // The motion record: the direction of gravity, a unit vector.
    const float* up = g.motion.gravity;
    EXPECT_NEAR(std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]), 1.0, 1e-3);

    // Channels without a live image.
    cv::Mat other(2, 2, CV_8UC1);
    // The matrix starts with 2 x 2 pixels so that emptying it can be seen. Sparse3D succeeds
    // without an image, while the unknown channel 12 fails, and both leave the matrix empty.
    EXPECT_TRUE(dev.retrieve(other, VgCaptureDevice::Sparse3D));
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(dev.retrieve(other, 12));
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(dev.get(0), 0.0);
    EXPECT_TRUE(dev.hasChannel(VgCaptureDevice::Sparse3D));
    EXPECT_TRUE(dev.hasChannel(VgCaptureDevice::Color));
    // hasChannel does not tell whether retrieve works: it denies IrRight, although that image was
    // retrieved above.
    EXPECT_FALSE(dev.hasChannel(VgCaptureDevice::IrRight));
}

TEST_F(VgOrvandineGrab, LaserTemperatureWindow)
{
    TestDevice& dev = openLive();
    struct Case {
        double celsius;
        bool ok;
        int code;
    };
    // Both limits belong to the window, 0 and 50 degrees included. The nearest failing cases lie
    // 1/16 degree outside and get a different code for too hot and too cold. Steps of 1/16 are
    // exact in float, so the comparison with the grab data loses nothing.
    for (const Case c : {Case{25.0, true, 0}, Case{0.0, true, 0}, Case{50.0, true, 0}, Case{50.0625, false, 0x9811},
                         Case{80.0, false, 0x9811}, Case{-0.0625, false, 0x9812}, Case{-20.0, false, 0x9812}}) {
        scanner->faults().laserTemperature = c.celsius;
        // No case expects -7, so a grab that left the code untouched would be noticed, whether it
        // succeeds or fails.
        dev.deviceGrabState().code = -7;
        EXPECT_EQ(dev.grab(false), c.ok) << c.celsius;
        EXPECT_EQ(dev.deviceGrabState().code, c.code) << c.celsius;
        VgOrvandine::GrabData g;
        // The temperature must reach the grab data even when the grab is refused because of it.
        dev.getGrabData(g);
        EXPECT_FLOAT_EQ(g.laserTemperature, static_cast<float>(c.celsius));
    }
}

// Without waits of its own the device waits on the host's clock: on the
// simulation's clock the thousand polls take ten seconds of it and no wall time.
TEST_F(VgOrvandineGrab, CameraThatNeverFinishesTimesOutOnTheProcessClock)
{
    TestDevice& dev = openLive();
    dev.setGrabWaits({});
    scanner->faults().neverFinishCamera = KyrSim::kLeftIr;
    // Puts the simulated clock in place of the process clock until the end of the test. The
    // destructor takes it out on every way out of the scope, so that later tests do not run on it.
    struct ProcessClockScope {
        explicit ProcessClockScope(std::shared_ptr<const KyrSim::SimClock> c) { KyrSim::installProcessClock(std::move(c)); }
        ~ProcessClockScope() { KyrSim::installProcessClock(nullptr); }
    } onSimulatedTime(clock);
    const double before = clock->nowMs();
    const auto wallStart = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    const bool grabbed = dev.grab(false);
    const std::string log = testing::internal::GetCapturedStderr();
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_FALSE(grabbed);
    EXPECT_EQ(dev.deviceGrabState().code, resultNumber(VgIo::IOResult::NoData));
    EXPECT_NE(log.find("Orvandine camera initialization failed"), std::string::npos);
    // A thousand polls have 999 pauses of 10 ms between them: 9990 ms, with no pause after the
    // last poll.
    EXPECT_DOUBLE_EQ(clock->nowMs() - before, 999 * 10.0);
    EXPECT_LT(wallMs, 5000.0); // a real wait would take ten seconds
}

TEST_F(VgOrvandineGrab, CameraThatNeverFinishesFailsAfterTenSecondsWithItsCode)
{
    TestDevice& dev = openLive();
    scanner->faults().neverFinishCamera = KyrSim::kLeftIr;
    int waitedMs = 0;
    VgOrvandine::GrabWaits waits;
    // Stands in for the real sleep: it adds up the requested time and moves the simulated clock by
    // the same amount. It refers to local variables, so the device may grab with these waits only
    // while this test body runs.
    waits.sleep = [&](int ms) {
        waitedMs += ms;
        clock->advance(ms);
    };
    dev.setGrabWaits(waits);
    dev.deviceGrabState().code = 0; // a success before must not stand
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dev.grab(false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(waitedMs, 999 * 10);
    EXPECT_EQ(dev.deviceGrabState().code, resultNumber(VgIo::IOResult::NoData));
    EXPECT_NE(log.find("Orvandine camera initialization failed"), std::string::npos);
}

TEST_F(VgOrvandineGrab, SensorReadFailureFailsTheGrabWithItsCode)
{
    TestDevice& dev = openLive();
    dev.deviceGrabState().code = 0;
    scanner->failI2cTransfer(1, 50);
    EXPECT_FALSE(dev.grab(false));
    // Which code comes out is left open; it only has to replace the 0 set above.
    EXPECT_NE(dev.deviceGrabState().code, 0);
}

// Records 20 live frames, replays them and compares each image with `same`
// and the grab data exactly.
void VgOrvandineGrab::recordAndReplay(const std::function<bool(const cv::Mat&, const cv::Mat&)>& same)
{
    const std::string path = tempFile("twenty.qvr");
    std::vector<Images> live;
    std::vector<VgOrvandine::GrabData> liveData;
    {
        TestDevice& dev = openLive(String(path.c_str()));
        for (int i = 0; i < 20; ++i) {
            // A new object for each frame matters: copying a cv::Mat shares its pixels, so with
            // one reused object the stored frames could all end up showing the last image.
            Images images;
            ASSERT_TRUE(takeFrame(dev, images)) << i;
            live.push_back(images);
            liveData.emplace_back();
            dev.getGrabData(liveData.back());
            // Spreads the 20 frames over one second of simulated time.
            clock->advance(50);
        }
        // The recording must be closed before the second device opens the same file.
        dev.release();
    }

    TestDevice& replay = device();
    ASSERT_TRUE(replay.open(String(path.c_str()), String(L""), options));
    EXPECT_FALSE(replay.isLiveStream());
    EXPECT_EQ(replay.getCaptureDeviceIdent(), String(L"ORVANDINE_12123456"));
    EXPECT_EQ(replay.imgWidth(VgCaptureDevice::IrRight), 1280);
    for (int i = 0; i < 20; ++i) {
        Images images;
        ASSERT_TRUE(replay.grab(false)) << i;
        ASSERT_TRUE(replay.retrieve(images.colour, VgCaptureDevice::Color));
        ASSERT_TRUE(replay.retrieve(images.ir0, VgCaptureDevice::IrRight));
        ASSERT_TRUE(replay.retrieve(images.ir1, VgCaptureDevice::IrLeft));
        EXPECT_TRUE(same(images.colour, live[i].colour)) << i;
        EXPECT_TRUE(same(images.ir0, live[i].ir0)) << i;
        EXPECT_TRUE(same(images.ir1, live[i].ir1)) << i;
        VgOrvandine::GrabData g;
        replay.getGrabData(g);
        const VgOrvandine::GrabData& l = liveData[i];
        EXPECT_DOUBLE_EQ(g.timestamp, l.timestamp);
        EXPECT_EQ(g.laserTemperature, l.laserTemperature);
        EXPECT_EQ(g.hubTemperature, l.hubTemperature);
        EXPECT_EQ(g.colorGainMaster, l.colorGainMaster);
        EXPECT_EQ(g.irGain, l.irGain);
        // The exposure times are narrowed to float on both sides, so the recording has to keep
        // them only to that precision, unlike the timestamp, which is compared as a double.
        EXPECT_FLOAT_EQ(static_cast<float>(g.colorExposureTime), static_cast<float>(l.colorExposureTime));
        EXPECT_FLOAT_EQ(static_cast<float>(g.irExposureTime[1]), static_cast<float>(l.irExposureTime[1]));
    }
    // The end of the recording closes the device.
    EXPECT_FALSE(replay.grab(false));
    EXPECT_FALSE(replay.isOpened());
}

TEST_F(VgOrvandineGrab, RecordedFramesReplayBitIdenticalInTheRawFormat)
{
    setOptionByName<String>(*options, String(L"OrvandineFormat"), String(L".RAW"));
    recordAndReplay(identical);
}

// The default format stores the images as JPEG, the colour at quality 90 and
// the infrared at 95: on the simulated sensor's images that moves a pixel by
// about 2 grey levels RMS, by less than 20 everywhere.
TEST_F(VgOrvandineGrab, RecordedFramesReplayWithinJpegLossInTheDefaultFormat)
{
    // The root mean square is the L2 norm divided by the root of the pixel count: for 1280 x 1024
    // that root is about 1144.9, so an error of 2 in each pixel gives a norm near 2290 and a
    // result of 2. It must also be above 0, because an exact copy would mean that the images were
    // not stored with loss.
    recordAndReplay([](const cv::Mat& a, const cv::Mat& b) {
        if (a.size() != b.size() || a.type() != b.type()) return false;
        const double rms = cv::norm(a, b, cv::NORM_L2) / std::sqrt(static_cast<double>(a.total()));
        const double largest = cv::norm(a, b, cv::NORM_INF);
        return rms > 0.0 && rms < 3.0 && largest < 20.0;
    });
}

TEST_F(VgOrvandineGrab, HighFlagCameraIsTurnedAndTheOtherCopiedStraight)
{
    TestDevice& dev = openLive();
    ASSERT_TRUE(dev.grab(false));
    Images images;
    ASSERT_TRUE(dev.retrieve(images.ir0, VgCaptureDevice::IrRight));
    ASSERT_TRUE(dev.retrieve(images.ir1, VgCaptureDevice::IrLeft));
    const auto& cams = dev.cameraRecords();
    ASSERT_FALSE(cams[0].highFlag);
    ASSERT_TRUE(cams[1].highFlag);
    void* memory0 = nullptr;
    void* memory1 = nullptr;
    ASSERT_EQ(uEye::sdk().getImageMem(cams[0].handle, &memory0), 0);
    ASSERT_EQ(uEye::sdk().getImageMem(cams[1].handle, &memory1), 0);
    // These matrices take rows before columns and wrap the camera memory without copying it, so no
    // further grab may come between the retrieves and the comparison.
    const cv::Mat raw0(1024, 1280, CV_8UC1, memory0), raw1(1024, 1280, CV_8UC1, memory1);
    cv::Mat turned;
    // Flip code -1 mirrors both axes, which is a turn by 180 degrees.
    cv::flip(raw1, turned, -1);
    EXPECT_TRUE(identical(images.ir0, raw0));
    EXPECT_TRUE(identical(images.ir1, turned));
    // Shows that the picture differs from its turned self; otherwise the check before it would
    // prove nothing.
    EXPECT_FALSE(identical(images.ir1, raw1));
}

TEST_F(VgOrvandineGrab, CameraThatDoesNotDeliverGivesABlackImageRecordedAsMissing)
{
    const std::string path = tempFile("missing.qvr");
    TestDevice& dev = openLive(String(path.c_str()));
    ASSERT_TRUE(dev.grab(false));
    // The right camera starts another capture that never completes.
    scanner->faults().neverFinishCamera = KyrSim::kRightIr;
    const uEye::Handle right = dev.cameraRecords()[0].handle;
    ASSERT_EQ(uEye::sdk().freezeVideo(right, 0), 0);
    ASSERT_EQ(uEye::sdk().forceTrigger(right), 0);
    Images images;
    EXPECT_TRUE(dev.retrieve(images.colour, VgCaptureDevice::Color));
    EXPECT_FALSE(dev.retrieve(images.ir0, VgCaptureDevice::IrRight));
    EXPECT_EQ(images.ir0.size(), cv::Size(1280, 1024));
    EXPECT_EQ(cv::countNonZero(images.ir0), 0);
    EXPECT_TRUE(dev.retrieve(images.ir1, VgCaptureDevice::IrLeft));
    // Saving succeeds although one retrieve failed; the gap is kept as a flag on the channel.
    ASSERT_TRUE(dev.save());
    // The value -1 turns the fault off; the next grab needs all cameras to finish.
    scanner->faults().neverFinishCamera = -1;

    // An image memory that cannot be read fails the retrieve.
    ASSERT_TRUE(dev.grab(false));
    scanner->faults().imageMemoryErrorCamera = KyrSim::kLeftIr;
    EXPECT_FALSE(dev.retrieve(images.ir1, VgCaptureDevice::IrLeft));
    scanner->faults().imageMemoryErrorCamera = -1;
    dev.release();

    KyrQvr reader;
    ASSERT_TRUE(reader.open(path));
    ASSERT_TRUE(reader.grab());
    EXPECT_EQ(reader.channelFlags(VgCaptureDevice::IrRight), KyrQvr::kChannelMissing);
    EXPECT_EQ(reader.channelFlags(VgCaptureDevice::IrLeft), 0u);
    EXPECT_EQ(reader.channelFlags(VgCaptureDevice::Color), 0u);
    cv::Mat stored;
    ASSERT_TRUE(reader.retrieveChannelImg(VgCaptureDevice::IrRight, stored));
    // images.ir0 still holds the black image of the first frame, since the later retrieve was
    // given only ir1. The second frame was never saved.
    EXPECT_TRUE(identical(stored, images.ir0));
}

TEST_F(VgOrvandineGrab, ReplaySeeksByOneBasedFrameAndCopiesChannelsToANewRecording)
{
    // Raw recordings, so that the copied images compare bit for bit.
    setOptionByName<String>(*options, String(L"OrvandineFormat"), String(L".RAW"));
    const std::string first = tempFile("first.qvr"), copy = tempFile("copy.qvr");
    std::vector<cv::Mat> ir0;
    {
        TestDevice& dev = openLive(String(first.c_str()));
        for (int i = 0; i < 5; ++i) {
            Images images;
            ASSERT_TRUE(takeFrame(dev, images));
            ir0.push_back(images.ir0);
        }
        dev.release();
    }
    setOptionByName<int>(*options, String(L"OrvandineSaveMode"), 1);
    TestDevice& replay = device();
    ASSERT_TRUE(replay.open(String(first.c_str()), String(copy.c_str()), options));
    // The recording has five frames, numbered from 1, so 6 is the first number to be refused.
    EXPECT_FALSE(replay.seek(0 + 6)); // past the end
    ASSERT_TRUE(replay.seek(3));      // frame 3 is the reader's index 2
    cv::Mat image;
    ASSERT_TRUE(replay.grab(false));
    ASSERT_TRUE(replay.retrieve(image, VgCaptureDevice::IrRight));
    EXPECT_TRUE(identical(image, ir0[2]));
    ASSERT_TRUE(replay.save());
    // Goes on from the frame sought: this is frame 4, or ir0[3].
    ASSERT_TRUE(replay.grab(false));
    ASSERT_TRUE(replay.retrieve(image, VgCaptureDevice::IrRight));
    ASSERT_TRUE(replay.save());
    EXPECT_FALSE(replay.retrieve(image, VgCaptureDevice::Depth));
    EXPECT_TRUE(image.empty());
    replay.release();

    KyrQvr reader;
    ASSERT_TRUE(reader.open(copy));
    // Only the two saved frames are in the copy, not the five of the source.
    EXPECT_EQ(reader.frameCount(), 2u);
    EXPECT_EQ(reader.serialNumber(), "12123456");
    // These are indices into the source images; the reader itself simply steps through its two
    // frames.
    for (int i : {2, 3}) {
        ASSERT_TRUE(reader.grab());
        ASSERT_TRUE(reader.retrieveChannelImg(VgCaptureDevice::IrRight, image));
        EXPECT_TRUE(identical(image, ir0[i])) << i;
        EXPECT_FALSE(reader.retrieveChannelImg(VgCaptureDevice::Color, image)); // not retrieved
    }
}

TEST_F(VgOrvandineGrab, DamagedRecordedFrameIsSkippedAndReported)
{
    setOptionByName<String>(*options, String(L"OrvandineFormat"), String(L".RAW"));
    const std::string path = tempFile("damaged.qvr");
    std::vector<cv::Mat> ir0;
    {
        TestDevice& dev = openLive(String(path.c_str()));
        for (int i = 0; i < 3; ++i) {
            Images images;
            ASSERT_TRUE(takeFrame(dev, images));
            ir0.push_back(images.ir0);
        }
        dev.release();
    }
    std::uint64_t second = 0;
    {
        KyrQvr probe;
        ASSERT_TRUE(probe.open(path));
        // Index 1 is the second frame. The scope closes the reader before the file is changed.
        second = probe.frameOffset(1);
    }
    {
        // Opening for both reading and writing keeps the content; with out alone the file would be
        // truncated. The test relies on byte 200 after the offset lying inside the second frame
        // and not already being 0x5A.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(second + 200));
        f.put('\x5A');
    }
    TestDevice& replay = device();
    ASSERT_TRUE(replay.open(String(path.c_str()), String(L""), options));
    cv::Mat image;
    ASSERT_TRUE(replay.grab(false));
    EXPECT_FALSE(replay.grab(false)); // the damaged frame
    EXPECT_EQ(replay.deviceGrabState().code, resultNumber(VgIo::IOResult::NoData));
    // A damaged frame and the end of the recording both fail the grab, but only the end closes the
    // device. After damage the next grab goes on with the third frame and sets the code back to 0.
    EXPECT_TRUE(replay.isOpened());
    ASSERT_TRUE(replay.grab(false));
    EXPECT_EQ(replay.deviceGrabState().code, 0);
    ASSERT_TRUE(replay.retrieve(image, VgCaptureDevice::IrRight));
    EXPECT_TRUE(identical(image, ir0[2]));
    EXPECT_FALSE(replay.grab(false));
    EXPECT_FALSE(replay.isOpened());

    // A calibration run, which ends at the first grab that fails, is handed
    // the whole frame after the damaged one.
    TestDevice& calibration = device();
    ASSERT_TRUE(calibration.open(String(path.c_str()), String(L""), options));
    calibration.calibrationRunning.store(true);
    ASSERT_TRUE(calibration.grab(false));
    // With the calibration flag set, this one call passes over the damaged frame and delivers the
    // third, where the replay above needed two.
    ASSERT_TRUE(calibration.grab(false));
    EXPECT_EQ(calibration.deviceGrabState().code, 0);
    ASSERT_TRUE(calibration.retrieve(image, VgCaptureDevice::IrRight));
    EXPECT_TRUE(identical(image, ir0[2]));
    EXPECT_FALSE(calibration.grab(false));
    EXPECT_FALSE(calibration.isOpened());
    calibration.calibrationRunning.store(false);
}

// Each device follows the laser power it applied itself: a second device on
// a scanner back at its default power applies the option's power again,
// whatever the first one applied before.
TEST_F(VgOrvandineGrab, EachDeviceAppliesTheOptionsLaserPowerItself)
{
    plugWithFactory(3.0, "12");
    setOptionByName<bool>(*options, String(L"AllowChangeLaserPower"), true);
    const std::uint8_t defaultPower = scanner->laserPower().initial(0);
    // Keeps the wanted power, one below the default, above 0 and so distinct from both the default
    // and a laser set to 0.
    ASSERT_GT(defaultPower, 1);
    const int wanted = defaultPower - 1;
    setOptionByName<int>(*options, String(L"CurrentLaserPower"), wanted);
    Images images;
    TestDevice& first = device();
    ASSERT_TRUE(first.open(300, String(L""), options));
    ASSERT_TRUE(takeFrame(first, images));
    EXPECT_EQ(scanner->laserPower().wiper(0), wanted);
    first.release();

    scanner->laserPower().setInitial(defaultPower, scanner->laserPower().initial(1)); // back at the default
    TestDevice& second = device();
    ASSERT_TRUE(second.open(300, String(L""), options));
    // The options still hold the wanted power from the first device; the scanner no longer does,
    // so a match shows that this device wrote it.
    ASSERT_TRUE(takeFrame(second, images));
    EXPECT_EQ(scanner->laserPower().wiper(0), wanted);
}

TEST_F(VgOrvandineGrab, LaserPowerFromTheOptionIsClampedToTheDefaultPower)
{
    plugWithFactory(3.0, "12");
    setOptionByName<bool>(*options, String(L"AllowChangeLaserPower"), true);
    TestDevice& dev = device();
    ASSERT_TRUE(dev.open(300, String(L""), options));
    const std::uint8_t defaultPower = scanner->laserPower().initial(0);
    // The limit has to be applied before the value becomes a byte: 1000 cut to eight bits would be
    // 232 and -5 would be 251. The device stays open throughout, so a changed option must take
    // effect with the next frame.
    for (const int wanted : {250, 1000, -5, 120}) {
        setOptionByName<int>(*options, String(L"CurrentLaserPower"), wanted);
        Images images;
        ASSERT_TRUE(takeFrame(dev, images)) << wanted;
        const int expected = std::clamp(wanted, 0, static_cast<int>(defaultPower));
        EXPECT_EQ(scanner->laserPower().wiper(0), expected) << wanted;
        // The clamped value is also written back to the option, so -5 reads as 0 afterwards.
        EXPECT_EQ(option<int>(*options, L"CurrentLaserPower", -1), expected) << wanted;
    }
}

/*
 * Exercises grabbing on a simulated scanner: a live frame and its metadata, the laser temperature
 * limits, two ways a grab can fail, and the replay of a recording. Each test opens the device
 * through openLive() and then steers it through the scanner's fault settings and a simulated
 * clock, so no real time has to pass. The tests set the grab state's code to a known value before
 * grabbing, which shows that the grab itself wrote the value found afterwards.
 */
#include "tests/devices/ScannerDeviceFixture.h"

#include <opencv2/core.hpp>

#include <cstdlib>
#include <limits>

using Vek_1_1::String;

namespace {

// Set during static initialisation, before a test runs, because one test searches the captured
// stderr for a log message. The 0 leaves a value already present in the environment untouched.
const bool kLogsToStderr = (setenv("KYR_LOG_STDERR", "1", 0), true);

// Size and type are compared first because cv::norm throws on images that differ in them. A
// maximum norm of 0 then means that no pixel differs.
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
        // The ASSERT macros need a function returning void, so a failed open is recorded here
        // without ending the test.
        EXPECT_TRUE(dev.open(300, output, options));
        return dev;
    }

    // One frame as the grab thread takes it: grab, the three images, save.
    static bool takeFrame(TestDevice& dev, Images& images)
    {
        if (!dev.grab(false))
            return false;
        const bool ok = dev.retrieve(images.colour, VgCaptureDevice::Color) &&
                        dev.retrieve(images.ir0, VgCaptureDevice::IrRight) &&
                        dev.retrieve(images.ir1, VgCaptureDevice::IrLeft);
        // save() comes first in the expression so that the frame is saved even when an image could
        // not be retrieved.
        return dev.save() && ok;
    }
};

TEST_F(VgOrvandineGrab, LiveGrabGivesThreeImagesAndCompleteGrabData)
{
    TestDevice& dev = openLive();
    ASSERT_TRUE(dev.isOpened());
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
    unsigned char r = 0, gr = 0, b = 0;
    dev.getRGBGains(r, gr, b);
    EXPECT_EQ(g.colorGainRed, r);
    EXPECT_EQ(g.colorGainGreen, gr);
    EXPECT_EQ(g.colorGainBlue, b);

    // Channels without a live image.
    cv::Mat other(2, 2, CV_8UC1);
    // The image starts as 2 by 2, so its being empty afterwards shows that the call cleared it.
    // Sparse3D succeeds without an image, while the unknown channel 12 fails.
    EXPECT_TRUE(dev.retrieve(other, VgCaptureDevice::Sparse3D));
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(dev.retrieve(other, 12));
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(dev.get(0), 0.0);
    // hasChannel() does not mirror retrieve(): IrRight delivered an image above and is still
    // reported as absent.
    EXPECT_TRUE(dev.hasChannel(VgCaptureDevice::Sparse3D));
    EXPECT_TRUE(dev.hasChannel(VgCaptureDevice::Color));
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
    // Both limits belong to the allowed range: 0 and 50 degrees pass, while a sixteenth of a
    // degree beyond gives 0x9812 below and 0x9811 above. Sixteenths are exact in binary, so
    // rounding cannot shift a case across a limit.
    for (const Case c : {Case{25.0, true, 0}, Case{0.0, true, 0}, Case{50.0, true, 0}, Case{50.0625, false, 0x9811},
                         Case{80.0, false, 0x9811}, Case{-0.0625, false, 0x9812}, Case{-20.0, false, 0x9812}}) {
        scanner->faults().laserTemperature = c.celsius;
        dev.deviceGrabState().code = -7;
        EXPECT_EQ(dev.grab(false), c.ok) << c.celsius;
        EXPECT_EQ(dev.deviceGrabState().code, c.code) << c.celsius;
        VgOrvandine::GrabData g;
        dev.getGrabData(g);
        // The temperature is reported for refused grabs too, not just for successful ones.
        EXPECT_FLOAT_EQ(g.laserTemperature, static_cast<float>(c.celsius));
    }
}

TEST_F(VgOrvandineGrab, CameraThatNeverFinishesFailsAfterTenSecondsWithItsCode)
{
    TestDevice& dev = openLive();
    scanner->faults().neverFinishCamera = KyrSim::kLeftIr;
    int waitedMs = 0;
    // Replaces real waiting: each requested wait is added up and moves the simulated clock, so the
    // device sees its timeout pass while the test finishes at once.
    dev.setGrabWaits({[&](int ms) {
        waitedMs += ms;
        clock->advance(ms);
    }});
    dev.deviceGrabState().code = 0; // a success before must not stand
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dev.grab(false));
    const std::string log = testing::internal::GetCapturedStderr();
    // Checks the sum of the waits, 9990 ms, and not how many there were.
    EXPECT_EQ(waitedMs, 999 * 10);
    EXPECT_EQ(dev.deviceGrabState().code, VgIo::kNoData);
    EXPECT_NE(log.find("Orvandine camera initialization failed"), std::string::npos);
}

TEST_F(VgOrvandineGrab, SensorReadFailureFailsTheGrabWithItsCode)
{
    TestDevice& dev = openLive();
    dev.deviceGrabState().code = 0;
    scanner->failI2cTransfer(1, 50);
    EXPECT_FALSE(dev.grab(false));
    // Any non-zero code will do here; the test does not fix which one.
    EXPECT_NE(dev.deviceGrabState().code, 0);
}

TEST_F(VgOrvandineGrab, RecordedFramesReplayBitIdentical)
{
    const std::string path = tempFile("twenty.qvr");
    std::vector<Images> live;
    std::vector<VgOrvandine::GrabData> liveData;
    {
        TestDevice& dev = openLive(String(path.c_str()));
        for (int i = 0; i < 20; ++i) {
            // Declared inside the loop on purpose: copying a cv::Mat shares its pixels, so an
            // object reused across frames could let a later retrieve overwrite the images already
            // stored in live.
            Images images;
            ASSERT_TRUE(takeFrame(dev, images)) << i;
            live.push_back(images);
            liveData.emplace_back();
            dev.getGrabData(liveData.back());
            clock->advance(50);
        }
        // Ends the recording before the same file is opened for replay.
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
        EXPECT_TRUE(identical(images.colour, live[i].colour)) << i;
        EXPECT_TRUE(identical(images.ir0, live[i].ir0)) << i;
        EXPECT_TRUE(identical(images.ir1, live[i].ir1)) << i;
        VgOrvandine::GrabData g;
        replay.getGrabData(g);
        const VgOrvandine::GrabData& l = liveData[i];
        EXPECT_DOUBLE_EQ(g.timestamp, l.timestamp);
        EXPECT_EQ(g.laserTemperature, l.laserTemperature);
        EXPECT_EQ(g.hubTemperature, l.hubTemperature);
        EXPECT_EQ(g.colorGainMaster, l.colorGainMaster);
        EXPECT_EQ(g.irGain, l.irGain);
        // Exposure times are compared at float precision, whereas the timestamp has to match at
        // double precision.
        EXPECT_FLOAT_EQ(static_cast<float>(g.colorExposureTime), static_cast<float>(l.colorExposureTime));
        EXPECT_FLOAT_EQ(static_cast<float>(g.irExposureTime[1]), static_cast<float>(l.irExposureTime[1]));
    }
    // The end of the recording closes the device.
    EXPECT_FALSE(replay.grab(false));
    EXPECT_FALSE(replay.isOpened());
}

#include "tests/support/ScannerDeviceFixture.h"

#include "src/Devices/VgOrvandine2.h"
#include "tests/support/WaitUntil.h"
#include "KyrFile/KyrQvr.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

using KyrTestSupport::waitUntil;
using Vek_1_1::String;

namespace {

unsigned int framesIn(const std::string& path)
{
    KyrQvr reader{KyrQvr::Settings{}};
    return reader.open(path) ? reader.frameCount() : 0;
}

} // namespace

// The threaded device on the fixture's scanner, all on the simulated clock
// (the fixture's simulateWaits).
class VgOrvandine2Test : public ScannerDeviceFixture {
protected:
    VgOrvandine2& threaded()
    {
        own.push_back(std::make_unique<VgOrvandine2>(options, std::make_unique<RecordingReconstruction>(recon)));
        simulateWaits(*own.back());
        return *own.back();
    }

    // Waits until the scanner's clock shows `ms` more.
    void waitForScannerTime(double ms) const
    {
        const double until = clock->nowMs() + ms;
        ASSERT_TRUE(waitUntil([&] { return clock->nowMs() >= until; }));
    }

    void TearDown() override
    {
        own.clear();
        ScannerDeviceFixture::TearDown();
    }

    std::vector<std::unique_ptr<VgOrvandine2>> own;
};

// The cameras run at 8 frames per second of scanner time; a consumer that
// takes a frame every 400 ms gets the newest one each time.
TEST_F(VgOrvandine2Test, SlowConsumerSkipsFramesWhileTheWriterRecordsEveryProducedFrame)
{
    plugWithFactory(1.0);
    const std::string path = tempFile("slow.qvr");
    VgOrvandine2& dev = threaded();
    ASSERT_TRUE(dev.open(300, String(path.c_str()), options));

    std::vector<unsigned long> seen;
    cv::Mat colour, ir0, ir1;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(dev.grab(false)) << "grab " << i;
        ASSERT_TRUE(dev.retrieve(colour, VgCaptureDevice::Color));
        ASSERT_TRUE(dev.retrieve(ir0, VgCaptureDevice::IrRight));
        ASSERT_TRUE(dev.retrieve(ir1, VgCaptureDevice::IrLeft));
        EXPECT_EQ(colour.type(), CV_8UC3);
        EXPECT_EQ(ir0.type(), CV_8UC1);
        seen.push_back(dev.frame());
        waitForScannerTime(400.0);
    }
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1] + 2) << "grab " << i << ": frames skipped";

    dev.reset(); // ends the recording
    EXPECT_EQ(dev.latestFrameNumber(), 0u);
    const unsigned int recorded = framesIn(path);
    EXPECT_GE(recorded, seen.back());
    EXPECT_GT(recorded, seen.size());
}

TEST_F(VgOrvandine2Test, EveryProducedFrameIsInTheRecordingUpToTheLastNumber)
{
    plugWithFactory(1.0);
    const std::string path = tempFile("count.qvr");
    VgOrvandine2& dev = threaded();
    ASSERT_TRUE(dev.open(300, String(path.c_str()), options));
    ASSERT_TRUE(dev.grab(false));
    ASSERT_TRUE(waitUntil([&] { return dev.latestFrameNumber() >= dev.frame() + 3; })); // recorded in the background
    ASSERT_TRUE(dev.grab(true)); // puts the grab thread to sleep, then one more frame here
    const unsigned long last = dev.frame();
    EXPECT_EQ(dev.latestFrameNumber() + 1, last);
    dev.release();
    EXPECT_EQ(framesIn(path), last);
}

// 250 polls of 10 ms.
TEST_F(VgOrvandine2Test, GrabTimesOutAfterTwoAndAHalfSecondsWhenTheCamerasStop)
{
    plugWithFactory(1.0);
    VgOrvandine2& dev = threaded();
    ASSERT_TRUE(dev.open(300, String(L""), options));
    ASSERT_TRUE(dev.grab(false));
    // The grab thread keeps capturing after the grab above: the bound counts
    // from the newest frame it had when the camera stopped. A frame already
    // under way may still arrive.
    {
        std::lock_guard lock(scanner->mutex());
        scanner->faults().neverFinishCamera = KyrSim::kColour;
    }
    const unsigned long before = std::max<unsigned long>(dev.frame(), dev.latestFrameNumber());
    bool timedOut = false;
    for (int attempt = 0; attempt < 3 && !timedOut; ++attempt) {
        polledMs = 0;
        timedOut = !dev.grab(false);
    }
    ASSERT_TRUE(timedOut);
    // 250 polls of a silent device; polls while the grab thread is inside a
    // pass (here the stalled camera's own wait) do not count, up to the bound of a hanging pass.
    EXPECT_GE(polledMs, 10 * VgOrvandine2::kNewFramePolls);
    EXPECT_LE(polledMs, 10 * (VgOrvandine2::kNewFramePolls + VgOrvandine2::kBusyPolls));
    EXPECT_LE(dev.frame(), before + 2);
    EXPECT_TRUE(dev.isOpened());
}

TEST_F(VgOrvandine2Test, UnplugMidRecordingEndsTheRecordingWithEveryCompleteFrame)
{
    plugWithFactory(1.0);
    const std::string path = tempFile("unplug.qvr");
    VgOrvandine2& dev = threaded();
    ASSERT_TRUE(dev.open(300, String(path.c_str()), options));
    ASSERT_TRUE(dev.grab(false));
    const unsigned long consumed = dev.frame();
    KyrSim::SimUsb::instance().unplug(scanner);
    int failures = 0;
    while (failures == 0 && dev.frame() < consumed + 1000)
        failures += dev.grab(false) ? 0 : 1;
    EXPECT_EQ(failures, 1);
    dev.release();
    EXPECT_FALSE(dev.isOpened());

    KyrQvr reader{KyrQvr::Settings{}};
    ASSERT_TRUE(reader.open(path));
    EXPECT_TRUE(reader.tail().closed);
    EXPECT_FALSE(reader.tail().damaged);
    EXPECT_GE(reader.frameCount(), dev.frame() > 0 ? 1u : 0u);
    EXPECT_GE(reader.frameCount(), static_cast<unsigned int>(consumed));
    for (unsigned int i = 0; i < reader.frameCount(); ++i) {
        ASSERT_TRUE(reader.grab()) << "frame " << i << ": " << reader.lastError();
        cv::Mat image;
        for (int channel : {10, 20, 21})
            EXPECT_TRUE(reader.retrieveChannelImg(channel, image)) << "frame " << i << " channel " << channel;
    }
}

TEST_F(VgOrvandine2Test, SynchronousGrabLeavesTheThreadAsleepAndAnAsynchronousOneWakesIt)
{
    plugWithFactory(1.0);
    VgOrvandine2& dev = threaded();
    ASSERT_TRUE(dev.open(300, String(L""), options));
    ASSERT_TRUE(dev.grab(true));
    const unsigned long first = dev.frame();
    EXPECT_FALSE(dev.capturing());
    EXPECT_EQ(dev.latestFrameNumber(), 0u); // nothing produced in the background
    ASSERT_TRUE(dev.grab(true));
    EXPECT_EQ(dev.frame(), first + 1);
    EXPECT_FALSE(dev.capturing());
    ASSERT_TRUE(dev.grab(false));
    EXPECT_TRUE(dev.capturing());
    EXPECT_GT(dev.frame(), first + 1);

    dev.reset();
    EXPECT_EQ(dev.frame(), 0u);
    EXPECT_EQ(dev.latestFrameNumber(), 0u);
}

// The calibration runs save before each synchronous grab; the threaded device
// has saved its frame already, and that is no write failure.
TEST_F(VgOrvandine2Test, ASaveAfterASynchronousGrabHasNothingLeftToWrite)
{
    plugWithFactory(1.0);
    const std::string path = tempFile("calibration.qvr");
    VgOrvandine2& dev = threaded();
    ASSERT_TRUE(dev.open(300, String(path.c_str()), options));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(dev.grab(true)) << "grab " << i;
        EXPECT_TRUE(dev.save()) << "save " << i;
    }
    ASSERT_TRUE(dev.grab(true)) << "a grab after the saves";
    dev.release();
    EXPECT_EQ(framesIn(path), 4u);
}

TEST_F(VgOrvandine2Test, ChannelsOfTheCurrentFrame)
{
    plugWithFactory(1.0);
    VgOrvandine2& dev = threaded();
    cv::Mat image;
    EXPECT_FALSE(dev.retrieve(image, VgCaptureDevice::Color)); // not open
    EXPECT_FALSE(dev.grab(false));
    ASSERT_TRUE(dev.open(300, String(L""), options));
    ASSERT_TRUE(dev.grab(false));

    cv::Mat raw, colour;
    ASSERT_TRUE(dev.retrieve(raw, VgCaptureDevice::ColorRaw));
    EXPECT_EQ(raw.type(), CV_8UC1);
    ASSERT_TRUE(dev.retrieve(colour, VgCaptureDevice::Color));
    cv::Mat expected;
    cv::cvtColor(raw, expected, cv::COLOR_BayerBG2BGR_EA);
    EXPECT_EQ(cv::norm(colour, expected, cv::NORM_INF), 0.0);
    EXPECT_FALSE(dev.retrieve(image, VgCaptureDevice::Depth));
    EXPECT_FALSE(dev.retrieve(image, 7));

    VgOrvandine::GrabData data;
    dev.getGrabData(data);
    EXPECT_DOUBLE_EQ(dev.get(0), data.timestamp * 1000.0);
    EXPECT_DOUBLE_EQ(dev.get(0x100002), data.motion.gravity[1]);
    EXPECT_DOUBLE_EQ(dev.get(0x200000), 0.0);
    double exposure = 0.0, gain = 0.0;
    EXPECT_TRUE(dev.getIrExposureInfo(&exposure, nullptr));
    EXPECT_DOUBLE_EQ(exposure, data.irExposureTime[0]);
    EXPECT_TRUE(dev.getColorExposureInfo(nullptr, &gain));
    EXPECT_DOUBLE_EQ(gain, data.colorGainMaster);
    cv::Mat ir;
    ASSERT_TRUE(dev.retrieve(ir, VgCaptureDevice::IrRight));
    EXPECT_DOUBLE_EQ(dev.currentIrMeanGreyValue(), cv::mean(ir)[0]);
}

// A replayed recording that carries sparse points and a three-channel colour image.
TEST_F(VgOrvandine2Test, StoredSparsePointsEndAtTheFirstRowWithoutDepth)
{
    const std::string path = tempFile("stored.qvc");
    {
        KyrQvr writer{KyrQvr::Settings{}};
        ASSERT_TRUE(writer.writeOpen(path));
        writer.addChannel(10, 8, 6, KyrQvr::kColour);
        writer.addChannel(2, 9, 3, KyrQvr::kGrey);
        writer.setDeviceType("ORVANDINE");
        writer.setSerialNumber("02123456");
        const float rows[2][3][9] = {
            {{1, 2, 0.1f, 0.2f, 1.5f, 0, 0, 0, 0}, {3, 4, 0.3f, 0.4f, 0.0f, 0, 0, 0, 0}, {5, 6, 0, 0, 2.0f, 0, 0, 0, 0}},
            {{1, 2, 0.1f, 0.2f, 0.0f, 0, 0, 0, 0}, {3, 4, 0.3f, 0.4f, 1.0f, 0, 0, 0, 0}, {5, 6, 0, 0, 2.0f, 0, 0, 0, 0}},
        };
        for (const auto& frame : rows) {
            writer.newFrame(1.0, 0);
            writer.writeChannelImg(10, cv::Mat(6, 8, CV_8UC3, cv::Scalar(10, 20, 30)));
            writer.writeChannelImg(2, cv::Mat(3, 9, CV_32F, const_cast<float*>(&frame[0][0])).clone());
            ASSERT_EQ(writer.flushFrame(), 0);
        }
        writer.close(true);
    }
    VgOrvandine2& dev = threaded();
    ASSERT_TRUE(calibration(2.0).save(String((folder + "/ORVANDINE_02123456.xml").c_str()), String(L"")));
    ASSERT_TRUE(dev.open(String(path.c_str()), String(L""), options)) << (messages.empty() ? "" : messages.back());

    cv::Mat points, colour, raw;
    ASSERT_TRUE(dev.grab(true));
    ASSERT_TRUE(dev.retrieve(points, VgCaptureDevice::Sparse3D));
    EXPECT_EQ(points.rows, 1);
    ASSERT_TRUE(dev.retrieve(colour, VgCaptureDevice::Color));
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    EXPECT_FALSE(dev.retrieve(raw, VgCaptureDevice::ColorRaw)); // the colour image has three channels

    ASSERT_TRUE(dev.grab(true));
    ASSERT_TRUE(dev.retrieve(points, VgCaptureDevice::Sparse3D));
    EXPECT_TRUE(points.empty());

    EXPECT_FALSE(dev.grab(true)); // the end of the recording
    EXPECT_FALSE(dev.isOpened());
}

#include "tests/support/ScannerDeviceFixture.h"

#include "src/DataStructures/Frame.h"
#include "src/Devices/ScreenSaverBlock.h"
#include "src/Devices/VgOrvandine2.h"
#include "src/Devices/VgVideo.h"
#include "src/Devices/VgVideoCapture.h"
#include "tests/support/DotsDevice.h"
#include "tests/support/PlaybackDevice.h"
#include "tests/src/Devices/HostLogText.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ScannerRig.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstring>
#include <fstream>
#include <regex>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

class VgVideoCaptureTest : public ScannerDeviceFixture {
protected:
    SmartPtr<Tamv6m2p4i30t0::Frame> newFrame()
    {
        SmartPtr<Tamv6m2p4i30t0::Frame> f(new Tamv6m2p4i30t0::Frame());
        f->init();
        return f;
    }

    // A small AVI of moving squares written with OpenCV.
    std::string writeVideo(int frames)
    {
        const std::string path = tempFile("clip.avi");
        cv::VideoWriter out(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(320, 240));
        EXPECT_TRUE(out.isOpened());
        for (int i = 0; i < frames; ++i) {
            cv::Mat image(240, 320, CV_8UC3, cv::Scalar(40, 80, 120));
            cv::rectangle(image, cv::Rect(20 * i, 50, 40, 40), cv::Scalar(250, 250, 250), cv::FILLED);
            out.write(image);
        }
        return path;
    }
};

TEST_F(VgVideoCaptureTest, AutomaticOpenFindsTheSimulatedScanner)
{
    plugRig();
    VgVideoCapture capture(options);
    ASSERT_TRUE(capture.open(VgVideoCapture::kAutomatic));
    EXPECT_TRUE(capture.isOpened());
    ASSERT_NE(dynamic_cast<VgOrvandine2*>(capture.getDevice()), nullptr);
    EXPECT_EQ(capture.getCaptureDeviceIdent(), String(L"ORVANDINE_02123456"));
    EXPECT_TRUE(capture.hasDepth());

    // Opening again hands the request to the open device.
    VgCaptureDevice* device = capture.getDevice();
    EXPECT_TRUE(capture.open(300));
    EXPECT_EQ(capture.getDevice(), device);
}

TEST_F(VgVideoCaptureTest, AutomaticOpenWithNothingConnectedTriesEveryFamilyAndKeepsNoDevice)
{
    VgVideoCapture capture(options);
    Tamv6m2p4i30t0::Models::clearLog();
    EXPECT_FALSE(capture.open(VgVideoCapture::kAutomatic));
    const std::string log = hostLogText();
    EXPECT_EQ(capture.getDevice(), nullptr);
    std::vector<std::string> ids;
    const std::regex line("Open device (-?[0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        ids.push_back((*it)[1]);
    EXPECT_EQ(ids, (std::vector<std::string>{"-1", "300", "600", "601", "602", "900", "400", "401", "500", "700"}));
}

TEST_F(VgVideoCaptureTest, OpenByIdOrNameRefusesWhatItCannotServe)
{
    plugRig();
    VgVideoCapture capture(options);
    EXPECT_FALSE(capture.open(700)); // "VideoSupport" is off by default
    setOptionValue<int>(*options, String(L"trackingKLTPyramids"), 2);
    setOptionValue<double>(*options, String(L"KeepBestPointValidDistanceFactorDefault"), 1.25);
    EXPECT_FALSE(capture.open(302));
    EXPECT_EQ(capture.getDevice(), nullptr);
    // The tracking options are set back even when no device opens.
    EXPECT_EQ(option<int>(*options, L"trackingKLTPyramids", 0), 4);
    EXPECT_EQ(option<int>(*options, L"FeatureTrackLevel", 0), 2);
    EXPECT_DOUBLE_EQ(option<double>(*options, L"KeepBestPointValidDistanceFactor", 0.0), 1.25);
    setOptionValue<bool>(*options, String(L"OrvandineSupport"), false);
    EXPECT_FALSE(capture.open(300));
    setOptionValue<bool>(*options, String(L"OrvandineSupport"), true);
    ASSERT_TRUE(capture.open(300));
    VgCaptureDevice* device = capture.getDevice();
    EXPECT_FALSE(capture.open(String(L"")));
    EXPECT_FALSE(capture.open(String((folder + "/missing.qvr").c_str())));
    EXPECT_EQ(capture.getDevice(), device);
    EXPECT_TRUE(capture.isOpened());
}

TEST_F(VgVideoCaptureTest, WithoutADeviceEveryOperationGivesItsNeutralValue)
{
    VgVideoCapture capture(options);
    cv::Mat image;
    EXPECT_FALSE(capture.isOpened());
    EXPECT_FALSE(capture.grab(true));
    EXPECT_FALSE(capture.retrieve(image, VgCaptureDevice::Color));
    EXPECT_FALSE(capture.retrieve(newFrame(), true, true, true));
    EXPECT_EQ(capture.frame(), 0u);
    EXPECT_EQ(capture.frames(), 0xFFFFFFFFul);
    EXPECT_FALSE(capture.frame(1));
    EXPECT_DOUBLE_EQ(capture.get(0), 0.0);
    EXPECT_EQ(capture.getCaptureDeviceIdent(), String(L"fromFileIdent"));
    EXPECT_TRUE(capture.input().isEmpty());
    EXPECT_TRUE(capture.statusDescription().isEmpty());
    EXPECT_FALSE(capture.hasDepth());
    double exposure = 0.0, gain = 0.0;
    EXPECT_FALSE(capture.getColorExposureInfo(&exposure, &gain));
    EXPECT_DOUBLE_EQ(exposure, -1.0);
    EXPECT_DOUBLE_EQ(gain, -1.0);
    EXPECT_FALSE(capture.getIrExposureInfo(&exposure, nullptr));
    capture.output(String(L"a/b.qvr"));
    EXPECT_EQ(capture.output(), String(L"a/b.qvr"));
    capture.reset();
    EXPECT_TRUE(capture.output().isEmpty());
}

TEST_F(VgVideoCaptureTest, AVideoFilePlaysThroughTheVideoFileDevice)
{
    const std::string path = writeVideo(6);
    VgVideoCapture capture(options);
    ASSERT_TRUE(capture.open(String(path.c_str())));
    ASSERT_NE(dynamic_cast<VgVideo*>(capture.getDevice()), nullptr);
    EXPECT_FALSE(capture.hasDepth());
    EXPECT_EQ(capture.frames(), 6u);
    int played = 0;
    while (capture.grab(true)) {
        auto frame = newFrame();
        ASSERT_TRUE(capture.retrieve(frame, false, false, true));
        const cv::Mat& colour = frame->colorData()->colorImg();
        ASSERT_EQ(colour.size(), cv::Size(320, 240));
        EXPECT_EQ(frame->index(), static_cast<std::uint32_t>(played + 1));
        // An image and its derivatives per level: levels 0 to 3, as OpenCV stops
        // before a level smaller than the flow window (level 4 would be 20x15).
        EXPECT_EQ(frame->colorData()->pyramid().size(), 8u);
        // The bright square moves 20 pixels a frame.
        EXPECT_GT(colour.at<cv::Vec3b>(70, 20 * played + 20)[0], 200) << "frame " << played;
        ++played;
    }
    EXPECT_EQ(played, 6);
    EXPECT_FALSE(capture.frame(0));
    EXPECT_FALSE(capture.frame(7));
    ASSERT_TRUE(capture.frame(2));
    ASSERT_TRUE(capture.grab(true));
    EXPECT_EQ(capture.frame(), 2u);
}

TEST_F(VgVideoCaptureTest, ARecordingNamedInCapitalsOpensAsTheScanner)
{
    plugRig();
    const std::string path = folder + "/REC.QVR";
    {
        VgVideoCapture live(options);
        live.output(String(path.c_str()));
        ASSERT_TRUE(live.open(300));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(live.grab(true));
        live.release();
    }
    VgVideoCapture replay(options);
    ASSERT_TRUE(replay.open(String(path.c_str()))) << (messages.empty() ? "" : messages.back());
    ASSERT_NE(dynamic_cast<VgOrvandine2*>(replay.getDevice()), nullptr);
    EXPECT_EQ(replay.frames(), 3u);
    EXPECT_EQ(replay.input(), String(path.c_str()));
}

TEST(VgVideoCaptureProbe, EveryFamilyDisabledReportsNoDeviceWithTheStartRanges)
{
    SmartPtr<Tamv6m2p4i30t0::AttrContainer> options(new Tamv6m2p4i30t0::AttrContainer());
    options->init();
    for (const wchar_t* name : {L"OrvandineSupport", L"VideoSupport", L"OpenNI2Support", L"R200Support",
                                L"F200Support", L"SR300Support"})
        setOptionValue<bool>(*options, String(name), false);
    const VgCaptureDevice::DeviceDescription d = VgVideoCapture::deviceState(options);
    EXPECT_EQ(d.type, -1);
    EXPECT_EQ(d.state, 0);
    EXPECT_DOUBLE_EQ(d.rangeMin, 0.1);
    EXPECT_DOUBLE_EQ(d.rangeMax, 50.0);
    EXPECT_DOUBLE_EQ(d.rangeDefault, 5.0);
    EXPECT_FALSE(VgVideoCapture::isSupportedSensor(L"\\\\?\\USB#VID_1409&PID_1245#x", options));
}

// The capture owns the device it plays: it releases and deletes it once, at
// its end or when another is opened; one replaced by setDevice goes back to
// the caller as it was.
TEST(VgVideoCaptureOwnership, HandedInDevicesAreReleasedAndDeletedOnceOrHandedBack)
{
    struct Tracked : kyrtest::PlaybackDevice {
        explicit Tracked(std::vector<bool>& deletedOpen) : PlaybackDevice(3), gone(deletedOpen) { open(0, {}, {}); }
        ~Tracked() override { gone.push_back(isOpened()); }
        std::vector<bool>& gone; // per deleted device: still open when deleted
    };
    std::vector<bool> gone;
    {
        VgVideoCapture capture;
        ASSERT_TRUE(capture.open(std::make_unique<Tracked>(gone), String(L"first")));
        ASSERT_TRUE(capture.open(std::make_unique<Tracked>(gone), String(L"second")));
        EXPECT_EQ(gone, std::vector<bool>{false}) << "the first was released, then deleted";
        EXPECT_EQ(capture.input(), String(L"second"));

        auto third = std::make_unique<Tracked>(gone);
        const VgCaptureDevice* thirdDevice = third.get();
        VgCaptureDevice* second = capture.getDevice();
        std::unique_ptr<VgCaptureDevice> back = capture.setDevice(std::move(third));
        EXPECT_EQ(back.get(), second);
        EXPECT_TRUE(back->isOpened()) << "handed back as it was";
        EXPECT_EQ(capture.getDevice(), thirdDevice);
        EXPECT_EQ(gone.size(), 1u);
        back.reset();
        EXPECT_EQ(gone, (std::vector<bool>{false, true}));
    }
    EXPECT_EQ(gone, (std::vector<bool>{false, true, false}));
}

TEST(ScreenSaverBlockTest, RestoresTheSettingFoundBeforeIt)
{
    for (const int before : {0, 1}) {
        ScreenSaverBlock::setScreenSaverActive(before);
        {
            const ScreenSaverBlock block;
            EXPECT_TRUE(ScreenSaverBlock::displayRequired());
        }
        EXPECT_EQ(ScreenSaverBlock::screenSaverActive(), before);
        EXPECT_FALSE(ScreenSaverBlock::displayRequired());
    }
}

namespace {

bool sameBytes(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

} // namespace

// The live retrieve builds the colour pyramid while the device computes the
// sparse points: the frame it fills is the one the steps give one after the
// other (fetch, then fill), byte for byte.
TEST_F(VgVideoCaptureTest, RetrieveWithSparsePointsAndPyramidFillsWhatFetchAndFillGive)
{
    VgVideoCapture capture(options);
    ASSERT_TRUE(capture.open(std::make_unique<KyrTestSupport::DotsDevice>(), String(L"")));
    ASSERT_TRUE(capture.grab(false));

    const SmartPtr<Tamv6m2p4i30t0::Frame> sideBySide = newFrame(), inTurn = newFrame();
    ASSERT_TRUE(capture.retrieve(sideBySide, false, true, true));
    ASSERT_TRUE(capture.fill(inTurn, capture.fetch(false, true), true));

    const KyrData::DepthData& d0 = *sideBySide->depthData();
    const KyrData::DepthData& d1 = *inTurn->depthData();
    ASSERT_GT(d1.sparse().rows, 1000);
    EXPECT_TRUE(sameBytes(d0.sparse(), d1.sparse()));
    // The depth interpolation started from the points.
    const cv::Mat mask = d1.depthMask(cv::Size(1280, 1024));
    ASSERT_GT(cv::countNonZero(mask), 0);
    EXPECT_TRUE(sameBytes(d0.depthMask(cv::Size(1280, 1024)), mask));
    EXPECT_TRUE(sameBytes(sideBySide->colorData()->colorImg(), inTurn->colorData()->colorImg()));
    const std::vector<cv::Mat>& p0 = sideBySide->colorData()->pyramid();
    const std::vector<cv::Mat>& p1 = inTurn->colorData()->pyramid();
    ASSERT_FALSE(p1.empty());
    ASSERT_EQ(p0.size(), p1.size());
    for (std::size_t i = 0; i < p0.size(); ++i)
        EXPECT_TRUE(sameBytes(p0[i], p1[i])) << "pyramid entry " << i;
    EXPECT_EQ(sideBySide->index(), 17u);
    EXPECT_EQ(inTurn->index(), 17u);
    EXPECT_EQ(sideBySide->timestamp(), inTurn->timestamp());
}

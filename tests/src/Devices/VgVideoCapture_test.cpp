/*
 * Exercises VgVideoCapture as the front for several capture devices: which device an open request
 * ends in, what its calls give with and without one, and who owns the device. The tests on the
 * fixture share its options, folder and message list, and call plugRig() first where an open has
 * to find the scanner. Frames travel by open, grab, then retrieve, or fetch followed by fill, into
 * frames made by newFrame(). The remaining tests build their own options or hand in a device.
 * Videos and recordings are written by small helpers during the test, and ScreenSaverBlock is
 * checked on its own.
 */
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
    // Hands out a frame that has been through init(). Tests take a new one for each retrieve or
    // fill, so that index, image and pyramid checks cannot be met by what an earlier call left
    // behind.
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
        // The file is finished when this writer is destroyed on return, so a caller can open the
        // path at once.
        cv::VideoWriter out(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(320, 240));
        EXPECT_TRUE(out.isOpened());
        for (int i = 0; i < frames; ++i) {
            cv::Mat image(240, 320, CV_8UC3, cv::Scalar(40, 80, 120));
            // Frame i has its square in columns 20*i to 20*i+39 and rows 50 to 89. Row 70, column
            // 20*i+20 is therefore its centre, which the playback test samples: column 80 for i =
            // 3. With the square of i = 2 (columns 40 to 79) that pixel would be background, so a
            // frame that lags by one is noticed.
            cv::rectangle(image, cv::Rect(20 * i, 50, 40, 40), cv::Scalar(250, 250, 250), cv::FILLED);
            out.write(image);
        }
        return path;
    }
};

TEST_F(VgVideoCaptureTest, AutomaticOpenFindsTheSimulatedScanner)
{
    // The rig must be plugged in before the open; the automatic search ends without a device
    // otherwise, as the next test shows.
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
    // Cleared just before the open, so that the lines collected below belong to this one search.
    Tamv6m2p4i30t0::Models::clearLog();
    EXPECT_FALSE(capture.open(VgVideoCapture::kAutomatic));
    const std::string log = hostLogText();
    EXPECT_EQ(capture.getDevice(), nullptr);
    std::vector<std::string> ids;
    const std::regex line("Open device (-?[0-9]+)");
    // Group 1 of each match is the device number, with its sign, kept in the order of the log.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        ids.push_back((*it)[1]);
    // The comparison includes the order: a family added to the search, dropped from it or moved
    // within it changes this list.
    EXPECT_EQ(ids, (std::vector<std::string>{"-1", "300", "600", "601", "602", "900", "400", "401", "500", "700"}));
}

TEST_F(VgVideoCaptureTest, OpenByIdOrNameRefusesWhatItCannotServe)
{
    plugRig();
    VgVideoCapture capture(options);
    EXPECT_FALSE(capture.open(700)); // "VideoSupport" is off by default
    // Both values are chosen so that the checks below prove a rewrite by the refused open: the
    // pyramid option goes from 2 to 4, and the 1.25 stored under the name ending in Default has to
    // turn up under the plain name.
    setOptionByName<int>(*options, String(L"trackingKLTPyramids"), 2);
    setOptionByName<double>(*options, String(L"KeepBestPointValidDistanceFactorDefault"), 1.25);
    EXPECT_FALSE(capture.open(302));
    EXPECT_EQ(capture.getDevice(), nullptr);
    // The tracking options are set back even when no device opens.
    EXPECT_EQ(option<int>(*options, L"trackingKLTPyramids", 0), 4);
    EXPECT_EQ(option<int>(*options, L"FeatureTrackLevel", 0), 2);
    EXPECT_DOUBLE_EQ(option<double>(*options, L"KeepBestPointValidDistanceFactor", 0.0), 1.25);
    // The same request, 300, is refused with the switch off and accepted with it on, using one
    // capture throughout. The switch therefore takes effect at the next open, without a new
    // VgVideoCapture.
    setOptionByName<bool>(*options, String(L"OrvandineSupport"), false);
    EXPECT_FALSE(capture.open(300));
    setOptionByName<bool>(*options, String(L"OrvandineSupport"), true);
    ASSERT_TRUE(capture.open(300));
    // From here on a device is open. A refused file name must leave it in place, the same pointer
    // and still opened, so a request has to be judged before the current device is given up.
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
    // Without a device the count is the largest 32-bit value, not 0, so code that loops up to
    // frames() has to ask isOpened() first.
    EXPECT_EQ(capture.frames(), 0xFFFFFFFFul);
    EXPECT_FALSE(capture.frame(1));
    EXPECT_DOUBLE_EQ(capture.get(0), 0.0);
    // The identifier is a fixed text and not empty, so an empty check on it does not tell whether
    // a device is there.
    EXPECT_EQ(capture.getCaptureDeviceIdent(), String(L"fromFileIdent"));
    EXPECT_TRUE(capture.input().isEmpty());
    EXPECT_TRUE(capture.statusDescription().isEmpty());
    EXPECT_FALSE(capture.hasDepth());
    // Starting from 0.0 shows that the -1.0 below is written by the call, even though it returns
    // false.
    double exposure = 0.0, gain = 0.0;
    EXPECT_FALSE(capture.getColorExposureInfo(&exposure, &gain));
    EXPECT_DOUBLE_EQ(exposure, -1.0);
    EXPECT_DOUBLE_EQ(gain, -1.0);
    // Either result may be left out by passing a null pointer.
    EXPECT_FALSE(capture.getIrExposureInfo(&exposure, nullptr));
    // The output name is kept by the capture itself, so it can be set before any device exists;
    // reset() clears it.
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
        // Only the pyramid flag is on: the video has no depth, so neither depth nor sparse points
        // are requested.
        ASSERT_TRUE(capture.retrieve(frame, false, false, true));
        const cv::Mat& colour = frame->colorData()->colorImg();
        ASSERT_EQ(colour.size(), cv::Size(320, 240));
        // Frame indices start at 1 while played starts at 0, hence the + 1.
        EXPECT_EQ(frame->index(), static_cast<std::uint32_t>(played + 1));
        // An image and its derivatives per level: levels 0 to 3, as OpenCV stops
        // before a level smaller than the flow window (level 4 would be 20x15).
        EXPECT_EQ(frame->colorData()->pyramid().size(), 8u);
        // The bright square moves 20 pixels a frame.
        EXPECT_GT(colour.at<cv::Vec3b>(70, 20 * played + 20)[0], 200) << "frame " << played;
        ++played;
    }
    EXPECT_EQ(played, 6);
    // Valid positions run from 1 to frames(), here 1 to 6, so 0 and 7 lie just outside either end.
    EXPECT_FALSE(capture.frame(0));
    EXPECT_FALSE(capture.frame(7));
    // Seeking still works after the end was reached. The next grab delivers frame 2 itself and not
    // the one after it, so frame() reads 2 afterwards.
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
        // The output name is set before the open. No retrieve follows: the three grabs alone put
        // three frames into the recording.
        live.output(String(path.c_str()));
        ASSERT_TRUE(live.open(300));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(live.grab(true));
        // The live capture lets go of the recording before the replay opens the same path.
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
        setOptionByName<bool>(*options, String(name), false);
    // With all six switches off no device is described: the type stays -1 and the ranges keep
    // their start values.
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
    // Notes at its deletion whether it was still open. It opens itself in the constructor, so an
    // entry of false means someone released it first, and true means it was deleted without a
    // release.
    struct Tracked : kyrtest::PlaybackDevice {
        explicit Tracked(std::vector<bool>& deletedOpen) : PlaybackDevice(3), gone(deletedOpen) { open(0, {}, {}); }
        ~Tracked() override { gone.push_back(isOpened()); }
        std::vector<bool>& gone; // per deleted device: still open when deleted
    };
    // Declared outside the block, because the destructors that run at the end of the block still
    // write to it.
    std::vector<bool> gone;
    {
        VgVideoCapture capture;
        ASSERT_TRUE(capture.open(std::make_unique<Tracked>(gone), String(L"first")));
        ASSERT_TRUE(capture.open(std::make_unique<Tracked>(gone), String(L"second")));
        EXPECT_EQ(gone, std::vector<bool>{false}) << "the first was released, then deleted";
        EXPECT_EQ(capture.input(), String(L"second"));

        auto third = std::make_unique<Tracked>(gone);
        // Taken before the move, since third is null after it and the pointer is needed for the
        // comparison below.
        const VgCaptureDevice* thirdDevice = third.get();
        VgCaptureDevice* second = capture.getDevice();
        std::unique_ptr<VgCaptureDevice> back = capture.setDevice(std::move(third));
        EXPECT_EQ(back.get(), second);
        EXPECT_TRUE(back->isOpened()) << "handed back as it was";
        EXPECT_EQ(capture.getDevice(), thirdDevice);
        // Still one entry: the exchange has deleted neither the second device nor the third.
        EXPECT_EQ(gone.size(), 1u);
        // The caller deletes the device while it is open, which adds true. Had setDevice released
        // it, the entry would be false.
        back.reset();
        EXPECT_EQ(gone, (std::vector<bool>{false, true}));
    }
    // The last false comes from the third device, released and then deleted when the capture
    // reached the end of its block.
    EXPECT_EQ(gone, (std::vector<bool>{false, true, false}));
}

TEST(ScreenSaverBlockTest, RestoresTheSettingFoundBeforeIt)
{
    // Both settings are tried, since a block that simply switched the screen saver on at its end
    // would pass with 1 alone.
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

// Compares bit for bit, one row at a time, because the rows of a cv::Mat may be separated by
// padding whose content means nothing. Two empty images of the same size and type count as equal,
// so callers first check that there is something to compare.
bool sameBytes(const cv::Mat& a, const cv::Mat& b)
{
    // Must come first: with unequal sizes or types the memcmp below could read beyond the end of a
    // row.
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
    // One grab serves both ways of filling, so any difference between the frames comes from the
    // filling and not from the device's input.
    ASSERT_TRUE(capture.grab(false));

    const SmartPtr<Tamv6m2p4i30t0::Frame> sideBySide = newFrame(), inTurn = newFrame();
    ASSERT_TRUE(capture.retrieve(sideBySide, false, true, true));
    // The flags match the retrieve above: no depth, sparse points, and the pyramid, which is
    // requested in fill and not in fetch.
    ASSERT_TRUE(capture.fill(inTurn, capture.fetch(false, true), true));

    const KyrData::DepthData& d0 = *sideBySide->depthData();
    const KyrData::DepthData& d1 = *inTurn->depthData();
    // Guards the comparison that follows, which two empty point lists would also pass.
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
    // The index is 17 after a single grab, so it is not a count of the grabs made here.
    EXPECT_EQ(sideBySide->index(), 17u);
    EXPECT_EQ(inTurn->index(), 17u);
    EXPECT_EQ(sideBySide->timestamp(), inTurn->timestamp());
}

namespace {

// A recording of three small frames of the given device type and serial.
void writeRecording(const std::string& path, const std::string& type, const std::string& serial)
{
    KyrQvr writer{KyrQvr::Settings{}};
    // A failing ASSERT leaves only this helper; the calling test carries on with whatever file
    // there is.
    ASSERT_TRUE(writer.writeOpen(path));
    // Channels are declared before the first frame, as width then height, whereas cv::Mat takes
    // rows first: 8, 6 here belongs to Mat(6, 8) below.
    writer.addChannel(10, 8, 6, KyrQvr::kColour);
    writer.addChannel(20, 8, 6, KyrQvr::kGrey);
    writer.addChannel(21, 8, 6, KyrQvr::kGrey);
    writer.setDeviceType(type);
    writer.setSerialNumber(serial);
    for (int i = 0; i < 3; ++i) {
        // Multiples of 0.125 are exact in binary, so the times 0, 0.125 and 0.25 carry no
        // rounding.
        writer.newFrame(0.125 * i, 0);
        writer.writeChannelImg(10, cv::Mat(6, 8, CV_8UC3, cv::Scalar(10, 20, 30)));
        writer.writeChannelImg(20, cv::Mat(6, 8, CV_8UC1, cv::Scalar(40 + i)));
        writer.writeChannelImg(21, cv::Mat(6, 8, CV_8UC1, cv::Scalar(40 + i)));
        ASSERT_EQ(writer.flushFrame(), 0);
    }
    writer.close(true);
}

// Reads in binary mode so that cutting and changing bytes works on the exact content. A file that
// cannot be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Hostile recordings: each is refused with the reason, or (cut in a frame)
// plays its whole frames and tells the user it is cut. A device type or
// serial that is a path never names the calibration file.
TEST_F(VgVideoCaptureTest, HostileRecordingsAreRefusedOrToldAsCut)
{
    const std::string good = folder + "/good.qvr";
    writeRecording(good, "ORVANDINE", "02123456");
    // The file name is device type, underscore and serial, matching the header written above, so
    // the recording with a valid header has its calibration in the folder.
    ASSERT_TRUE(sim::makeRigCalibration(sim::makeScannerRig(), sim::makeDotPattern(), String(L"02123456"))
                    .save(String((folder + "/ORVANDINE_02123456.xml").c_str()), String(L"")));
    std::uint64_t secondFrame = 0;
    {
        KyrQvr probe;
        ASSERT_TRUE(probe.open(good));
        // Counted from 0, so this is the byte where the second frame begins. Cutting 40 bytes
        // further on leaves the first frame whole and the second one incomplete.
        secondFrame = probe.frameOffset(1);
    }
    const std::string whole = fileText(good);
    // A calibration outside the calibration folder that a path in the header would name.
    ASSERT_TRUE(sim::makeRigCalibration(sim::makeScannerRig(), sim::makeDotPattern(), String(L"x"))
                    .save(String((folder + "/outside_x.xml").c_str()), String(L"")));

    struct Case {
        const char* what;
        std::string name;               // file name in the folder
        std::function<void(const std::string&)> make;
        const char* refusal;            // a part of the open error; null: it opens
    };
    // Refers to the recording's bytes without copying them, so whole has to outlive the cases. The
    // stream is a temporary: the file is closed by the end of the statement, before it is opened
    // for playing.
    const auto cutAt = [&whole](std::size_t size) {
        return [&whole, size](const std::string& p) { std::ofstream(p, std::ios::binary) << whole.substr(0, size); };
    };
    // Copies type and serial into the maker, because the arguments may be temporaries that are
    // gone when the case runs.
    const auto typed = [](const std::string& type, const std::string& serial) {
        return [type, serial](const std::string& p) { writeRecording(p, type, serial); };
    };
    // For the absolute device type, folder/outside and serial x would lead to outside_x.xml, which
    // exists; the refusal must therefore come from the check of the name and not from a file that
    // is not found. The .dat case is an uncut copy, so only its extension speaks against it.
    const std::vector<Case> cases = {
        {"cut in its header", "head.qvr", cutAt(20), "cannot be read: damaged header"},
        {"a changed header byte", "crc.qvr",
         [&whole](const std::string& p) {
             std::string t = whole;
             // One flipped bit leaves the length as it was, so the checksum has to notice it.
             t[18] ^= 0x01;
             std::ofstream(p, std::ios::binary) << t;
         },
         "cannot be read: header checksum mismatch"},
        {"an absolute device type", "absolute.qvr", typed(folder + "/outside", "x"), "names its device with other"},
        {"a device type with ../", "dots.qvr", typed("../calibration/outside", "x"), "names its device with other"},
        {"a serial with a slash", "slash.qvr", typed("ORVANDINE", "0212/../x"), "names its device with other"},
        {"another extension", "good.dat", cutAt(whole.size()), "it is no recording (.qvr, .qvc)"},
        {"cut in its second frame", "frame.qvr", cutAt(static_cast<std::size_t>(secondFrame) + 40), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/" + c.name;
        c.make(path);
        // Emptied for each case, so that the count of one message below belongs to this open
        // alone.
        messages.clear();
        VgVideoCapture capture(options);
        const bool opened = capture.open(String(path.c_str()));
        if (c.refusal) {
            EXPECT_FALSE(opened);
            // Only a part of the text is compared, which leaves the rest of the message free to
            // change.
            EXPECT_NE(capture.openError().find(c.refusal), std::string::npos) << capture.openError();
            EXPECT_EQ(capture.getDevice(), nullptr);
            continue;
        }
        ASSERT_TRUE(opened) << capture.openError();
        EXPECT_EQ(capture.frames(), 1u);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("is cut at byte"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("only its 1 whole frames are played"), std::string::npos) << messages[0];
    }
}

// A video is read only from a file of this computer, by its absolute path:
// a name the video reader would take for an address is a file name here.
TEST_F(VgVideoCaptureTest, AVideoIsOnlyALocalFile)
{
    const std::string clip = writeVideo(3);
    // Folders whose names read like the start of an address, placed below an absolute path.
    const std::string addressLike = folder + "/http:/host:80";
    std::filesystem::create_directories(addressLike);
    std::filesystem::copy_file(clip, addressLike + "/x.avi");
    VgVideo video;
    EXPECT_TRUE(video.open(String((addressLike + "/x.avi").c_str()), String(L""), nullptr));
    video.release();
    // The first name does exist, but it is a folder and not a file; the second is an address and
    // no absolute path. Both must give the same reason.
    for (const std::string& name : {folder + "/http:", std::string("http://127.0.0.1:9/x.avi")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(video.open(String(name.c_str()), String(L""), nullptr));
        EXPECT_NE(video.calibrationError().find("is no local file"), std::string::npos) << video.calibrationError();
    }
}

#include "KyrFile/KyrQvr.h"

#include "KyrFile/KyrCompress.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FrameImages {
    cv::Mat ir0, ir1, colour;
};

// Dark infrared images with bright dots and a noisy raw colour image.
FrameImages makeFrame(int index, cv::Size size)
{
    std::mt19937 rng(static_cast<unsigned>(index) * 7919u + 1u);
    FrameImages f;
    f.ir0 = cv::Mat(size, CV_8UC1, cv::Scalar(12));
    f.ir1 = cv::Mat(size, CV_8UC1, cv::Scalar(9));
    for (int k = 0; k < 40; ++k) {
        cv::circle(f.ir0, {int(rng() % size.width), int(rng() % size.height)}, 1, cv::Scalar(200 + rng() % 55), -1);
        cv::circle(f.ir1, {int(rng() % size.width), int(rng() % size.height)}, 1, cv::Scalar(180 + rng() % 75), -1);
    }
    f.colour = cv::Mat(size, CV_8UC1);
    cv::RNG(index + 1).fill(f.colour, cv::RNG::UNIFORM, index, index + 8);
    return f;
}

bool identical(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

std::string tempPath(const std::string& name)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "/qvr_" + info->name() + "_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<std::istream> streamOf(const std::vector<char>& bytes, std::size_t size)
{
    return std::make_unique<std::istringstream>(std::string(bytes.data(), size));
}

constexpr int kFrames = 20;
const cv::Size kSize(48, 32);

const FrameImages& expectedFrame(int i)
{
    static const std::vector<FrameImages> frames = [] {
        std::vector<FrameImages> f;
        for (int k = 0; k < kFrames; ++k)
            f.push_back(makeFrame(k, kSize));
        return f;
    }();
    return frames.at(i);
}

// Writes kFrames frames with every field set; frame i is a snapshot when i % 4 == 0.
void writeRecording(KyrQvr& w, const std::string& path, bool closeIt = true)
{
    ASSERT_TRUE(w.writeOpen(path));
    w.addChannel(10, kSize.width, kSize.height, KyrQvr::kGrey);
    w.addChannel(20, kSize.width, kSize.height, KyrQvr::kGrey);
    w.addChannel(21, kSize.width, kSize.height, KyrQvr::kGrey);
    w.setDeviceType("ORVANDINE");
    w.setSerialNumber("02123456");
    w.setStartTemperatureAndWavelengthScale({31.5f, 1.0025f});
    for (int i = 0; i < kFrames; ++i) {
        const FrameImages& f = expectedFrame(i);
        w.newFrame(100.0 + 0.125 * i, i % 4 == 0 ? KyrQvr::kSnapshot : 0);
        w.setCaptureMode(i % 3);
        w.setTemperatures(30.0f + 0.1f * i, 25.0f + 0.05f * i);
        w.currentFrameColorGains(20, 10, 0, static_cast<std::uint8_t>(i));
        w.currentFrameIrGain(i + 1);
        w.currentFrameColorExposureTime(10.0f + i);
        w.currentFrameIrExposureTime(5.0f + i, 0);
        w.currentFrameIrExposureTime(6.0f + i, 1);
        ASSERT_EQ(w.writeChannelImg(10, f.colour), 0);
        ASSERT_EQ(w.writeChannelImg(20, f.ir0), 0);
        if (i == 7)
            w.addChannelFlag(21, KyrQvr::kChannelMissing);
        ASSERT_EQ(w.writeChannelImg(21, f.ir1), 0);
        ASSERT_EQ(w.flushFrame(), 0);
    }
    if (closeIt)
        w.close(true);
}

void expectFrame(const KyrQvr& r, int i)
{
    SCOPED_TRACE("frame " + std::to_string(i));
    const FrameImages& f = expectedFrame(i);
    cv::Mat img;
    ASSERT_TRUE(r.retrieveChannelImg(10, img));
    EXPECT_TRUE(identical(img, f.colour));
    ASSERT_TRUE(r.retrieveChannelImg(20, img));
    EXPECT_TRUE(identical(img, f.ir0));
    ASSERT_TRUE(r.retrieveChannelImg(21, img));
    EXPECT_TRUE(identical(img, f.ir1));
    EXPECT_EQ(r.getTimestamp(), 100.0 + 0.125 * i);
    EXPECT_EQ(r.flags(), i % 4 == 0 ? KyrQvr::kSnapshot : 0u);
    EXPECT_EQ(r.getCaptureMode(), i % 3);
    EXPECT_EQ(r.getLaserTemperature(), 30.0f + 0.1f * i);
    EXPECT_EQ(r.getHubTemperature(), 25.0f + 0.05f * i);
    EXPECT_EQ(r.currentFrameColorGainMaster(), 20);
    EXPECT_EQ(r.currentFrameColorGainRed(), 10);
    EXPECT_EQ(r.currentFrameColorGainGreen(), 0);
    EXPECT_EQ(r.currentFrameColorGainBlue(), i);
    EXPECT_EQ(r.currentFrameIrGain(), i + 1);
    EXPECT_EQ(r.currentFrameColorExposureTime(), 10.0f + i);
    EXPECT_EQ(r.currentFrameIrExposureTime(0), 5.0f + i);
    EXPECT_EQ(r.currentFrameIrExposureTime(1), 6.0f + i);
    EXPECT_EQ(r.channelFlags(21), i == 7 ? KyrQvr::kChannelMissing : 0u);
}

// Reads every frame in order; returns how many were read.
int readAll(KyrQvr& r)
{
    int n = 0;
    while (r.grab()) {
        expectFrame(r, n);
        ++n;
    }
    return n;
}

} // namespace

TEST(KyrQvr, RecordsAndReplaysFramesBitIdenticalUnderEveryCompression)
{
    for (const char* compress : {"1R", "1P", "0R", "6P"}) {
        SCOPED_TRACE(compress);
        KyrQvr::Settings s;
        s.compress = compress;
        KyrQvr w(s);
        const std::string path = tempPath(compress);
        writeRecording(w, path);

        KyrQvr r;
        ASSERT_TRUE(r.open(path)) << r.lastError();
        EXPECT_TRUE(r.tail().closed);
        EXPECT_FALSE(r.tail().damaged);
        EXPECT_EQ(r.frameCount(), unsigned(kFrames));
        EXPECT_EQ(r.deviceType(), "ORVANDINE");
        EXPECT_EQ(r.serialNumber(), "02123456");
        EXPECT_EQ(r.getStartTemperatureAndWavelengthScale(), (KyrQvr::StartPair{31.5f, 1.0025f}));
        EXPECT_EQ(r.width(20), kSize.width);
        EXPECT_EQ(r.height(21), kSize.height);
        EXPECT_EQ(r.width(2), 0);
        EXPECT_EQ(readAll(r), kFrames);
        EXPECT_FALSE(r.grab()); // end of the recording
        std::filesystem::remove(path);
    }
}

TEST(KyrQvr, SeeksAndPlaysSnapshotsRepeatedOrInverted)
{
    const std::string path = tempPath("file");
    {
        KyrQvr w;
        writeRecording(w, path);
    }
    KyrQvr r;
    ASSERT_TRUE(r.open(path));
    EXPECT_EQ(r.seek(13), 0);
    ASSERT_TRUE(r.grab());
    expectFrame(r, 13);
    EXPECT_EQ(r.currentFrameIndex(), 13);
    EXPECT_EQ(r.seek(kFrames), -1);

    struct Case {
        bool snapshots, repeat, invert;
        std::vector<int> order;
    };
    const Case cases[] = {
        {true, false, false, {0, 4, 8, 12, 16}},
        {false, true, false, {0, 1, 2}},
        {false, false, true, {19, 18, 17}},
        {true, false, true, {16, 12, 8, 4, 0}},
    };
    for (const Case& c : cases) {
        KyrQvr::Settings s;
        s.playSnapshotsOnly = c.snapshots;
        s.repeatFile = c.repeat;
        s.invert = c.invert;
        KyrQvr p(s);
        ASSERT_TRUE(p.open(path));
        std::vector<int> got;
        if (c.repeat) { // from the last frame on
            ASSERT_EQ(p.seek(kFrames - 1), 0);
            ASSERT_TRUE(p.grab());
        }
        while (got.size() < c.order.size() && p.grab())
            got.push_back(static_cast<int>(p.currentFrameIndex()));
        EXPECT_EQ(got, c.order);
        if (c.snapshots) {
            EXPECT_FALSE(p.grab());
        }
    }
    std::filesystem::remove(path);
}

TEST(KyrQvr, CutAtEveryOffsetOfTheLastFrameKeepsEveryEarlierFrame)
{
    const std::string path = tempPath("file");
    KyrQvr w;
    writeRecording(w, path, false);
    // The last frame's offset comes from a reader of the file as the writer left it.
    const std::vector<char> open = fileBytes(path);
    w.close(true);
    const std::vector<char> closed = fileBytes(path);
    KyrQvr probe;
    ASSERT_TRUE(probe.open(streamOf(open, open.size())));
    EXPECT_FALSE(probe.tail().closed);
    EXPECT_FALSE(probe.tail().damaged); // written whole, only not closed
    ASSERT_EQ(probe.frameCount(), unsigned(kFrames));
    const std::size_t lastStart = probe.frameOffset(kFrames - 1);
    ASSERT_LT(lastStart, open.size());

    for (std::size_t cut = lastStart; cut < closed.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        KyrQvr r;
        ASSERT_TRUE(r.open(streamOf(closed, cut)));
        const int whole = cut >= open.size() ? kFrames : kFrames - 1;
        ASSERT_EQ(r.frameCount(), unsigned(whole));
        EXPECT_FALSE(r.tail().closed);
        EXPECT_EQ(r.tail().damaged, cut != open.size() && cut != lastStart);
        if (cut < open.size() && cut != lastStart) {
            EXPECT_EQ(r.tail().offset, lastStart);
        }
        EXPECT_EQ(readAll(r), whole);
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
    std::filesystem::remove(path);
}

TEST(KyrQvr, CorruptedFrameIsReportedByItsChecksumAndSkipped)
{
    const std::string path = tempPath("file");
    {
        KyrQvr w;
        writeRecording(w, path);
    }
    std::vector<char> bytes = fileBytes(path);
    KyrQvr probe;
    ASSERT_TRUE(probe.open(streamOf(bytes, bytes.size())));
    // A byte in the middle of frame 5.
    const std::size_t start5 = probe.frameOffset(5), start6 = probe.frameOffset(6);
    ASSERT_LT(start5, start6);
    bytes[(start5 + start6) / 2] ^= 0x40;

    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "closed file" : "file without its index");
        KyrQvr r;
        ASSERT_TRUE(r.open(streamOf(bytes, withIndex ? bytes.size() : start6 + 1)));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(r.grab());
            expectFrame(r, i);
        }
        EXPECT_FALSE(r.grab());
        EXPECT_EQ(r.lastError(), "frame 5: checksum mismatch");
        EXPECT_FALSE(r.atEnd());
        if (withIndex) {
            ASSERT_TRUE(r.grab()) << r.lastError();
            expectFrame(r, 6);
        }
        while (r.grab()) {
        }
        EXPECT_TRUE(r.atEnd());
    }
    std::filesystem::remove(path);
}

// Compressed images are unpacked strip by strip in parallel; a frame whose
// checksum holds but whose strips are damaged gives no image instead of a
// partly unpacked one.
TEST(KyrQvr, ImageWithDamagedStripsUnderAValidChecksumIsRefused)
{
    const std::string path = tempPath("file");
    const cv::Size size(64, 256); // four strips of rows
    cv::Mat image(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>((x / 8 + y / 4) * 17);
    {
        KyrQvr w;
        ASSERT_TRUE(w.writeOpen(path));
        w.addChannel(20, size.width, size.height, KyrQvr::kGrey);
        w.newFrame(1.0, 0);
        ASSERT_EQ(w.writeChannelImg(20, image), 0);
        ASSERT_EQ(w.flushFrame(), 0);
        w.close(true);
    }
    std::vector<char> bytes = fileBytes(path);
    KyrQvr probe;
    ASSERT_TRUE(probe.open(streamOf(bytes, bytes.size())));
    cv::Mat read;
    ASSERT_TRUE(probe.grab());
    ASSERT_TRUE(probe.retrieveChannelImg(20, read));
    ASSERT_TRUE(identical(read, image));

    // The frame record: magic, payload size, payload checksum, payload; the
    // payload ends with the image's strips. Zero its second half, which
    // holds the later strips, and make the checksum hold again.
    const std::size_t head = probe.frameOffset(0);
    std::uint32_t payloadSize = 0;
    std::memcpy(&payloadSize, bytes.data() + head + 4, 4);
    ASSERT_LT(payloadSize, image.total() / 2) << "the image was not compressed";
    char* payload = bytes.data() + head + 12;
    std::memset(payload + payloadSize / 2, 0, payloadSize - payloadSize / 2);
    const std::uint32_t crc = KyrCompress::crc32(0, payload, payloadSize);
    std::memcpy(bytes.data() + head + 8, &crc, 4);

    KyrQvr r;
    ASSERT_TRUE(r.open(streamOf(bytes, bytes.size())));
    ASSERT_TRUE(r.grab()) << r.lastError();
    cv::Mat damaged;
    EXPECT_FALSE(r.retrieveChannelImg(20, damaged));
    EXPECT_TRUE(damaged.empty());
    std::filesystem::remove(path);
}

TEST(KyrQvr, ColourAndSparseRecordingKeepsRowsAndBits)
{
    const std::string path = tempPath("file.qvc");
    KyrQvr w;
    ASSERT_TRUE(w.writeOpen(path));
    w.addChannel(10, 32, 24, KyrQvr::kColour);
    w.addChannel(2, 9, 0, KyrQvr::kGrey);
    std::vector<cv::Mat> sparse;
    cv::Mat colour(24, 32, CV_8UC3);
    cv::randu(colour, 0, 256);
    for (int i = 0; i < 3; ++i) {
        cv::Mat s(5 * i, 9, CV_32F);
        if (!s.empty())
            cv::randu(s, -2.0f, 2.0f);
        for (int r = 0; r < s.rows; ++r)
            s.at<std::int32_t>(r, 8) = r & 1; // integer bits in the last column
        sparse.push_back(s);
        w.newFrame(i * 0.125, 0);
        ASSERT_EQ(w.writeChannelImg(10, colour), 0);
        ASSERT_EQ(w.writeChannelImg(2, s), 0);
        ASSERT_EQ(w.flushFrame(), 0);
    }
    w.close(true);

    KyrQvr r;
    ASSERT_TRUE(r.open(path));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.grab());
        cv::Mat img;
        ASSERT_TRUE(r.retrieveChannelImg(10, img));
        EXPECT_TRUE(identical(img, colour));
        EXPECT_EQ(r.retrieveChannelImg(2, img), i > 0); // an empty matrix is no image
        if (i > 0) {
            EXPECT_EQ(std::memcmp(img.data, sparse[i].data, sparse[i].total() * 4), 0);
            EXPECT_EQ(img.at<std::int32_t>(1, 8), 1);
        }
        EXPECT_FALSE(r.retrieveChannelImg(20, img));
    }
    std::filesystem::remove(path);
}

TEST(KyrQvr, RejectsWhatIsNoRecordingAndWritesOnlyOpenFrames)
{
    const std::vector<std::string> inputs = {"", "KYRQVR0", std::string("KYRQVR01\x02\0\0\0\0\0\0\0", 16),
                                             std::string("KYRQVR01\x01\0\0\0\xff\xff\xff\xff", 16),
                                             "something else entirely"};
    for (const std::string& bytes : inputs) {
        KyrQvr r;
        EXPECT_FALSE(r.open(std::make_unique<std::istringstream>(bytes)));
        EXPECT_FALSE(r.isOpen());
        EXPECT_FALSE(r.lastError().empty());
        EXPECT_FALSE(r.grab());
    }
    KyrQvr r;
    EXPECT_FALSE(r.open(tempPath("missing")));

    KyrQvr::Settings s;
    s.maxChannels = 2;
    KyrQvr w(s);
    const cv::Mat img(4, 4, CV_8UC1, cv::Scalar(1));
    EXPECT_EQ(w.writeChannelImg(20, img), -1); // not open
    EXPECT_EQ(w.flushFrame(), -1);
    ASSERT_TRUE(w.writeOpen(tempPath("limits")));
    EXPECT_EQ(w.writeChannelImg(20, img), -1); // no frame started
    w.newFrame(0.0, 0);
    EXPECT_EQ(w.writeChannelImg(20, img), 0);
    EXPECT_EQ(w.writeChannelImg(21, img), 0);
    EXPECT_EQ(w.writeChannelImg(20, img), 0); // replaces
    EXPECT_EQ(w.writeChannelImg(10, img), -1); // a third channel
    EXPECT_EQ(w.flushFrame(), 0);
    EXPECT_EQ(w.flushFrame(), -1); // flushed already
    EXPECT_FALSE(w.addChannel(10, 4, 4, 1)); // after the header
    w.close(true);
    EXPECT_FALSE(KyrQvr().writeOpen("/nonexistent-folder/x.qvr"));
    std::filesystem::remove(tempPath("limits"));
}

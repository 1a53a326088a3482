/*
 * Writes small recordings with KyrQvr, reads them back and compares images and frame fields, then
 * does the same with files that were cut, altered or stored as JPEG. A writer goes through
 * writeOpen, addChannel, then newFrame, writeChannelImg and flushFrame for each frame, and last
 * close; a reader opens a path or a stream and must grab a frame before it retrieves images. The
 * main recording's expected images come from seeded generators, so the writing and the checking
 * side share the same pixels. Tests of damaged images edit the bytes in memory and recompute the
 * frame checksum, so that grab succeeds and the image decoder has to find the fault.
 */
#include "KyrFile/KyrQvr.h"

#include "KyrFile/KyrCompress.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // The seed depends on the index alone, so each frame has its own dots and a reader that
    // returns a neighbouring frame fails the comparison.
    std::mt19937 rng(static_cast<unsigned>(index) * 7919u + 1u);
    FrameImages f;
    f.ir0 = cv::Mat(size, CV_8UC1, cv::Scalar(12));
    f.ir1 = cv::Mat(size, CV_8UC1, cv::Scalar(9));
    for (int k = 0; k < 40; ++k) {
        cv::circle(f.ir0, {int(rng() % size.width), int(rng() % size.height)}, 1, cv::Scalar(200 + rng() % 55), -1);
        cv::circle(f.ir1, {int(rng() % size.width), int(rng() % size.height)}, 1, cv::Scalar(180 + rng() % 75), -1);
    }
    f.colour = cv::Mat(size, CV_8UC1);
    // The upper bound is exclusive: frame 3 gets values from 3 to 10. The range moves with the
    // index, so the colour images of different frames differ too.
    cv::RNG(index + 1).fill(f.colour, cv::RNG::UNIFORM, index, index + 8);
    return f;
}

// Size and type are compared first because cv::norm throws on matrices that don't match. A largest
// difference of 0 means that every element is equal.
bool identical(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// The test's name and the process id keep parallel runs apart, while the same name within one test
// gives the same path again. It needs a running test: outside one there is no current test info to
// read.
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

// Gives a reader the first `size` bytes, which is how the tests cut a file short; `size` must not
// exceed the vector's length. The bytes are copied, so the stream doesn't depend on the vector
// afterwards.
std::unique_ptr<std::istream> streamOf(const std::vector<char>& bytes, std::size_t size)
{
    return std::make_unique<std::istringstream>(std::string(bytes.data(), size));
}

// The tests rely on this count: snapshots are frames 0, 4, 8, 12 and 16, the last frame is 19, and
// seeking to 20 must fail.
constexpr int kFrames = 20;
const cv::Size kSize(48, 32);

// Built once on first use and then shared by the writer and all checks, so the returned reference
// stays valid until the program ends. An index outside 0 to 19 throws.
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
    // ASSERT_* leaves this helper only, so the calling test goes on after a failure here.
    ASSERT_TRUE(w.writeOpen(path));
    w.addChannel(10, kSize.width, kSize.height, KyrQvr::kGrey);
    w.addChannel(20, kSize.width, kSize.height, KyrQvr::kGrey);
    w.addChannel(21, kSize.width, kSize.height, KyrQvr::kGrey);
    w.setDeviceType("ORVANDINE");
    w.setSerialNumber("02123456");
    w.setStartTemperatureAndWavelengthScale({31.5f, 1.0025f});
    for (int i = 0; i < kFrames; ++i) {
        const FrameImages& f = expectedFrame(i);
        // Steps of 0.125 are exact in binary, so expectFrame can compare timestamps with ==: frame
        // 7 is at 100.875.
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
        // The flag is set on one frame and one channel, and the image is written all the same.
        // expectFrame then checks that frame 7 returns both the flag and the pixels, and that the
        // flag is gone again in frame 8.
        if (i == 7)
            w.addChannelFlag(21, KyrQvr::kChannelMissing);
        ASSERT_EQ(w.writeChannelImg(21, f.ir1), 0);
        ASSERT_EQ(w.flushFrame(), 0);
    }
    if (closeIt)
        w.close(true);
}

// The reader must have grabbed frame i already. Floating-point fields are compared exactly, which
// works because each expected value is computed by the same expression as in writeRecording;
// change both together.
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
    // The count doubles as the expected frame index, so the reader must stand at the start, and a
    // frame left out makes the comparison of the following ones fail.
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
        // Channel 2 was never added to this recording; an unknown channel has width 0.
        EXPECT_EQ(r.width(2), 0);
        EXPECT_EQ(readAll(r), kFrames);
        // readAll has already met one failing grab; this one checks that a further call at the end
        // fails as well.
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
    // seek chooses the frame the next grab returns, so after seek(13) and one grab the current
    // index is 13, not 14.
    EXPECT_EQ(r.seek(13), 0);
    ASSERT_TRUE(r.grab());
    expectFrame(r, 13);
    EXPECT_EQ(r.currentFrameIndex(), 13);
    EXPECT_EQ(r.seek(kFrames), -1);

    struct Case {
        bool snapshots, repeat, invert;
        std::vector<int> order;
    };
    // The repeating case starts on frame 19, and the grabs after it must wrap round to 0, 1, 2.
    // Inverted play needs no seek: its first grab gives the last frame, or the last snapshot, 16,
    // when only snapshots are played.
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
        // The size is tested before grab, so no frame is taken beyond the expected ones. A
        // repeating reader would otherwise never stop, and the check for the end below would come
        // one grab late.
        while (got.size() < c.order.size() && p.grab())
            got.push_back(static_cast<int>(p.currentFrameIndex()));
        EXPECT_EQ(got, c.order);
        // Only the snapshot cases list their order to the end; the other two stop after three
        // frames with more to come.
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
    // The recording stays open here so that its bytes can be taken before close appends to them.
    // The length of `open` then marks where the last frame ends.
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

    // Each pass hands the reader a prefix of the closed file, from nothing of the last frame up to
    // one byte short of the full length.
    for (std::size_t cut = lastStart; cut < closed.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        KyrQvr r;
        ASSERT_TRUE(r.open(streamOf(closed, cut)));
        const int whole = cut >= open.size() ? kFrames : kFrames - 1;
        ASSERT_EQ(r.frameCount(), unsigned(whole));
        EXPECT_FALSE(r.tail().closed);
        // Two cuts fall on a frame boundary and count as undamaged: at lastStart 19 whole frames
        // remain, at open.size() all 20. A cut between them breaks the last frame, and one beyond
        // them breaks what close wrote, which costs no frame but still counts as damage.
        EXPECT_EQ(r.tail().damaged, cut != open.size() && cut != lastStart);
        if (cut < open.size() && cut != lastStart) {
            EXPECT_EQ(r.tail().offset, lastStart);
        }
        EXPECT_EQ(readAll(r), whole);
        // Neighbouring cuts tend to fail alike, so the first failing one ends the loop instead of
        // filling the log.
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
    // Flips a single bit. The middle of the record lies well past its 12-byte head, so the size
    // and the stored checksum stay intact and only the payload no longer matches.
    bytes[(start5 + start6) / 2] ^= 0x40;

    for (bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "closed file" : "file without its index");
        KyrQvr r;
        // Ending the stream one byte into frame 6 drops everything close wrote but leaves frame 5
        // at its full length, so the reader must find the frames and the bad checksum without the
        // index.
        ASSERT_TRUE(r.open(streamOf(bytes, withIndex ? bytes.size() : start6 + 1)));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(r.grab());
            expectFrame(r, i);
        }
        // A failing grab has two meanings, and atEnd tells them apart: false here for a bad frame,
        // true after the last one.
        EXPECT_FALSE(r.grab());
        EXPECT_EQ(r.lastError(), "frame 5: checksum mismatch");
        EXPECT_FALSE(r.atEnd());
        // With the index, the grab after the failed one goes on with frame 6. The shortened file
        // holds just one byte of that frame, so nothing is expected of it here.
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
    // Blocks of 8 by 4 pixels share one value, so the image compresses well: the pixel at x = 8, y
    // = 4 is (1 + 1) * 17 = 34. The test needs this, as zeroing bytes of an uncompressed image
    // would merely give other pixels.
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
    // The record's head takes 12 bytes, 4 for each field: the size is at head + 4, the checksum at
    // head + 8 and the payload at head + 12. memcpy is used because a frame may start at an
    // address that isn't aligned for a 32-bit read.
    std::uint32_t payloadSize = 0;
    std::memcpy(&payloadSize, bytes.data() + head + 4, 4);
    ASSERT_LT(payloadSize, image.total() / 2) << "the image was not compressed";
    char* payload = bytes.data() + head + 12;
    // The first half stays untouched, so the frame data and the image's description still parse
    // and the refusal has to come from unpacking the strips.
    std::memset(payload + payloadSize / 2, 0, payloadSize - payloadSize / 2);
    // The checksum covers the payload alone, not the 12 bytes before it, and must be taken after
    // the zeroing.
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
    // The channel is declared with height 0, yet its frames hold 0, 5 and 10 rows: the row count
    // belongs to each image, not to the channel.
    w.addChannel(2, 9, 0, KyrQvr::kGrey);
    std::vector<cv::Mat> sparse;
    cv::Mat colour(24, 32, CV_8UC3);
    cv::randu(colour, 0, 256);
    for (int i = 0; i < 3; ++i) {
        cv::Mat s(5 * i, 9, CV_32F);
        if (!s.empty())
            cv::randu(s, -2.0f, 2.0f);
        // The last column holds integers inside a float matrix. As a float, the bits of integer 1
        // are a tiny denormal number, so any conversion or rounding on the way would lose them.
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
            // Compares raw bytes rather than float values, since the integer column must come back
            // bit for bit. Frame 1 has 5 * 9 = 45 elements, so 180 bytes are compared.
            EXPECT_EQ(std::memcmp(img.data, sparse[i].data, sparse[i].total() * 4), 0);
            EXPECT_EQ(img.at<std::int32_t>(1, 8), 1);
        }
        EXPECT_FALSE(r.retrieveChannelImg(20, img));
    }
    std::filesystem::remove(path);
}

TEST(KyrQvr, RejectsWhatIsNoRecordingAndWritesOnlyOpenFrames)
{
    // The two inputs with zero bytes are built with their length of 16, because a string made from
    // the literal alone would end at the first zero. "KYRQVR0" has seven characters, one fewer
    // than the eight that start the two longer ones.
    const std::vector<std::string> inputs = {"", "KYRQVR0", std::string("KYRQVR01\x02\0\0\0\0\0\0\0", 16),
                                             std::string("KYRQVR01\x01\0\0\0\xff\xff\xff\xff", 16),
                                             "something else entirely"};
    // After a failed open the reader must stay usable as a closed one: it gives a reason, and grab
    // returns false.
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
    // Writing to a channel that wasn't added creates it, so channels 20 and 21 fill this limit.
    // Writing 20 again takes no new place, 10 would be the third and is refused, and the frame can
    // still be flushed after that refusal.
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

namespace {

// A dark noisy infrared image with bright round spots (sigma 1.9 px) about 12 px apart.
cv::Mat dottedImage(cv::Size size)
{
    constexpr double kSigma = 1.9;
    cv::Mat spots = cv::Mat::zeros(size, CV_32FC1);
    // Blurring a single pixel spreads it into a Gaussian whose peak is the value divided by 2 * pi
    // * sigma^2, so multiplying by that factor first sets the height of the finished spot. The
    // spot at x = 6, y = 6 peaks near 120 + 12 = 132, above a background of about 20. The highest
    // possible sum, about 219 + 20, stays below 255, so spots aren't clipped flat.
    for (int y = 6; y < size.height - 6; y += 11)
        for (int x = 6 + (y % 3); x < size.width - 6; x += 13)
            spots.at<float>(y, x) = static_cast<float>((120 + (x + y) % 100) * 2.0 * CV_PI * kSigma * kSigma);
    cv::GaussianBlur(spots, spots, {0, 0}, kSigma);
    cv::Mat noise(size, CV_32FC1);
    cv::RNG(7).fill(noise, cv::RNG::NORMAL, 20, 2);
    cv::Mat image;
    cv::Mat(spots + noise).convertTo(image, CV_8UC1);
    return image;
}

// The raw Bayer mosaic (R G / G B cells) of a smooth, strongly coloured view with a little noise.
cv::Mat mosaicImage(cv::Size size)
{
    cv::Mat mosaic(size, CV_8UC1);
    cv::RNG rng(3);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            // Pixels next to each other differ strongly, those of one colour hardly at all: the
            // first cell holds about 200, 90, 90 and 30, while red falls by just 0.2 from one red
            // pixel to the next in its row.
            const double red = 200 - 0.1 * x, green = 90 + 0.05 * y, blue = 30 + 0.02 * (x + y);
            const double v = (y % 2 == 0) ? (x % 2 == 0 ? red : green) : (x % 2 == 0 ? green : blue);
            mosaic.at<std::uint8_t>(y, x) = cv::saturate_cast<std::uint8_t>(v + rng.gaussian(1.0));
        }
    return mosaic;
}

// The size is that of the whole file, with the recording's own data around the image, not of the
// image alone.
struct Stored {
    cv::Mat image;          // as read back
    std::uintmax_t fileSize = 0;
};

// A recording of one frame holding `image` on `channel`, written with `format` and `quality`.
void writeOne(const std::string& path, const std::string& format, int quality, int channel, const cv::Mat& image)
{
    KyrQvr::Settings s;
    s.format = format;
    s.jpegQuality = quality;
    KyrQvr w(s);
    EXPECT_TRUE(w.writeOpen(path));
    w.addChannel(channel, image.cols, image.rows, KyrQvr::kGrey);
    w.newFrame(0.5, 0);
    EXPECT_EQ(w.writeChannelImg(channel, image), 0);
    EXPECT_EQ(w.flushFrame(), 0);
    w.close(true);
}

// The same, read back.
Stored storeOne(const std::string& path, const std::string& format, int quality, int channel, const cv::Mat& image)
{
    writeOne(path, format, quality, channel, image);
    Stored out;
    out.fileSize = std::filesystem::file_size(path);
    KyrQvr r;
    // ASSERT_* can't be used in a function that returns a value, so a failure is recorded and the
    // function goes on. The image may then be empty, which is why a caller should check its size
    // and type before comparing pixels.
    EXPECT_TRUE(r.open(path)) << r.lastError();
    EXPECT_TRUE(r.grab()) << r.lastError();
    EXPECT_TRUE(r.retrieveChannelImg(channel, out.image));
    std::filesystem::remove(path);
    return out;
}

// Both images must have the same size and type. The sum runs over all channels, so the divisor
// counts them too: images that differ by 2 everywhere give 2, whatever their size.
double rmsDifference(const cv::Mat& a, const cv::Mat& b)
{
    return cv::norm(a, b, cv::NORM_L2) / std::sqrt(static_cast<double>(a.total() * a.channels()));
}

} // namespace

// ".TJG" stores 8-bit images of one or three channels as JPEG; every other
// format and every other image keeps its bits. At quality 90 the quantiser
// steps are 2-20 grey levels: on these images (read noise of 2 grey levels)
// JPEG moves a pixel by 1-2 levels RMS, 10 at most; twice that is a fault.
TEST(KyrQvr, ImageFormatDecidesWhichImagesAreStoredLossy)
{
    const cv::Size size(320, 256);
    cv::Mat colour(size, CV_8UC3);
    cv::GaussianBlur(dottedImage(size), colour, {5, 5}, 0);
    cv::cvtColor(colour, colour, cv::COLOR_GRAY2BGR);
    // Shifts blue by 40 and red by 90, so the three channels differ and a swap of channels would
    // show in the difference.
    colour += cv::Scalar(40, 0, 90);
    cv::Mat deep(size, CV_16UC1), sparse(60, 9, CV_32FC1);
    // Values up to 4095 need 12 bits, more than an 8-bit JPEG can hold, so this image has to keep
    // its bits.
    cv::randu(deep, 0, 4096);
    cv::randu(sparse, -2.0f, 2.0f);
    const struct {
        const char* name;
        std::string format;
        int channel;
        cv::Mat image;
        bool exact;
    } cases[] = {
        {"grey", ".TJG", 20, dottedImage(size), false},
        {"grey, format in small letters", ".tjg", 20, dottedImage(size), false},
        {"colour", ".TJG", 10, colour, false},
        {"mosaic of odd size", ".TJG", 10, mosaicImage({321, 241}), false},
        {"grey raw", ".RAW", 20, dottedImage(size), true},
        {"mosaic raw", ".RAW", 10, mosaicImage(size), true},
        {"colour raw", ".RAW", 10, colour, true},
        {"unknown format", ".PNG", 20, dottedImage(size), true},
        {"16-bit", ".TJG", 20, deep, true},
        {"float points", ".TJG", 2, sparse, true},
        {"too small to gain", ".TJG", 20, dottedImage({12, 14}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stored s = storeOne(tempPath(c.name), c.format, 90, c.channel, c.image);
        ASSERT_EQ(s.image.size(), c.image.size());
        ASSERT_EQ(s.image.type(), c.image.type());
        if (c.exact) {
            EXPECT_TRUE(identical(s.image, c.image));
            continue;
        }
        // elemSize counts all channels of a pixel: a grey image of 320 by 256 has 81920 raw bytes,
        // so its whole file must stay below 40960, and the colour one has three times as many.
        const double raw = static_cast<double>(c.image.total() * c.image.elemSize());
        std::printf("%s: %.3f of the raw size, RMS difference %.3f, largest %.0f\n", c.name,
                    static_cast<double>(s.fileSize) / raw, rmsDifference(s.image, c.image),
                    cv::norm(s.image, c.image, cv::NORM_INF));
        EXPECT_LT(static_cast<double>(s.fileSize), 0.5 * raw);
        EXPECT_LT(rmsDifference(s.image, c.image), 4.0);
        EXPECT_LE(cv::norm(s.image, c.image, cv::NORM_INF), 20.0);
    }
}

// A mosaic's neighbouring pixels are different colours: as one grey image its
// pattern is the highest frequency JPEG quantises hardest; by its four colour
// planes each is smooth.
TEST(KyrQvr, RawColourImageIsStoredByItsColourPlanes)
{
    const cv::Mat mosaic = mosaicImage({640, 512});
    const Stored colour = storeOne(tempPath("colour"), ".TJG", 90, KyrQvr::kColourChannel, mosaic);
    // An infrared channel at 80 is stored at 90 too, as one image.
    const Stored grey = storeOne(tempPath("grey"), ".TJG", 80, 20, mosaic);
    // Both recordings hold the same pixels at the same effective quality, so the gap between the
    // two errors comes from how the image was divided up.
    const double planes = rmsDifference(colour.image, mosaic), whole = rmsDifference(grey.image, mosaic);
    std::printf("mosaic RMS difference: %.3f by planes (%ju bytes), %.3f as one image (%ju bytes)\n", planes,
                colour.fileSize, whole, grey.fileSize);
    // The noise of 2 grey levels quantised at quality 90: about 1.
    EXPECT_LT(planes, 1.5);
    EXPECT_LT(planes, 0.6 * whole);
    EXPECT_LT(colour.fileSize, grey.fileSize);
}

// The colour channel's images go at the JPEG quality, every other channel's
// (the infrared images, whose dots are measured to a fraction of a pixel) at
// half its quantiser steps. Decoded, each is what OpenCV's JPEG coder gives at
// that quality; stored, it takes fewer bytes (Huffman tables fitted to the image).
TEST(KyrQvr, ColourGoesAtTheJpegQualityInfraredAtHalfItsQuantiserSteps)
{
    // For qualities from 50 up, JPEG scales its quantiser steps by 200 - 2q percent, so half the
    // steps lie midway between q and 100: 90 means 20 %, half is 10 %, which is quality 95. The
    // midpoint is rounded down, 98.5 to 98 for 97. The last rows show that input outside the range
    // is accepted and the result stays between 50 and 100.
    const struct {
        int quality;
        int infrared;
    } known[] = {{90, 95}, {97, 98}, {80, 90}, {100, 100}, {1, 50}, {0, 50}, {150, 100}};
    for (const auto& k : known)
        EXPECT_EQ(KyrQvr::infraredJpegQuality(k.quality), k.infrared) << k.quality;

    const cv::Mat grey = dottedImage({320, 256});
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    colour += cv::Scalar(40, 0, 90);
    const struct {
        const char* name;
        int channel;
        cv::Mat image;
        int quality; // of the stored JPEG
    } cases[] = {{"infrared 0", 20, grey, 95}, {"infrared 1", 21, grey, 95}, {"colour", KyrQvr::kColourChannel, colour, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stored s = storeOne(tempPath(c.name), ".TJG", 90, c.channel, c.image);
        std::vector<std::uint8_t> plain;
        ASSERT_TRUE(cv::imencode(".jpg", c.image, plain, {cv::IMWRITE_JPEG_QUALITY, c.quality}));
        // The read flag follows the channel count; decoding a grey JPEG as colour would give three
        // channels and fail the type comparison.
        const cv::Mat expected = cv::imdecode(plain, c.image.channels() == 1 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
        EXPECT_TRUE(identical(s.image, expected));
        std::printf("%s: %ju bytes in the file, %zu of plain JPEG\n", c.name, s.fileSize, plain.size());
        // The left side includes the recording's own header and frame data, so the saving on the
        // image must outweigh these as well.
        EXPECT_LT(s.fileSize, plain.size());
    }
}

TEST(KyrQvr, JpegQualityTradesSizeForLoss)
{
    // The images go to channel 20, so the infrared rule applies: 90 and 97 are stored at 95 and
    // 98. The order of sizes and losses must still hold between these closer qualities.
    const cv::Mat image = dottedImage({320, 256});
    const Stored low = storeOne(tempPath("50"), ".TJG", 50, 20, image);
    const Stored mid = storeOne(tempPath("90"), ".TJG", 90, 20, image);
    const Stored high = storeOne(tempPath("97"), ".TJG", 97, 20, image);
    EXPECT_LT(low.fileSize, mid.fileSize);
    EXPECT_LT(mid.fileSize, high.fileSize);
    EXPECT_GT(rmsDifference(low.image, image), rmsDifference(mid.image, image));
    EXPECT_GT(rmsDifference(mid.image, image), rmsDifference(high.image, image));
    // Out-of-range qualities are taken as the nearest valid one.
    EXPECT_EQ(storeOne(tempPath("0"), ".TJG", 0, 20, image).fileSize,
              storeOne(tempPath("1"), ".TJG", 1, 20, image).fileSize);
    EXPECT_EQ(storeOne(tempPath("101"), ".TJG", 101, 20, image).fileSize,
              storeOne(tempPath("100"), ".TJG", 100, 20, image).fileSize);
}

// A JPEG image whose frame checksum holds but whose streams are cut or
// miscounted gives no image rather than a partly grey one.
TEST(KyrQvr, DamagedJpegUnderAValidChecksumIsRefused)
{
    const std::string path = tempPath("file");
    const cv::Mat image = dottedImage({320, 256});
    // The two channels cover both ways of storing a JPEG: channel 20 as one image, the colour
    // channel by its colour planes. The type byte checked below is 3 for the first and 4 for the
    // second.
    for (int channel : {20, KyrQvr::kColourChannel}) {
        SCOPED_TRACE(channel);
        writeOne(path, ".TJG", 90, channel, image);
        const std::vector<char> bytes = fileBytes(path);
        KyrQvr probe;
        ASSERT_TRUE(probe.open(streamOf(bytes, bytes.size())));
        const std::size_t head = probe.frameOffset(0);
        std::uint32_t payloadSize = 0;
        std::memcpy(&payloadSize, bytes.data() + head + 4, 4);
        // The payload: 52 bytes of frame data, 25 of image head, then the stored image.
        const std::size_t image0 = head + 12 + 52 + 25;
        ASSERT_EQ(bytes[head + 12 + 52 + 20], channel == 20 ? 3 : 4) << "not stored as JPEG";
        // Works on a fresh copy each time, so damages don't add up, and renews the checksum after
        // the change. grab must therefore succeed, and the refusal has to come from
        // retrieveChannelImg, which must leave the output empty.
        const auto damage = [&](const std::function<void(char*)>& change) {
            std::vector<char> copy = bytes;
            change(copy.data() + image0);
            const std::uint32_t crc = KyrCompress::crc32(0, copy.data() + head + 12, payloadSize);
            std::memcpy(copy.data() + head + 8, &crc, 4);
            KyrQvr r;
            EXPECT_TRUE(r.open(streamOf(copy, copy.size())));
            EXPECT_TRUE(r.grab()) << r.lastError();
            cv::Mat read;
            EXPECT_FALSE(r.retrieveChannelImg(channel, read));
            EXPECT_TRUE(read.empty());
        };
        // The stored image is the payload without the 52 + 25 = 77 bytes before it.
        const std::size_t storedSize = payloadSize - (image0 - head - 12);
        damage([&](char* stored) { std::memset(stored + storedSize / 2, 0, storedSize - storedSize / 2); });
        // The first stored byte is set to a count that is certain to differ from the present one:
        // 1 becomes 4, anything else becomes 1.
        damage([](char* stored) { stored[0] = stored[0] == 1 ? 4 : 1; }); // stream count
    }
    std::filesystem::remove(path);
}

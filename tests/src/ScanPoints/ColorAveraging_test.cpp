// The sliding-window colour averaging over a recording played back from
// memory: which frames a point is sampled in, pixels that give no sample,
// each frame sampled with its own pose, the exposure compensation with the
// exposure times read from the recording, the refusals and the switch.
#include "src/ScanPoints/ColorSmoothing.h"

#include "tests/support/PlaybackDevice.h"
#include "tests/support/CreatorFixture.h"
#include "tests/support/RenderScene.h"

using namespace creator_test;

namespace {

// Frame i's image is one colour, (blue, green, red) = colourOf(i); the
// colour exposure is 10 ms per index. Releasing it keeps it open, as a
// recording file opens again when the sequence asks for it once more.
class ColourPlayback : public kyrtest::PlaybackDevice {
public:
    ColourPlayback(unsigned count, std::function<cv::Vec3b(unsigned)> colourOf)
        : PlaybackDevice(count, kWidth, kHeight), m_colourOf(std::move(colourOf))
    {
    }
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void release() override {}
    bool grab(bool synchronous) override
    {
        return currentFrame != failingFrame && PlaybackDevice::grab(synchronous);
    }
    bool retrieve(cv::Mat& image, int channel) override
    {
        if (!PlaybackDevice::retrieve(image, channel)) return false;
        const cv::Vec3b c = m_colourOf(currentFrame);
        image.setTo(cv::Scalar(c[0], c[1], c[2]));
        return true;
    }

    unsigned failingFrame = 0;

private:
    std::function<cv::Vec3b(unsigned)> m_colourOf;
};

// (blue, green, red) = (i, 2 i, 3 i): the channels stay apart.
cv::Vec3b rampColour(unsigned i) { return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                                           static_cast<std::uint8_t>(3 * i)}; }

// Red, green, blue of a point before any averaging.
const cv::Vec3b kInitial{0, 0, 255};

class ColorAveragingTest : public CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        sequence->flags(sequence->flags() | Tam::Sequence::DepthDelivered);
        // 50 px focal length: a point at depth 1 m lands on column 32 + 50 x, row 24 + 50 y.
        setCamera(ColourPlayback::kWidth, ColourPlayback::kHeight, 50.0);
    }

    // A fresh plug-in, options and sequence for the next case of a table.
    void restart()
    {
        TearDown();
        SetUp();
    }

    // A frame at `centre` looking along +z whose scan holds the world points `points`.
    SmartPtr<Tam::Frame> addScanFrame(std::uint32_t index, const cv::Vec3d& centre,
                                      const std::vector<cv::Vec3d>& points)
    {
        const Pose pose = lookingFrom(centre);
        const SmartPtr<Tam::Frame> f = addFrame(pose, 0x100, index);
        const SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
            static_cast<int>(points.size()), 1, [&](int r, int) { return pose.apply(points[static_cast<std::size_t>(r)]); },
            [](int, int) { return kInitial; });
        f->setPointSet(scan->getPointSet());
        return f;
    }

    // `count` frames at the origin, each with a scan of `points`.
    void addFrames(unsigned count, const std::vector<cv::Vec3d>& points)
    {
        for (unsigned i = 1; i <= count; ++i) addScanFrame(i, {0, 0, 0}, points);
    }

    ColourPlayback& openRecording(unsigned count, std::function<cv::Vec3b(unsigned)> colourOf = rampColour)
    {
        auto owned = std::make_unique<ColourPlayback>(count, std::move(colourOf));
        ColourPlayback& device = *owned;
        EXPECT_TRUE(sequence->getImageLoadCapture()->open(std::move(owned), String(L"memory")));
        return device;
    }

    // Red, green, blue of the scan's points.
    std::vector<cv::Vec3b> colours(unsigned position) const { return colours(*sequence, position); }
    static std::vector<cv::Vec3b> colours(const Tam::Sequence& s, unsigned position)
    {
        std::vector<cv::Vec3b> out;
        const SmartPtr<Tam::ScanDataInterf> data = s.frames()->get(position)->getScanDataInterf();
        for (int r = 0; data && r < data->rows(); ++r) {
            Tam::ScanPoint p;
            data->readPoint(0, r, p);
            out.push_back({p.r, p.g, p.b});
        }
        return out;
    }
    cv::Vec3b colour(unsigned position) const { return colours(position).at(0); }

    ColourPlayback* device = nullptr;
};

// Red, green, blue of the ramp's mean over frame indices first..last, cut towards zero.
cv::Vec3b rampMean(unsigned first, unsigned last)
{
    unsigned sum = 0;
    for (unsigned i = first; i <= last; ++i) sum += i;
    const unsigned n = last - first + 1;
    return {static_cast<std::uint8_t>(3 * sum / n), static_cast<std::uint8_t>(2 * sum / n),
            static_cast<std::uint8_t>(sum / n)};
}

} // namespace

TEST_F(ColorAveragingTest, WindowAveragesTheFrameAndItsNeighbours)
{
    struct Case {
        int window;
        unsigned position, first, last;  // frame position, then the indices averaged
    } cases[] = {
        {0, 0, 1, 1},   {0, 7, 8, 8},       // no neighbours: the frame's own colour
        {5, 0, 1, 3},   {5, 1, 1, 4},       // cut at the start; 10 / 4 rounds down
        {5, 10, 9, 13}, {5, 12, 11, 13},    // full window; cut at the end
    };
    for (int window : {0, 5}) {
        restart();
        addFrames(13, {{0, 0, 1}, {0.1, -0.1, 1.5}});
        openRecording(13);
        setOption(L"ColorAveragingSlidingWindowSize", window);
        Tam::ColorSmoothing().doExposureCompensationAndColorAveraging(sequence);
        for (const Case& c : cases) {
            if (c.window != window) continue;
            const std::vector<cv::Vec3b> got = colours(c.position);
            EXPECT_EQ(got[0], rampMean(c.first, c.last)) << "window " << window << " position " << c.position;
            EXPECT_EQ(got[1], got[0]) << "window " << window << " position " << c.position;
        }
    }
}

TEST_F(ColorAveragingTest, PointsWithoutAPixelKeepTheirColour)
{
    // Columns and rows start at 0; 0 itself gives no sample, nor does a
    // camera the point lies behind.
    struct Case {
        cv::Vec3d point;
        bool sampled;
    } cases[] = {
        {{-0.64, 0, 1}, false},  // column 0
        {{-0.62, 0, 1}, true},   // column 1
        {{0, -0.48, 1}, false},  // row 0
        {{0, -0.46, 1}, true},   // row 1
        {{0.64, 0, 1}, false},   // column 64, past the last
        {{0, 0, -1}, false},     // behind the camera, though it projects onto the centre
        {{0, 0, 1}, true},
    };
    std::vector<cv::Vec3d> points;
    for (const Case& c : cases) points.push_back(c.point);
    addFrames(1, points);
    openRecording(1);
    Tam::ColorSmoothing().doExposureCompensationAndColorAveraging(sequence);
    const std::vector<cv::Vec3b> got = colours(0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], cases[i].sampled ? rampMean(1, 1) : kInitial) << cases[i].point;
}

TEST_F(ColorAveragingTest, EachFrameIsSampledWithItsOwnPose)
{
    // The third frame stands 10 m to the side: the first two frames' points
    // lie outside its image, and its own points outside its image but in
    // the second frame's.
    const std::vector<cv::Vec3d> points{{0, 0, 1}};
    addScanFrame(1, {0, 0, 0}, points);
    addScanFrame(2, {0, 0, 0}, points);
    addScanFrame(3, {10, 0, 0}, {{0, 0, 1}});
    openRecording(3);
    setOption(L"ColorAveragingSlidingWindowSize", 3);
    Tam::ColorSmoothing().doExposureCompensationAndColorAveraging(sequence);
    EXPECT_EQ(colour(0), rampMean(1, 2));
    EXPECT_EQ(colour(1), rampMean(1, 2));
    EXPECT_EQ(colour(2), rampMean(2, 2));
}

TEST_F(ColorAveragingTest, CompensationBringsEveryFrameToTheShortestExposure)
{
    // Frame i was exposed for 10 i ms; one colour (blue 200, green 100, red
    // 40) everywhere. Compensated to 10 ms, frame i's colour is divided by i.
    addFrames(4, {{0, 0, 1}});
    openRecording(4, [](unsigned) { return cv::Vec3b(200, 100, 40); });
    setOption(L"CompensateExposureTime", true);
    Tam::ColorSmoothing().doExposureCompensationAndColorAveraging(sequence);
    for (unsigned p = 0; p < 4; ++p)
        EXPECT_DOUBLE_EQ(sequence->frames()->get(p)->colorExposureTime(), 10.0 * (p + 1)) << p;
    const Tam::ColorSmoothing::ExposureStats stats = Tam::ColorSmoothing::calculateMinMaxExposureTimeMs(*sequence);
    EXPECT_DOUBLE_EQ(stats.min, 10.0);
    EXPECT_DOUBLE_EQ(stats.max, 40.0);
    EXPECT_DOUBLE_EQ(stats.mean, 25.0);
    EXPECT_EQ(colour(0), cv::Vec3b(40, 100, 200));
    EXPECT_EQ(colour(1), cv::Vec3b(20, 50, 100));
    EXPECT_EQ(colour(2), cv::Vec3b(13, 33, 67));  // thirds rounded to the nearest
    EXPECT_EQ(colour(3), cv::Vec3b(10, 25, 50));

    // With a window of 3 the compensated samples are averaged: frame 2 sees
    // frames 1 to 3, (200 + 100 + 67) / 3 blue.
    restart();
    addFrames(4, {{0, 0, 1}});
    openRecording(4, [](unsigned) { return cv::Vec3b(200, 100, 40); });
    setOption(L"CompensateExposureTime", true);
    setOption(L"ColorAveragingSlidingWindowSize", 3);
    Tam::ColorSmoothing().doExposureCompensationAndColorAveraging(sequence);
    EXPECT_EQ(colour(1), cv::Vec3b((40 + 20 + 13) / 3, (100 + 50 + 33) / 3, (200 + 100 + 67) / 3));
}

TEST_F(ColorAveragingTest, ExposureStatisticsIgnoreTimesBelowAMicrosecond)
{
    for (unsigned i = 1; i <= 4; ++i) addFrame(Pose{}, 0, i);
    const double times[] = {0.0005, 4.0, 2.0, 6.0};
    for (unsigned p = 0; p < 4; ++p) sequence->frames()->get(p)->colorExposureTime(times[p]);
    const Tam::ColorSmoothing::ExposureStats stats = Tam::ColorSmoothing::calculateMinMaxExposureTimeMs(*sequence);
    EXPECT_DOUBLE_EQ(stats.min, 2.0);
    EXPECT_DOUBLE_EQ(stats.max, 6.0);
    EXPECT_DOUBLE_EQ(stats.mean, (0.0005 + 12.0) / 4);
}

TEST_F(ColorAveragingTest, RefusalsLeaveTheColoursAsTheyWere)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const wchar_t* message;
        bool recorded = true;
    } cases[] = {
        {"null sequence", [this] { sequence.reset(); }, L"Sequence is null!"},
        {"no frames", [this] { sequence = newSequence(L"Empty"); }, L"No frames in sequence!"},
        {"not from the hand-held scanner",
         [this] { sequence->flags(sequence->flags() & ~Tam::Sequence::DepthDelivered); },
         L"Exposure time compensation should never be called for non Orvandine devices!"},
        {"no recording", [] {}, L"Can't access RBG frame data!", false},
        {"exposure of frame 3 unreadable",
         [this] {
             setOption(L"CompensateExposureTime", true);
             device->failingFrame = 3;
         },
         L"Exposure time could not be loaded for all frames!"},
    };
    for (const Case& c : cases) {
        restart();
        addFrames(4, {{0, 0, 1}});
        if (c.recorded) device = &openRecording(4);
        setOption(L"ColorAveragingSlidingWindowSize", 3);
        const SmartPtr<Tam::Sequence> kept = sequence;
        c.arrange();
        Tam::ColorSmoothing().doExposureCompensationAndColorAveraging(sequence);
        EXPECT_EQ(logged(c.message), 1) << c.name;
        for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(colours(*kept, p).at(0), kInitial) << c.name << " " << p;
    }
}

TEST_F(ColorAveragingTest, SwitchAveragesWhenAWindowIsSet)
{
    addFrames(3, {{0, 0, 1}});
    openRecording(3);
    setOption(L"GlobalColorAveraging", false);
    Tam::ColorSmoothing().smoothSequence(sequence);
    EXPECT_EQ(colour(1), kInitial);  // window 0 and no compensation: no averaging
    setOption(L"ColorAveragingSlidingWindowSize", 3);
    Tam::ColorSmoothing().smoothSequence(sequence);
    EXPECT_EQ(colour(1), rampMean(1, 3));
}

// The operator's position chart (pixel facts of the 800 x 600 picture: title,
// board bars, label colours and the circle around the next position, for
// the position indices of a run) and the factory run's control list.
#include "src/FactoryCalibration/FactoryCalibrationOperator.h"

#include "src/Base/ProgressChannel.h"

#include "TamLib/AppInterface.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/ProgressDisplay.h"

#include <gtest/gtest.h>

#include <thread>

#include <opencv2/imgproc.hpp>

namespace {

using namespace FactoryCalibrationOperator;

// Takes x before y, while cv::Mat::at wants the row first. The picture must be CV_8UC3 for the
// Vec3b access to be valid.
cv::Vec3b at(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }

// Channels are in OpenCV's order blue, green, red, so (255, 0, 0) is blue.
const cv::Vec3b kWhitePixel(255, 255, 255), kBluePixel(255, 0, 0), kBlack(0, 0, 0);

// The four points of a radius-25 ring around `c` (3 px thick, anti-aliased).
bool ringAround(const cv::Mat& chart, cv::Point c)
{
    // Exact white is demanded. The line is 3 px thick, so the pixels at radius 25 lie inside it,
    // away from the blended edges. The ring must lie wholly within the picture, since the reads
    // are not range checked here.
    return at(chart, c.x - 25, c.y) == kWhitePixel && at(chart, c.x + 25, c.y) == kWhitePixel &&
           at(chart, c.x, c.y - 25) == kWhitePixel && at(chart, c.x, c.y + 25) == kWhitePixel;
}

int whiteRings(const cv::Mat& chart)
{
    int rings = 0;
    // A ring is centred 7 px right of and 10 px above the label's text origin: an origin of (300,
    // 200) gives (307, 190). Each label with a ring adds 1.
    for (const ChartLabel& l : chartLabels())
        rings += ringAround(chart, {l.origin.x + 7, l.origin.y - 10});
    return rings;
}

TEST(FactoryCalibrationChart, FixedPartsOfThePicture)
{
    cv::Mat chart(17, 23, CV_32FC1, cv::Scalar(5.0)); // another size, type and content
    // 15 is the first index without a circle, which leaves the fixed parts alone in the picture.
    drawFactoryCalibrationChart(chart, 15);
    // Fatal checks, because the pixel reads below rely on this size and type.
    ASSERT_EQ(chart.rows, 600);
    ASSERT_EQ(chart.cols, 800);
    ASSERT_EQ(chart.type(), CV_8UC3);
    // Corners and the empty middle left stay black.
    EXPECT_EQ(at(chart, 0, 0), kBlack);
    EXPECT_EQ(at(chart, 799, 599), kBlack);
    EXPECT_EQ(at(chart, 100, 400), kBlack);
    // The title: white strokes in its line (origin (15, 30), about 22 px high).
    int titleWhite = 0;
    // Only pure white counts, so the blended edges of the letters are left out and the limit of
    // 300 is about solid strokes.
    for (int y = 8; y <= 31; ++y)
        for (int x = 15; x < 480; ++x)
            titleWhite += at(chart, x, y) == kWhitePixel;
    EXPECT_GT(titleWhite, 300);
    // Board bars: the middle of each, blue, 5 px thick.
    for (const cv::Point p : {cv::Point(355, 50), cv::Point(515, 50), cv::Point(675, 50), cv::Point(760, 135),
                              cv::Point(760, 295), cv::Point(355, 48), cv::Point(760 + 2, 295)})
        EXPECT_EQ(at(chart, p.x, p.y), kBluePixel) << p;
    // Halfway between the bar centres 355 and 515; the side gap below is halfway between 135 and
    // 295.
    EXPECT_EQ(at(chart, 435, 50), kBlack) << "gap between the first two bars";
    EXPECT_EQ(at(chart, 760, 215), kBlack) << "gap between the side bars";
    // Every label in its colour somewhere in its box.
    for (const ChartLabel& l : chartLabels()) {
        // The label's colour holds doubles as a cv::Scalar, so it is narrowed to bytes for an
        // exact comparison with a pixel.
        const cv::Vec3b colour(static_cast<uchar>(l.colour[0]), static_cast<uchar>(l.colour[1]),
                               static_cast<uchar>(l.colour[2]));
        int hits = 0;
        // The text origin is the left end of the baseline, so the box reaches 24 px up and just 2
        // px down.
        for (int y = l.origin.y - 24; y <= l.origin.y + 2; ++y)
            for (int x = l.origin.x; x < l.origin.x + 24; ++x)
                hits += at(chart, x, y) == colour;
        EXPECT_GT(hits, 40) << l.text;
    }
    EXPECT_EQ(whiteRings(chart), 0) << "no circle from the sixteenth position on";
}

TEST(FactoryCalibrationChart, CircleWalksThePositions)
{
    // The rows fit three rounds over the first three labels, n % 3 for n below 9, then n - 6 up to
    // 14: 8 gives label 2, 9 gives 3 and 14 gives 8. From 15 on there is no label.
    const struct {
        int n;
        int label; // -1: no circle
        cv::Point centre;
    } cases[] = {
        {0, 0, {307, 190}},  {1, 1, {407, 340}},  {2, 2, {607, 390}},  {3, 0, {307, 190}}, {6, 0, {307, 190}},
        {8, 2, {607, 390}},  {9, 3, {307, 490}},  {10, 4, {507, 490}}, {12, 6, {357, 190}}, {14, 8, {557, 340}},
        {15, -1, {}},        {16, -1, {}},        {32, -1, {}},
    };
    cv::Mat none;
    drawFactoryCalibrationChart(none, 15);
    for (const auto& c : cases) {
        EXPECT_EQ(chartMarkedLabel(c.n), c.label) << c.n;
        cv::Mat chart;
        drawFactoryCalibrationChart(chart, c.n);
        if (c.label < 0) {
            // A largest difference of 0 means that no pixel in any channel differs from the
            // picture for index 15.
            EXPECT_EQ(cv::norm(chart, none, cv::NORM_INF), 0.0) << c.n;
            // These rows have no real centre, and a ring around (0, 0) would be read outside the
            // picture.
            continue;
        }
        EXPECT_TRUE(ringAround(chart, c.centre)) << c.n;
        EXPECT_EQ(whiteRings(chart), 1) << c.n;
        // Only the circle differs from the chart without one.
        cv::Mat diff;
        cv::absdiff(chart, none, diff);
        cv::Mat grey;
        // findNonZero takes a single channel, so the colour difference is reduced to grey first.
        cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Point> changed;
        cv::findNonZero(grey, changed);
        ASSERT_FALSE(changed.empty());
        // Each changed pixel must lie between 21 and 29 px from the centre, so a filled disc or a
        // second mark elsewhere would fail.
        for (const cv::Point& p : changed)
            ASSERT_LE(std::abs(cv::norm(cv::Point2d(p - c.centre)) - 25.0), 4.0) << c.n << " " << p;
    }
}

TEST(FactoryCalibrationControls, ThreeEntriesInCreationOrder)
{
    // The order counts: the test of the created windows below finds the same three entries in the
    // same order.
    const std::vector<ProgressControlDesc> list = factoryCalibrationControls();
    ASSERT_EQ(list.size(), 3u);
    // The commands are compared letter by letter, with one colon here and two in the stop command.
    EXPECT_EQ(list[0].command, Vek_1_1::String(L"Kyr:ToggleView"));
    EXPECT_EQ(list[0].bitmapId, 2049u);
    EXPECT_EQ(list[0].placement, 72u);
    EXPECT_EQ(list[1].command, Vek_1_1::String(L"Kyr::CalibrateStop"));
    EXPECT_EQ(list[1].bitmapId, 36930u);
    EXPECT_EQ(list[1].placement, 136u);
    EXPECT_TRUE(list[2].command.isEmpty()) << "the progress display, not a button";
    EXPECT_EQ(list[2].placement, 12u);
    for (const ProgressControlDesc& d : list)
        EXPECT_LT(d.opacity, 0) << "the default opacity";
}

// The overlay windows the controls create over the main window.
class Windows : public Tamv6m2p4i30t0::ProgressDisplay {
public:
    // Records each request and returns the count so far as the handle, so handles start at 1.
    int createOverlay(const Tamv6m2p4i30t0::OverlayWindowInfo& info) override
    {
        created.push_back(info);
        return static_cast<int>(created.size());
    }
    // Counts without shrinking `created`, so the indices the test uses stay valid after a removal.
    void destroyOverlay(int) override { ++destroyed; }
    void showOverlay(int, bool) override {}
    void drawProgress(int, const Tamv6m2p4i30t0::ProgressPicture&) override {}
    void setButtonPicture(int, const Vek_1_1::String&) override {}
    std::vector<Tamv6m2p4i30t0::OverlayWindowInfo> created;
    int destroyed = 0;
};

TEST(FactoryCalibrationControls, ConfigureCreatesThemOverTheMainWindow)
{
    namespace Tam = Tamv6m2p4i30t0;
    // The thread id, the application interface and the display are put in place before the first
    // configure call, since the windows are then created from this thread through the pending
    // operations.
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    Vek_1_1::SmartPtr<Tam::AppInterface> app(new Tam::AppInterface);
    app->init();
    Tam::Models::instance().setAppInterface(app);
    Windows windows;
    Tam::ProgressDisplay::setCurrent(&windows);
    auto pump = [] {
        // Runs until a round processes nothing, so operations queued by other operations are
        // covered too. The limit of 20 rounds keeps a queue that refills itself from hanging the
        // test.
        for (int i = 0; i < 20 && Tam::DelayedAppInterfaceOperations::instance().processPending() > 0; ++i) {
        }
    };
    // Sets up an earlier run with one display and a user stop, so that the factory configuration
    // has something to remove and a status to reset.
    configureDefaultProgress();
    updateProgressStatus();
    pump();
    ASSERT_EQ(windows.created.size(), 1u) << "a display from before";
    setProgressStatus(ProgressStatus::UserStop);

    configureFactoryCalibrationProgress();
    pump();
    EXPECT_EQ(windows.destroyed, 1) << "the earlier display removed";
    EXPECT_EQ(getProgressStatus(), ProgressStatus::Continue);
    // One window from before plus the three new ones; the new ones therefore start at index 1.
    ASSERT_EQ(windows.created.size(), 4u);
    const Tam::OverlayWindowInfo& f11 = windows.created[1];
    const Tam::OverlayWindowInfo& stop = windows.created[2];
    const Tam::OverlayWindowInfo& display = windows.created[3];
    EXPECT_EQ(f11.kind, Tam::OverlayWindowInfo::Kind::CommandButton);
    EXPECT_EQ(f11.command, Vek_1_1::String(L"Kyr:ToggleView"));
    EXPECT_EQ(f11.bitmapId, 2049u);
    EXPECT_EQ(f11.placement, 72u);
    EXPECT_EQ(stop.kind, Tam::OverlayWindowInfo::Kind::CommandButton);
    EXPECT_EQ(stop.command, Vek_1_1::String(L"Kyr::CalibrateStop"));
    EXPECT_EQ(stop.bitmapId, 36930u);
    EXPECT_EQ(stop.placement, 136u);
    EXPECT_EQ(display.kind, Tam::OverlayWindowInfo::Kind::ProgressDisplay);
    EXPECT_EQ(display.placement, 12u);
    for (const auto& w : windows.created)
        EXPECT_EQ(w.opacity, 200);

    // The order matters: the removal is queued and then pumped while `windows` is still the
    // current display. After that the global pointer is cleared, because `windows` is a local that
    // ends with this test.
    removeProgressControls();
    pump();
    Tam::ProgressDisplay::setCurrent(nullptr);
    Tam::Models::instance().setAppInterface({});
}

} // namespace

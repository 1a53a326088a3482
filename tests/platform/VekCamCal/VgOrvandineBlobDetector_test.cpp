// The circle blob detector and the ring-marker code scheme: printed markers
// drawn here (any word, any turn and tilt), and the simulated world's
// markers seen along the scanning path, scored against the world's truth.
#include "VekCamCal/RingMarkerCode.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"

#include "sim/world/GroundTruth.h"
#include "sim/world/RingMarker.h"
#include "sim/world/Scoring.h"
#include "tests/support/SimWorldFixture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <bit>
#include <cmath>
#include <numbers>

using Tamv6m2p4i30t0::CircularMarker;
using Tamv6m2p4i30t0::VgOrvandineBlobDetector;
namespace Code = Tamv6m2p4i30t0::RingMarkerCode;

namespace {

// A marker printed into a grey image: dot radius `r` pixels, turned by
// `turn` (radians) in its plane, squeezed to `squeeze` along the image's y
// axis (a tilted view), 4 x 4 samples per pixel. `word` 0 prints a plain dot.
void printMarker(cv::Mat& grey, cv::Point2d centre, double r, std::uint16_t word, double turn = 0.0,
                 double squeeze = 1.0, std::uint8_t ink = 20, std::uint8_t paper = 220)
{
    const double reach = Code::kExtent * r + 2;
    for (int y = static_cast<int>(centre.y - reach); y <= static_cast<int>(centre.y + reach); ++y)
        for (int x = static_cast<int>(centre.x - reach); x <= static_cast<int>(centre.x + reach); ++x) {
            if (x < 0 || y < 0 || x >= grey.cols || y >= grey.rows)
                continue;
            int inked = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double ix = x - 0.375 + 0.25 * sx - centre.x, iy = (y - 0.375 + 0.25 * sy - centre.y) / squeeze;
                    const double mx = (std::cos(turn) * ix + std::sin(turn) * iy) / r;
                    const double my = (-std::sin(turn) * ix + std::cos(turn) * iy) / r;
                    const double rho = std::hypot(mx, my);
                    bool black = rho < 1.0;
                    if (word && rho >= Code::kCodeInner && rho < Code::kCodeOuter) {
                        double a = std::atan2(my, mx);
                        if (a < 0)
                            a += 2 * std::numbers::pi;
                        const int sector = std::min(15, static_cast<int>(a / (2 * std::numbers::pi) * 16));
                        black = (word >> (15 - sector)) & 1;
                    }
                    inked += black;
                }
            grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::lround(paper + (ink - paper) * inked / 16.0));
        }
}

cv::Mat paper(cv::Size size = {400, 300}) { return cv::Mat(size, CV_8UC1, cv::Scalar(220)); }

VgOrvandineBlobDetector::Params markerSettings(bool large, double scale = 1.0)
{
    VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 20;
    p.minThreshold = 50;
    p.maxThreshold = 200;
    p.minRepeatability = 1;
    p.minArea = large ? 50.f : 15.f;
    p.maxArea = large ? 10000.f : 2500.f;
    p.scale = scale;
    return p;
}

std::vector<CircularMarker> detect(const cv::Mat& image, const VgOrvandineBlobDetector::Params& p,
                                   const cv::Mat& mask = cv::Mat())
{
    std::vector<CircularMarker> out;
    VgOrvandineBlobDetector(p).detect(image, out, mask);
    return out;
}

std::uint16_t turned(int code, int sectors) { return static_cast<std::uint16_t>(std::rotl(static_cast<std::uint16_t>(code), sectors)); }

} // namespace

TEST(RingMarkerCode, AgreesWithTheSimulatorsScheme)
{
    // Two implementations of one scheme, word by word.
    int valid = 0;
    for (int word = 0; word <= 0xFFFF; ++word) {
        ASSERT_EQ(Code::isValid(word), sim::isValidRingCode(word)) << word;
        ASSERT_EQ(Code::decode(static_cast<std::uint16_t>(word)), sim::decodeRingWord(static_cast<std::uint16_t>(word)))
            << word;
        valid += Code::isValid(word);
    }
    EXPECT_EQ(valid, static_cast<int>(sim::validRingCodes().size()));
    // 1000 to 1002 are below the smallest valid code: not their own smallest turn, or odd.
    for (int c : {999, 1000, 1001, 1002})
        EXPECT_FALSE(Code::isValid(c)) << c;
    EXPECT_TRUE(Code::isValid(1003));
}

TEST(VgOrvandineBlobDetector, ReadsPrintedMarkersAtAnyTurnAndTilt)
{
    struct Case {
        int code;
        double radius, turn, squeeze;
    };
    const Case cases[] = {
        {1003, 10, 0.0, 1.0},   {1059, 10, 0.4, 1.0},  {1097, 8, 2.9, 1.0},  {1139, 12, 1.1, 0.6},
        {1179, 9, 5.5, 0.45},   {5693, 11, 4.0, 0.7},{32511, 14, 0.2, 0.8}, {1003, 6, 3.3, 1.0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Code::isValid(c.code)) << c.code;
        for (int start : {0, 5, 11}) { // the word printed from another sector reads the same
            cv::Mat image = paper();
            const cv::Point2d centre(200.3, 150.6);
            printMarker(image, centre, c.radius, turned(c.code, start), c.turn, c.squeeze);
            const std::vector<CircularMarker> found = detect(image, markerSettings(false));
            ASSERT_EQ(found.size(), 1u) << c.code << " turn " << c.turn;
            EXPECT_EQ(found[0].id, c.code) << "turn " << c.turn << " squeeze " << c.squeeze << " start " << start;
            EXPECT_TRUE(found[0].isCoded());
            EXPECT_DOUBLE_EQ(found[0].extentFactor, Code::kExtent);
            EXPECT_GT(found[0].validity, 0.3);
            EXPECT_LT(cv::norm(cv::Point2d(found[0].ellipse.center) - centre), 0.05) << c.code;
            const double major = std::max(found[0].ellipse.size.width, found[0].ellipse.size.height);
            const double minor = std::min(found[0].ellipse.size.width, found[0].ellipse.size.height);
            // Axes within a sixth of a pixel: the thinnest views (squeeze 0.45)
            // blur the ends of the long axis into the narrow gap ring.
            EXPECT_NEAR(major, 2 * c.radius, 0.15);
            EXPECT_NEAR(minor, 2 * c.radius * c.squeeze, 0.15);
            EXPECT_LT(found[0].fitResidual, 0.1);
        }
    }
}

TEST(VgOrvandineBlobDetector, PlainAndUnreadableCirclesKeepTheCircleIds)
{
    cv::Mat image = paper({600, 200});
    printMarker(image, {100, 100}, 10, 0);                       // a plain dot
    printMarker(image, {300, 100}, 10, 0x0F0F);                  // periodic: no valid code
    printMarker(image, {500, 100}, 10, 0x07FF);                  // odd number of set bits
    VgOrvandineBlobDetector::Params p = markerSettings(false);
    p.blackCircleId = 7;
    const std::vector<CircularMarker> found = detect(image, p);
    ASSERT_EQ(found.size(), 3u);
    for (const CircularMarker& m : found) {
        EXPECT_EQ(m.id, 7);
        EXPECT_FALSE(m.isCoded());
        EXPECT_DOUBLE_EQ(m.extentFactor, 1.0);
    }
    // Without code reading the valid marker is a plain circle too.
    cv::Mat coded = paper();
    printMarker(coded, {200, 150}, 10, 1003);
    p.readCodes = false;
    ASSERT_EQ(detect(coded, p).size(), 1u);
    EXPECT_EQ(detect(coded, p)[0].id, 7);
}

TEST(VgOrvandineBlobDetector, SettingsAndInputs)
{
    cv::Mat image = paper({600, 300});
    printMarker(image, {150, 150}, 10, 1059);  // dot area about 314 square pixels
    printMarker(image, {450, 150}, 20, 1097);  // about 1257
    cv::Mat colour;
    cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
    struct Case {
        const char* what;
        float minArea, maxArea;
        cv::Mat input;
        cv::Mat mask;
        std::vector<int> codes;
    };
    cv::Mat leftHalf = cv::Mat::zeros(image.size(), CV_8UC1);
    leftHalf.colRange(0, 300).setTo(255);
    cv::Mat floatImage;
    image.convertTo(floatImage, CV_32F);
    const Case cases[] = {
        {"both", 50, 10000, image, {}, {1059, 1097}},
        {"colour input", 50, 10000, colour, {}, {1059, 1097}},
        {"large dot above the area range", 50, 1000, image, {}, {1059}},
        {"small dot below the area range", 400, 10000, image, {}, {1097}},
        {"mask keeps the left half", 50, 10000, image, leftHalf, {1059}},
        {"mask of another size: nothing", 50, 10000, image, cv::Mat::ones(10, 10, CV_8UC1), {}},
        {"float image: nothing", 50, 10000, floatImage, {}, {}},
        {"empty image: nothing", 50, 10000, cv::Mat(), {}, {}},
    };
    for (const Case& c : cases) {
        VgOrvandineBlobDetector::Params p = markerSettings(true);
        p.minArea = c.minArea;
        p.maxArea = c.maxArea;
        std::vector<int> codes;
        for (const CircularMarker& m : detect(c.input, p, c.mask))
            codes.push_back(m.id);
        EXPECT_EQ(codes, c.codes) << c.what;
    }
    VgOrvandineBlobDetector::Params bad = markerSettings(true);
    bad.scale = 0.0;
    EXPECT_THROW(VgOrvandineBlobDetector{bad}, std::invalid_argument);
    bad = markerSettings(true);
    bad.thresholdStep = 0;
    EXPECT_THROW(VgOrvandineBlobDetector{bad}, std::invalid_argument);
}

TEST(VgOrvandineBlobDetector, HalfScaleHandsBackInputPixels)
{
    cv::Mat image = paper({640, 480});
    const cv::Point2d centre(321.4, 207.8);
    printMarker(image, centre, 14, 1139, 0.7);
    const std::vector<CircularMarker> full = detect(image, markerSettings(true, 1.0));
    const std::vector<CircularMarker> half = detect(image, markerSettings(true, 0.5));
    ASSERT_EQ(full.size(), 1u);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0].id, 1139);
    EXPECT_LT(cv::norm(cv::Point2d(half[0].ellipse.center) - centre), 0.15);
    EXPECT_NEAR(half[0].ellipse.size.width, full[0].ellipse.size.width, 0.3);
}

// A disc of radius `r` whose outline is smoothed by a Gaussian of `sigma`
// pixels across it (a round, symmetric blur), 8 x 8 samples per pixel.
cv::Mat blurredDisc(cv::Size size, cv::Point2d centre, double r, double sigma, std::uint8_t inside,
                    std::uint8_t outside)
{
    cv::Mat grey(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            double share = 0; // of the inside's grey
            for (int sy = 0; sy < 8; ++sy)
                for (int sx = 0; sx < 8; ++sx) {
                    const double d = std::hypot(x - 0.4375 + 0.125 * sx - centre.x, y - 0.4375 + 0.125 * sy - centre.y) - r;
                    share += 0.5 * std::erfc(d / (sigma * std::numbers::sqrt2)) / 64.0;
                }
            grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::lround(outside + (inside - outside) * share));
        }
    return grey;
}

// Sub-pixel centres of blurred discs, dark and light, small and large, at
// sub-pixel offsets and blurs from sharp to wide. A symmetric blur leaves the
// true centre where it is, so the found ellipse's centre must be on it: the
// 8-bit steps of a contrast of 150 and the samples of the outline leave up
// to 0.0016 px; 0.004 px catches an edge estimate that depends on the
// outline's sub-pixel phase (the crossings of the grey at the midway level,
// on these discs up to 0.0074 px off).
TEST(VgOrvandineBlobDetector, SubPixelCentresOfBlurredDiscs)
{
    struct Case {
        const char* what;
        double r, sigma;
        std::uint8_t inside, outside;
        std::uint8_t colour;
    };
    const Case cases[] = {
        {"dark, 10 px, blur 0.7 px", 10, 0.7, 40, 190, 0},  {"dark, 25 px, blur 0.7 px", 25, 0.7, 40, 190, 0},
        {"dark, 6 px, blur 1.2 px", 6, 1.2, 40, 190, 0},    {"dark, 15 px, sharp", 15, 0.25, 40, 190, 0},
        {"light, 12 px, blur 0.9 px", 12, 0.9, 200, 50, 255},
    };
    double worst = 0;
    for (const Case& c : cases)
        for (const cv::Point2d offset : {cv::Point2d(0, 0), cv::Point2d(0.25, 0.5), cv::Point2d(0.43, 0.11)}) {
            const cv::Point2d centre = cv::Point2d(60.0, 55.0) + offset;
            VgOrvandineBlobDetector::Params p = markerSettings(true);
            p.blobColor = c.colour;
            p.readCodes = false;
            p.minArea = 20.f;
            const std::vector<CircularMarker> found = detect(blurredDisc({120, 110}, centre, c.r, c.sigma, c.inside, c.outside), p);
            ASSERT_EQ(found.size(), 1u) << c.what;
            const double e = cv::norm(cv::Point2d(found[0].ellipse.center) - centre);
            worst = std::max(worst, e);
            EXPECT_LT(e, 0.004) << c.what << " at " << offset;
            // The size only roughly: a wide blur on a small disc is no blurred step at the outline.
            EXPECT_NEAR(0.25 * (found[0].ellipse.size.width + found[0].ellipse.size.height), c.r, 0.3) << c.what;
        }
    std::printf("blurred discs: worst centre %.4f px off\n", worst);
}

class WorldMarkers : public SimWorldTest {};

TEST_F(WorldMarkers, FoundAlongThePathWithTheirCodesAndNoOthers)
{
    // Every 6th frame of the path, with the renderer's noise; full and fast settings.
    int markerViews = 0, fastViews = 0, found = 0, foundFast = 0, unmarkedFrames = 0;
    double worst = 0, worstFast = 0;
    std::vector<double> errors;
    // Every 30th frame also turned 60 degrees to the left wall: textured, no marker in view.
    std::vector<std::pair<int, sim::Pose>> views;
    const cv::Matx33d toLeftWall(std::cos(-1.05), 0, std::sin(-1.05), 0, 1, 0, -std::sin(-1.05), 0, std::cos(-1.05));
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 6) {
        views.emplace_back(frame, world.pose(frame));
        if (frame % 30 == 0)
            views.emplace_back(frame, sim::Pose{toLeftWall * world.pose(frame).R, toLeftWall * world.pose(frame).t});
    }
    for (const auto& [frame, pose] : views) {
        sim::ColourExposure exposure;
        exposure.seed = static_cast<std::uint64_t>(frame + 1);
        const cv::Mat image = world.colour.render(world.scene, pose, exposure).image;
        const std::vector<sim::MarkerView> truth = sim::visibleMarkers(world.scene, world.colour.camera(), pose);
        unmarkedFrames += truth.empty();
        for (const bool fast : {false, true}) {
            const std::vector<CircularMarker> markers = detect(image, markerSettings(true, fast ? 0.5 : 1.0));
            for (const CircularMarker& m : markers) {
                if (!m.isCoded())
                    continue;
                // A coded result is one of the views, near its truth.
                const auto view = std::find_if(truth.begin(), truth.end(), [&](const sim::MarkerView& v) {
                    return v.code == m.id && cv::norm(cv::Point2d(v.dot.center) - cv::Point2d(m.ellipse.center)) < 3.0;
                });
                ASSERT_NE(view, truth.end()) << "frame " << frame << ": code " << m.id << " at " << m.ellipse.center;
                const double e = cv::norm(cv::Point2d(view->dot.center) - cv::Point2d(m.ellipse.center));
                (fast ? worstFast : worst) = std::max(fast ? worstFast : worst, e);
                if (!fast)
                    errors.push_back(e);
            }
            for (const sim::MarkerView& v : truth) {
                if (!v.complete || std::min(v.dot.size.width, v.dot.size.height) < (fast ? 10.f : 6.f))
                    continue;
                markerViews += !fast;
                fastViews += fast;
                const bool seen = std::any_of(markers.begin(), markers.end(), [&](const CircularMarker& m) {
                    return m.id == v.code && cv::norm(cv::Point2d(v.dot.center) - cv::Point2d(m.ellipse.center)) < 3.0;
                });
                (fast ? foundFast : found) += seen;
                EXPECT_TRUE(seen) << "frame " << frame << " marker " << v.code << (fast ? " (fast)" : "");
            }
        }
    }
    EXPECT_GT(markerViews, 20);
    EXPECT_GT(unmarkedFrames, 0);
    // Centre against the truth's ellipse of the dot: noise-limited, well below a pixel.
    EXPECT_LT(worst, 0.2);
    EXPECT_LT(worstFast, 0.5);
    const sim::ErrorStats stats = sim::ErrorStats::of(errors);
    RecordProperty("views", markerViews);
    RecordProperty("unmarked_frames", unmarkedFrames);
    RecordProperty("found", found);
    RecordProperty("views_fast", fastViews);
    RecordProperty("found_fast", foundFast);
    RecordProperty("centre_rms_px", std::to_string(stats.rmse));
    RecordProperty("centre_max_px", std::to_string(worst));
    RecordProperty("centre_max_fast_px", std::to_string(worstFast));
}

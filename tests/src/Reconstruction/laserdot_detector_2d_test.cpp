/*
 * Checks the dot detector at three levels: tables of small synthetic images that pin one rule per
 * row, direct calls of the peak fit and the corner refinement, and whole frames. For the whole
 * frames, detectOnWholeImage repeats the search one pixel at a time, and
 * StripsGiveTheWholeImageResult demands the same dots, bit for bit and in the same order, from
 * find_dots. The reference calls the detector's own fitDotPeak, so an error in the fit shows only
 * in the tests that call the fit or check positions directly. Rendered frames come from the
 * simulator, the other images from blank and addSpot or from seeded noise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include "src/Reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"

namespace {

using Params = laserdot_detector_2d::Params;

cv::Mat blank(int size = 40, float level = 10) { return cv::Mat(size, size, CV_32F, cv::Scalar(level)); }

// Adds a Gaussian to what is already there, so tails of several spots sum up. Pixel centres lie at
// whole coordinates: a centre at 20.5 gives pixels 20 and 21 the same value. The image must be
// CV_32F.
void addSpot(cv::Mat& img, double cx, double cy, double peak, double sigma = 1.2)
{
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x)
            img.at<float>(y, x) += static_cast<float>(peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma)));
}

struct DetectorCase {
    const char* name;
    std::function<cv::Mat()> image;
    std::function<void(Params&)> tune;
    bool allCandidates;
    std::size_t expectedDots;
    double expectedReturn; // NaN: not checked; checked with isnan when the string says so
};

} // namespace

// The detector's rules on small fixtures, one row per rule.
TEST(LaserDotDetector, EdgeCases)
{
    const auto none = [](Params&) {};
    // Without the blur the search compares exactly the pixel values the row has set, which the
    // rows about ties and thresholds depend on.
    const auto noBlur = [](Params& p) { p.blurSize = 0; };
    const DetectorCase cases[] = {
        {"one clean dot", [] { cv::Mat m = blank(); addSpot(m, 20.3, 19.6, 100); return m; }, none, false, 1, NAN},
        {"maximum inside the border band", [] { cv::Mat m = blank(); addSpot(m, 5, 20, 100); return m; }, none, false, 0, NAN},
        {"maximum just inside the search frame", [] { cv::Mat m = blank(); addSpot(m, 6, 20, 100); return m; }, none, false, 1, NAN},
        {"horizontal pair of equal maxima", [] { cv::Mat m = blank(); addSpot(m, 20.5, 20, 100); return m; }, noBlur, false, 1, NAN},
        {"vertical pair of equal maxima", [] { cv::Mat m = blank(); addSpot(m, 20, 20.5, 100); return m; }, noBlur, false, 1, NAN},
        {"equal maxima two apart cancel", [] {
             // The two 100s see each other at dx = +2 and dx = -2. A tie is tolerated only towards
             // the directly adjacent right or lower pixels, so each one rules out the other and no
             // dot is left.
             cv::Mat m = blank();
             m.at<float>(20, 18) = m.at<float>(20, 20) = 100;
             m.at<float>(20, 19) = 60;
             return m; }, noBlur, false, 0, NAN},
        {"saturated patch", [] { cv::Mat m = blank(40, 0); m(cv::Rect(15, 15, 10, 10)) = 255; m.at<float>(20, 20) = 255.5f; return m; }, noBlur, false, 0, NAN},
        {"flat image", [] { return blank(40, 100); }, none, false, 0, NAN},
        {"weak patch (maximum below 5)", [] { cv::Mat m = blank(40, 0); addSpot(m, 20, 20, 4.5); return m; }, noBlur, false, 0, NAN},
        {"weak patch (range below 2)", [] { cv::Mat m = blank(40, 50); addSpot(m, 20, 20, 1.8); return m; }, noBlur, false, 0, NAN},
        {"even patch size", [] { cv::Mat m = blank(); addSpot(m, 20, 20, 100); return m; }, [](Params& p) { p.subpixelPatchSize = 4; }, false, 0, NAN},
        {"patch size above 9", [] { cv::Mat m = blank(); addSpot(m, 20, 20, 100); return m; }, [](Params& p) { p.subpixelPatchSize = 11; }, false, 0, NAN},
        {"patch size 3 and 9 fit", [] { cv::Mat m = blank(); addSpot(m, 12, 12, 100, 1.5); addSpot(m, 28, 28, 100, 1.5); return m; }, [](Params& p) { p.subpixelPatchSize = 9; }, false, 2, NAN},
        // A weaker dot 5 pixels beside a bright one is a 5x5 maximum that fits,
        // but the local-maximum window of the normal mode drops it.
        {"all candidates keeps what the window rule drops", [] {
             // The dots are 5 pixels apart, but the window reaches 4. From x = 19 it still covers
             // x = 15 on the flank of the bright dot, about 100 * exp(-1 / 2.88) = 71 before the
             // blur, which beats 30. A 5x5 neighbourhood ends at x = 17 and does not see that
             // flank. In this mode the return value is exactly 0.
             cv::Mat m = blank(40, 0);
             addSpot(m, 14, 20, 100);
             addSpot(m, 19, 20, 30);
             return m; }, none, true, 2, 0.0},
        {"window rule drops the weaker neighbour", [] {
             cv::Mat m = blank(40, 0);
             addSpot(m, 14, 20, 100);
             addSpot(m, 19, 20, 30);
             return m; }, none, false, 1, NAN},
    };
    for (const DetectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = c.image();
        Params p;
        c.tune(p);
        laserdot_detector_2d detector(image, p);
        detector.setUseAllCandidates(c.allCandidates);
        // The stale entry must vanish: find_dots replaces the contents of the vector, and
        // appending would make every count one too high.
        std::vector<cv::Point2f> dots{{1, 1}};
        std::vector<laserdot_detector_2d::DotValues> values;
        const double ret = detector.find_dots(dots, &values);
        EXPECT_EQ(dots.size(), c.expectedDots);
        EXPECT_EQ(values.size(), dots.size());
        // NaN compares unequal to everything, itself included, so an EXPECT_EQ against it would
        // fail on every unchecked row.
        if (!std::isnan(c.expectedReturn)) {
            EXPECT_EQ(ret, c.expectedReturn);
        }
        for (const auto& v : values)
            EXPECT_EQ(v[5], 0.0f);
    }
}

TEST(LaserDotDetector, EqualPairKeepsTheLeftOrUpperPixelAndFitsBetween)
{
    for (bool horizontal : {true, false}) {
        cv::Mat m = blank();
        addSpot(m, horizontal ? 20.5 : 20, horizontal ? 20 : 20.5, 100);
        Params p;
        // Unblurred, pixels 20 and 21 both hold 10 + 100 * exp(-0.25 / 2.88), about 101.7: a true
        // tie.
        p.blurSize = 0;
        laserdot_detector_2d detector(m, p);
        std::vector<cv::Point2f> dots;
        detector.find_dots(dots, nullptr);
        ASSERT_EQ(dots.size(), 1u);
        // The fit starts at the left (upper) pixel and moves towards the true centre.
        const float along = horizontal ? dots[0].x : dots[0].y, across = horizontal ? dots[0].y : dots[0].x;
        // The band is loose because a quadratic fitted around pixel 20 does not hit the centre of
        // a Gaussian at 20.5 exactly. Across the pair the spot is symmetric, so there the
        // tolerance can be tight.
        EXPECT_GT(along, 20.25f);
        EXPECT_LT(along, 20.6f);
        EXPECT_NEAR(across, 20.0f, 1e-3);
    }
}

TEST(LaserDotDetector, ImageSmallerThanTheSearchFrameGivesNoDotsAndNaN)
{
    // Candidates keep ringOuter + 2 = 6 pixels from every border. With 12 pixels the range is 6 <=
    // x < 6, which is empty; 13 pixels would leave a single one. The mean over no candidates is
    // NaN.
    cv::Mat m = blank(12);
    addSpot(m, 6, 6, 100);
    laserdot_detector_2d detector(m);
    std::vector<cv::Point2f> dots;
    EXPECT_TRUE(std::isnan(detector.find_dots(dots, nullptr)));
    EXPECT_TRUE(dots.empty());
}

TEST(LaserDotDetector, InvalidFilterSettingsThrowBeforeTouchingTheOutput)
{
    cv::Mat m = blank();
    addSpot(m, 20, 20, 100);
    // In turn: an even blur kernel, which has no centre pixel; an inner radius above the default
    // outer radius of 4, which leaves the ring empty; and radii of 0, which shrink the ring to the
    // candidate's own pixel.
    const std::function<void(Params&)> bad[] = {
        [](Params& p) { p.blurSize = 4; },
        [](Params& p) { p.ringInner = 5; },
        [](Params& p) { p.ringOuter = 0; p.ringInner = 0; },
    };
    for (const auto& tune : bad) {
        Params p;
        tune(p);
        // The constructor has to accept the bad settings, since it stands outside EXPECT_THROW;
        // the exception is due from find_dots.
        laserdot_detector_2d detector(m, p);
        std::vector<cv::Point2f> dots{{3, 4}};
        EXPECT_THROW(detector.find_dots(dots, nullptr), std::invalid_argument);
        ASSERT_EQ(dots.size(), 1u);
    }
}

TEST(LaserDotDetector, RingMaskIsTheAnnulusBetweenTheRadii)
{
    cv::Mat m = blank();
    laserdot_detector_2d detector(m);
    const cv::Mat& ring = detector.ringMask();
    // The side is 2 * ringOuter + 1, so the default outer radius is 4.
    ASSERT_EQ(ring.size(), cv::Size(9, 9));
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            // Both radii are inclusive and compared as squares: (3,0) gives 9 and (4,0) gives 16,
            // both inside, while (2,2) gives 8 and (3,3) gives 18, both outside.
            const int r2 = dx * dx + dy * dy;
            EXPECT_EQ(ring.at<uchar>(dy + 4, dx + 4), (r2 >= 9 && r2 <= 16) ? 255 : 0) << dx << "," << dy;
        }
    // The outer radius comes first.
    detector.setRingMask(2, 1);
    EXPECT_EQ(detector.ringMask().size(), cv::Size(5, 5));
}

TEST(LaserDotPeakFit, OffsetLimitAndBackground)
{
    // f = 100 + a*u - u^2 - v^2 has its vertex at u = a / 2.
    auto ramp = [](double a) {
        // The surface is itself a quadratic, so the fit should recover it without model error and
        // the expected values follow by hand.
        cv::Mat m(21, 21, CV_32F);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 21; ++x)
                m.at<float>(y, x) = static_cast<float>(100 + a * (x - 10) - (x - 10) * (x - 10) - (y - 10) * (y - 10));
        return m;
    };
    // a = 4 puts the vertex at u = 2: x = 10 + 2 and peak = 100 + 8 - 4 = 104.
    const DotPeakFit near = laserdot_detector_2d::fitDotPeak(ramp(4.0), {10, 10}, 5);
    ASSERT_FALSE(near.rejected());
    EXPECT_NEAR(near.x, 12.0f, 1e-3);
    EXPECT_NEAR(near.offset, 2.0f, 1e-3);
    EXPECT_NEAR(near.peak, 104.0f, 1e-2);
    // cxx is the coefficient of u * u, not the second derivative, which would be -2.
    EXPECT_NEAR(near.cxx, -1.0f, 1e-4);
    // The vertex at u = 2.6 is too far from the start pixel. Together with the accepted 2.0 this
    // brackets the offset limit for a patch of 5.
    EXPECT_TRUE(laserdot_detector_2d::fitDotPeak(ramp(5.2), {10, 10}, 5).rejected());

    // Background: mean of the (n+2) border without corners, or the patch minimum near the image border.
    cv::Mat m = blank(21, 10);
    addSpot(m, 10, 10, 100);
    // Lifts one border pixel from about 11 to 30, which moves the mean of 20 samples by roughly
    // 0.94. A background taken as the minimum would not notice it.
    m.at<float>(7, 8) = 30; // on the 7x7 border
    const DotPeakFit inside = laserdot_detector_2d::fitDotPeak(m, {10, 10}, 5);
    double sum = 0;
    // Starting at 1 and stopping before 6 skips the corners: four sides of 5 pixels give the 20
    // samples.
    for (int i = 1; i < 6; ++i)
        sum += m.at<float>(7, 7 + i) + m.at<float>(13, 7 + i) + m.at<float>(7 + i, 7) + m.at<float>(7 + i, 13);
    EXPECT_NEAR(inside.background, sum / 20, 1e-3);
    cv::Mat edge = blank(21, 10);
    // Around x = 2 the 5x5 patch covers columns 0 to 4 and just fits, but the 7x7 border would
    // need column -1, so the background falls back to the patch minimum.
    addSpot(edge, 2, 10, 100);
    const DotPeakFit atEdge = laserdot_detector_2d::fitDotPeak(edge, {2, 10}, 5);
    ASSERT_FALSE(atEdge.rejected());
    double lo = 1e9;
    for (int y = 8; y <= 12; ++y)
        for (int x = 0; x <= 4; ++x)
            lo = std::min<double>(lo, edge.at<float>(y, x));
    EXPECT_FLOAT_EQ(atEdge.background, static_cast<float>(lo));

    // Patch leaving the image, and unsupported types.
    EXPECT_TRUE(laserdot_detector_2d::fitDotPeak(edge, {1, 10}, 5).rejected());
    // The restriction belongs to the fit alone: find_dots takes 16-bit and double images, as
    // StripsGiveTheWholeImageResult shows.
    cv::Mat wrongType;
    m.convertTo(wrongType, CV_16U);
    EXPECT_TRUE(laserdot_detector_2d::fitDotPeak(wrongType, {10, 10}, 5).rejected());
    cv::Mat bytes;
    m.convertTo(bytes, CV_8U);
    EXPECT_FALSE(laserdot_detector_2d::fitDotPeak(bytes, {10, 10}, 5).rejected());
}

TEST(LaserDotDetector, SameOutputOnOneAndManyThreads)
{
    const sim::IrRenderer renderer(sim::makeScannerRig(), sim::makeDotPattern());
    sim::Scene scene;
    scene.addPlane({0, 0, 0.9}, {0.1, 0, -1}, 0.7);
    scene.addSphere({0.05, 0.02, 0.6}, 0.08, 0.9);
    const sim::IrImage ir = renderer.render(21, scene, {}, {});
    auto run = [&](int threads) {
        // The limit holds while this object lives, so it ends with the call and does not carry
        // over from run(1) to run(8). It is an upper bound, not a promise of 8 threads.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        laserdot_detector_2d detector(ir.image);
        std::pair<std::vector<cv::Point2f>, std::vector<laserdot_detector_2d::DotValues>> out;
        const double mean = detector.find_dots(out.first, &out.second);
        return std::make_pair(mean, out);
    };
    const auto one = run(1);
    const auto many = run(8);
    ASSERT_GT(one.second.first.size(), 5000u);
    // Exact equality is intended. Floating-point sums depend on the order of addition, so partial
    // sums must be combined in an order that does not vary with the thread count.
    EXPECT_EQ(one.first, many.first);
    ASSERT_EQ(one.second.first.size(), many.second.first.size());
    // Compares bits and order, so dots appended in the order threads finish would fail. The size
    // check above keeps the read within both buffers.
    EXPECT_EQ(0, std::memcmp(one.second.first.data(), many.second.first.data(), one.second.first.size() * sizeof(cv::Point2f)));
    EXPECT_EQ(0, std::memcmp(one.second.second.data(), many.second.second.data(),
                             one.second.second.size() * sizeof(laserdot_detector_2d::DotValues)));
}

TEST(LaserDotDetector, PyramidRefinementFindsTheCorner)
{
    // A corner at (40.5, 30.5) of level 0; two levels.
    cv::Mat level0(64, 80, CV_8U, cv::Scalar(30));
    // The bright blocks start at column 41 and row 31, and the other pair ends at 40 and 30, so
    // the edges cross midway between pixel centres, at 40.5 and 30.5.
    level0(cv::Rect(41, 31, 39, 33)) = 220;
    level0(cv::Rect(0, 0, 41, 31)) = 220;
    cv::GaussianBlur(level0, level0, cv::Size(5, 5), 1.0);
    cv::Mat level1;
    cv::pyrDown(level0, level1);
    // Images sit at even indices with an empty slot after each, so index 2 is the half-size level.
    // The start point is given in that level's coordinates, where the corner lies near (20.25,
    // 15.25); the result comes back in level 0 coordinates.
    const std::vector<cv::Mat> pyramid{level0, cv::Mat(), level1, cv::Mat()};
    std::vector<cv::Point2f> points{{20.9f, 15.6f}};
    laserdot_detector_2d::refineCornersSubPix(pyramid, 2, points);
    EXPECT_NEAR(points[0].x, 40.5, 0.15);
    EXPECT_NEAR(points[0].y, 30.5, 0.15);

    std::vector<cv::KeyPoint> keys{cv::KeyPoint(20.9f, 15.6f, 7.0f, 33.0f, 5.0f, 2, 9)};
    laserdot_detector_2d::convertKeyPoints(pyramid, 2, keys);
    EXPECT_NEAR(keys[0].pt.x, 40.5, 0.15);
    // Only the position is moved to level 0; the size is not doubled with it.
    EXPECT_EQ(keys[0].size, 7.0f);
    EXPECT_EQ(keys[0].class_id, 9);

    // Indices before or past the four entries leave the points as they are and do not throw.
    for (int level : {-2, 4}) {
        std::vector<cv::Point2f> untouched{{20.9f, 15.6f}};
        laserdot_detector_2d::refineCornersSubPix(pyramid, level, untouched);
        EXPECT_EQ(untouched[0], cv::Point2f(20.9f, 15.6f));
    }
}

TEST(LaserDotDetectorSettings, DefaultsAreTheOptionDefaults)
{
    const LaserDotDetectorSettings s;
    const Params p = s.params(false);
    // A default changed in the settings but not in Params, or the other way round, fails here.
    const Params record;
    EXPECT_EQ(p.minPeak, record.minPeak);
    EXPECT_EQ(p.ringContrastFactor, record.ringContrastFactor);
    EXPECT_EQ(p.subpixelPatchSize, record.subpixelPatchSize);
    EXPECT_EQ(p.blurSize, record.blurSize);
    EXPECT_EQ(p.blurSigma, record.blurSigma);
    EXPECT_EQ(p.ringOuter, record.ringOuter);
    EXPECT_EQ(p.ringInner, record.ringInner);
    EXPECT_FALSE(p.splitRingTest);
    EXPECT_FALSE(s.useAllCandidates);
}

namespace {

// dots[i] and values[i] describe the same dot. The mean is taken over the ring means of the
// candidates, not over the reported dots.
struct Detection {
    std::vector<cv::Point2f> dots;
    std::vector<laserdot_detector_2d::DotValues> values;
    double mean = 0;
};

// The detector's steps done plainly on the whole image, one candidate after another.
Detection detectOnWholeImage(const cv::Mat& image, const Params& p)
{
    cv::Mat F, D;
    // F gets its own pixels even for float input. The in-place blur then leaves the image
    // unchanged, and for a part of a larger frame it reflects at the part's border instead of
    // reading the frame's pixels beyond it.
    image.convertTo(F, CV_32F, 1.0, 0.0);
    if (p.blurSize > 0)
        cv::GaussianBlur(F, F, cv::Size(p.blurSize, p.blurSize), p.blurSigma, p.blurSigma, cv::BORDER_REFLECT_101);
    // Each pixel of D is the maximum of its 5x5 neighbourhood, so F == D marks local maxima, ties
    // included.
    cv::dilate(F, D, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::Mat ring = cv::Mat::zeros(2 * p.ringOuter + 1, 2 * p.ringOuter + 1, CV_8U);
    for (int dy = -p.ringOuter; dy <= p.ringOuter; ++dy)
        for (int dx = -p.ringOuter; dx <= p.ringOuter; ++dx)
            if (p.ringInner * p.ringInner <= dx * dx + dy * dy && dx * dx + dy * dy <= p.ringOuter * p.ringOuter)
                ring.at<uchar>(dy + p.ringOuter, dx + p.ringOuter) = 255;
    cv::Mat imageF;
    // Ring statistics use the unfiltered image, whereas the peak value and the fit use the blurred
    // F.
    image.convertTo(imageF, CV_64F);

    Detection out;
    double ringSum = 0;
    int candidates = 0;
    const int r = p.ringOuter;
    // The margin also covers the fit: with ringOuter = 2 the first candidate is at 4, just enough
    // for a 9x9 patch.
    for (int y = r + 2; y < F.rows - r - 2; ++y)
        for (int x = r + 2; x < F.cols - r - 2; ++x) {
            const float v = F.at<float>(y, x);
            if (v != D.at<float>(y, x) || !(v > static_cast<float>(p.minPeak)))
                continue;
            bool keep = true;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const float u = F.at<float>(y + dy, x + dx);
                    // Ties are allowed towards the pixel below and the three to the right. Of a
                    // pair at x = 20 and 21, pixel 20 sees its twin at dx = 1 and stays, while 21
                    // sees it at dx = -1 and drops, so one dot remains. A plateau three pixels
                    // wide loses every pixel.
                    const bool allowed = (dx == 0 && (dy == 0 || dy == 1)) || (dx == 1 && std::abs(dy) <= 1);
                    keep = keep && (u < v || (u == v && allowed));
                }
            if (!keep)
                continue;
            // Counted before the contrast test and the fit, so rejected candidates still enter the
            // returned mean.
            ++candidates;
            std::vector<double> all, bright, dark;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (ring.at<uchar>(dy + r, dx + r))
                        all.push_back(imageF.at<double>(y + dy, x + dx));
            auto meanSd = [](const std::vector<double>& s) {
                double sum = 0, sq = 0;
                for (double a : s)
                    sum += a, sq += a * a;
                const double mean = sum / static_cast<double>(s.size());
                // On a constant ring, rounding can push the difference slightly below zero; the
                // square root would then be NaN and the contrast test would fail for any peak.
                return std::make_pair(mean, std::sqrt(std::max(0.0, sq / static_cast<double>(s.size()) - mean * mean)));
            };
            const auto [mean, sd] = meanSd(all);
            ringSum += mean;
            bool pass = v > mean + p.ringContrastFactor * sd;
            // Second chance for a ring lying across a brightness step. Half at 10 and half at 50
            // give mean 30 and deviation 20, so with a factor of 2 a peak of 60 misses the
            // threshold of 70. Split at the mean, both halves have deviation 0, 60 exceeds 50 and
            // 10, and the ratio 5 is above 1.5.
            if (!pass && p.splitRingTest) {
                for (double a : all)
                    (a > mean ? bright : dark).push_back(a);
                // A constant ring has nothing above its mean, and meanSd of an empty group would
                // divide by zero.
                if (!bright.empty() && !dark.empty()) {
                    const auto [mb, sb] = meanSd(bright);
                    const auto [md, sdd] = meanSd(dark);
                    pass = v > mb + p.ringContrastFactor * sb && v > md + p.ringContrastFactor * sdd && mb / md > 1.5;
                }
            }
            if (!pass)
                continue;
            const DotPeakFit fit = laserdot_detector_2d::fitDotPeak(F, {x, y}, p.subpixelPatchSize);
            if (fit.rejected())
                continue;
            out.dots.emplace_back(fit.x, fit.y);
            out.values.emplace_back(fit.peak, fit.cxx, fit.cyy, fit.offset, fit.background, 0.0f);
        }
    // Without candidates this is 0.0 / 0, NaN, as find_dots returns for an image that is too
    // small.
    out.mean = ringSum / candidates;
    return out;
}

} // namespace

// The detector filters and searches the image in strips of rows; every strip
// border, the image border and every pixel type must give what the whole image gives.
TEST(LaserDotDetector, StripsGiveTheWholeImageResult)
{
    const sim::IrRenderer renderer(sim::makeScannerRig(), sim::makeDotPattern());
    sim::Scene scene;
    scene.addPlane({0, 0, 0.9}, {0.1, 0, -1}, 0.7);
    scene.addSphere({0.05, 0.02, 0.6}, 0.08, 0.9);
    sim::IrExposure lit;
    lit.ambient = 3.0;
    const cv::Mat rendered = renderer.render(20, scene, {}, lit).image;
    cv::Mat texture(301, 257, CV_8U);
    // A fixed seed gives the same texture, and so the same candidates, on every run.
    cv::RNG rng(5);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(texture, texture, cv::Size(3, 3), 0.8);
    cv::Mat asFloat, as16, as64;
    // Scale and offset produce fractional values, so a detour through integers in the detector
    // would change the result.
    rendered(cv::Rect(100, 200, 333, 211)).convertTo(asFloat, CV_32F, 0.7, 0.3);
    rendered(cv::Rect(0, 0, 400, 300)).convertTo(as16, CV_16U, 3.0);
    rendered(cv::Rect(500, 500, 200, 100)).convertTo(as64, CV_64F, 0.37);

    struct Case {
        const char* name;
        cv::Mat image;
        std::function<void(Params&)> tune;
    };
    const Case cases[] = {
        {"rendered frame, defaults", rendered, [](Params&) {}},
        {"part of a frame (not continuous)", rendered(cv::Rect(13, 17, 600, 517)), [](Params&) {}},
        {"texture, no blur", texture, [](Params& p) { p.blurSize = 0; }},
        {"texture, 7x7 blur", texture, [](Params& p) { p.blurSize = 7; p.blurSigma = 1.2; }},
        {"texture, wide ring", texture, [](Params& p) { p.ringOuter = 6; p.ringInner = 5; }},
        {"texture, small ring and 9x9 fit", texture, [](Params& p) { p.ringOuter = 2; p.ringInner = 2; p.ringContrastFactor = 0.5; p.subpixelPatchSize = 9; }},
        {"float image, 3x3 fit", asFloat, [](Params& p) { p.subpixelPatchSize = 3; }},
        {"16-bit image without split ring", as16, [](Params& p) { p.splitRingTest = false; p.minPeak = 20; }},
        {"double image", as64, [](Params&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params p;
        c.tune(p);
        const Detection expected = detectOnWholeImage(c.image, p);
        laserdot_detector_2d detector(c.image, p);
        Detection got;
        got.mean = detector.find_dots(got.dots, &got.values);
        ASSERT_EQ(got.dots.size(), expected.dots.size());
        // Guards against a row that passes because both sides found next to nothing.
        EXPECT_GT(expected.dots.size(), 10u);
        // The mean gets a relative tolerance, since adding the same ring means in another order
        // may change the last bits. Dots and values are computed one by one and have to match
        // exactly.
        EXPECT_NEAR(got.mean, expected.mean, 1e-9 * std::abs(expected.mean));
        EXPECT_EQ(0, std::memcmp(got.dots.data(), expected.dots.data(), got.dots.size() * sizeof(cv::Point2f)));
        EXPECT_EQ(0, std::memcmp(got.values.data(), expected.values.data(),
                                 got.values.size() * sizeof(laserdot_detector_2d::DotValues)));
    }
}

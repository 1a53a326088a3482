// New-feature detection: the cached corner detector against OpenCV's own,
// the corner-response cache, the two masked passes, the repetitive-patch
// check and the border rules.
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "src/Reconstruction/laserdot_detector_2d.h"
#include "src/Tracking/ImageCache.h"
#include "tests/support/TrackingWorld.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

using namespace tracking_test;
using Kyr::Tools::Feature2dLocatorPyrLK_SEQ;
using Kyr::Tools::FeatureFinderParams;
using Kyr::Tools::ImageCache;
using Kyr::Tools::PointList;

namespace {

cv::Mat noiseImage(int seed, cv::Size size = cv::Size(96, 72))
{
    cv::Mat grey(size, CV_8U), smooth, bgr;
    cv::RNG(seed).fill(grey, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(grey, smooth, cv::Size(5, 5), 1.2);
    cv::cvtColor(smooth, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

const cv::Mat* cachedImageOf(const Tam::Sequence& sequence, const Tam::Frame& frame)
{
    const ImageCache::Entry* e = ImageCache::instance().find(ImageCache::Key::of(sequence), frame.index());
    return e ? &e->image : nullptr;
}

bool near(const cv::Point2f& a, const cv::Point2f& b, float tolerance) { return cv::norm(a - b) <= tolerance; }

// Points of `of` farther than `margin` from the image border, and whether each has a partner in `in`.
int unmatched(const PointList& of, const PointList& in, cv::Size size, float margin)
{
    int missing = 0;
    for (const auto& p : of) {
        if (p.x < margin || p.y < margin || p.x > size.width - 1 - margin || p.y > size.height - 1 - margin) continue;
        missing += std::none_of(in.begin(), in.end(), [&](const cv::Point2f& q) { return near(p, q, 1e-3f); });
    }
    return missing;
}

} // namespace

// The detector's corners are cv::goodFeaturesToTrack's (before both are
// refined the same way): like OpenCV it leaves out the outermost rows and
// columns, so the sets agree up to the image border.
TEST(CornerDetector, FindsTheCornersOfOpenCvsDetector)
{
    TrackingWorld w;
    const auto f = w.addPathFrame(50, 1);
    const auto& pyramid = f->colorData()->pyramid();
    struct Case {
        int level;
        double quality, minDistance;
        bool halfMask;
        double margin; // pixels of the searched entry
    };
    for (const Case& c : {Case{0, 0.01, 10.0, false, 0.0}, Case{2, 0.05, 6.0, false, 0.0},
                          Case{0, 0.02, 8.0, true, 0.0}, Case{4, 0.01, 3.0, false, 0.0}}) {
        const cv::Mat& image = pyramid[static_cast<std::size_t>(c.level)];
        cv::Mat mask(image.size(), CV_8U, cv::Scalar(255));
        if (c.halfMask) mask(cv::Rect(0, 0, image.cols / 2, image.rows)) = 0;
        PointList theirs;
        cv::goodFeaturesToTrack(image, theirs, 100000, c.quality, c.minDistance, mask, 3, false);
        ASSERT_GT(theirs.size(), 30u) << c.level;
        laserdot_detector_2d::refineCornersSubPix(pyramid, c.level, theirs);
        const PointList ours =
            Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(w.sequence, f, c.level, 100000, c.quality, c.minDistance, mask);
        const float scale = static_cast<float>(std::max(c.level, 1));
        const cv::Size full = pyramid.front().size();
        const float margin = scale * static_cast<float>(c.margin);
        EXPECT_EQ(unmatched(theirs, ours, full, margin), 0) << c.level << " " << c.halfMask;
        EXPECT_EQ(unmatched(ours, theirs, full, margin), 0) << c.level << " " << c.halfMask;
        EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 0.1 * theirs.size());
        if (c.halfMask) {
            for (const auto& p : ours) EXPECT_GE(p.x, image.cols / 2 - 1.0f);
        }
        // Asked for fewer, the strongest that keep their distance: OpenCV's first ones.
        const PointList few =
            Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(w.sequence, f, c.level, 15, c.quality, c.minDistance, mask);
        EXPECT_EQ(few.size(), 15u);
    }
}

// The response computed in row bands at once against OpenCV's response of
// the whole image, on the pyramid entries of recording frames at both sizes
// (views into padded buffers, whose padding the filters read) and on a small
// image with more bands than rows: the values agree to float rounding, and
// the corners they make (local maxima above the quality level) are the same
// pixels.
TEST(CornerDetector, ResponseInBandsMakesTheCornersOfTheWholeImageResponse)
{
    const auto peaks = [](const cv::Mat& response) {
        double maxVal = 0.0;
        cv::minMaxLoc(response, nullptr, &maxVal);
        cv::Mat kept, dilated;
        cv::threshold(response, kept, maxVal * 0.001, 0, cv::THRESH_TOZERO);
        cv::dilate(kept, dilated, cv::Mat());
        return cv::Mat((kept == dilated) & (kept > 0));
    };
    const auto compare = [&](const cv::Mat& image, int bands, const std::string& name) {
        cv::Mat whole;
        cv::cornerMinEigenVal(image, whole, 3, 3, cv::BORDER_REFLECT_101);
        const cv::Mat banded = Feature2dLocatorPyrLK_SEQ::minEigenResponse(image, bands);
        ASSERT_EQ(banded.size(), whole.size()) << name;
        ASSERT_EQ(banded.type(), CV_32F) << name;
        double maxVal = 0.0;
        cv::minMaxLoc(whole, nullptr, &maxVal);
        EXPECT_LE(cv::norm(banded, whole, cv::NORM_INF), 1e-6 * maxVal) << name;
        EXPECT_EQ(cv::countNonZero(peaks(banded) != peaks(whole)), 0) << name;
    };
    for (const bool vga : {true, false}) {
        TrackingWorld w(vga);
        for (const int n : {10, 50, 120}) {
            const auto f = w.addPathFrame(n, static_cast<std::uint32_t>(n));
            const auto& pyramid = f->colorData()->pyramid();
            for (const int level : {0, 2, 4})
                for (const int bands : {0, 1, 3, 13})
                    compare(pyramid[static_cast<std::size_t>(level)], bands,
                            std::to_string(vga) + " " + std::to_string(n) + " " + std::to_string(level) + " " +
                                std::to_string(bands));
        }
    }
    cv::Mat grey;
    cv::cvtColor(noiseImage(4, cv::Size(37, 9)), grey, cv::COLOR_BGR2GRAY);
    for (const int bands : {0, 2, 9, 40}) compare(grey, bands, "small " + std::to_string(bands));
    compare(grey.rowRange(4, 5), 3, "one row");
}

// Small textured images have strong responses on their outermost rows,
// which read only mirrored pixels there: no corner comes from them, and the
// refinement never leaves a corner outside the image.
TEST(CornerDetector, KeepsItsCornersInsideTheImage)
{
    TrackingWorld w;
    int found = 0;
    for (int seed = 1; seed <= 40; ++seed) {
        const auto f = w.addImage(noiseImage(100 + seed), static_cast<std::uint32_t>(seed), 1000);
        for (const int level : {0, 2}) {
            const cv::Size size = f->colorData()->pyramid()[static_cast<std::size_t>(level)].size();
            const cv::Mat mask(size, CV_8U, cv::Scalar(255));
            const PointList corners =
                Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(w.sequence, f, level, 1000, 0.001, 2.5, mask);
            found += static_cast<int>(corners.size());
            for (const cv::Point2f& p : corners) {
                EXPECT_TRUE(p.x >= 0.0f && p.y >= 0.0f && p.x <= 95.0f && p.y <= 71.0f)
                    << "seed " << seed << " level " << level << ": " << p;
            }
        }
    }
    EXPECT_GT(found, 1000) << "the images have corners";
}

TEST(CornerDetector, RefusesBadArgumentsWithoutTouchingTheCache)
{
    TrackingWorld w;
    const auto f = w.addImage(noiseImage(1), 1, 1000);
    const cv::Mat mask(72, 96, CV_8U, cv::Scalar(255));
    const auto before = ImageCache::instance().entries();
    const auto run = [&](int level, int maxCorners, double quality, double minDistance, const cv::Mat& m) {
        return Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(w.sequence, f, level, maxCorners, quality, minDistance, m);
    };
    EXPECT_TRUE(run(21, 50, 0.01, 5.0, mask).empty());
    EXPECT_TRUE(run(-2, 50, 0.01, 5.0, mask).empty());
    EXPECT_TRUE(run(1, 50, 0.01, 5.0, mask).empty()); // a derivative entry
    EXPECT_TRUE(run(0, 0, 0.01, 5.0, mask).empty());
    EXPECT_TRUE(run(0, 50, 0.0, 5.0, mask).empty());
    EXPECT_TRUE(run(0, 50, std::nan(""), 5.0, mask).empty());
    EXPECT_TRUE(run(0, 50, 0.01, 1.0, mask).empty());
    EXPECT_TRUE(run(0, 50, 0.01, 5.0, cv::Mat(10, 10, CV_8U, cv::Scalar(255))).empty()); // mask of another size
    EXPECT_TRUE(Feature2dLocatorPyrLK_SEQ::goodFeaturesCached({}, f, 0, 50, 0.01, 5.0, mask).empty());
    const auto& after = ImageCache::instance().entries();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].image.data, before[i].image.data);

    // A uniform image has no corner at all.
    const auto flat = w.addImage(cv::Mat(72, 96, CV_8UC3, cv::Scalar(90, 90, 90)), 2, 1125);
    EXPECT_TRUE(Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(w.sequence, flat, 0, 50, 0.01, 5.0, mask).empty());
}

TEST(CornerResponseCache, ServesBothPassesOfAFrameAndAgesOutAfterTenFrames)
{
    TrackingWorld w;
    std::vector<SmartPtr<Tam::Frame>> frames;
    for (int i = 0; i < 12; ++i) frames.push_back(w.addImage(noiseImage(10 + i), static_cast<std::uint32_t>(i + 1), 1000));
    const cv::Mat all(72, 96, CV_8U, cv::Scalar(255)), left = [] {
        cv::Mat m(72, 96, CV_8U, cv::Scalar(0));
        m(cv::Rect(0, 0, 48, 72)) = 255;
        return m;
    }();
    const auto detect = [&](int i, const cv::Mat& mask, double quality) {
        return Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(w.sequence, frames[static_cast<std::size_t>(i)], 0, 100,
                                                            quality, 4.0, mask);
    };
    EXPECT_FALSE(detect(0, all, 0.01).empty());
    const cv::Mat* first = cachedImageOf(*w.sequence, *frames[0]);
    ASSERT_TRUE(first);
    const uchar* data = first->data;
    const cv::Mat raw = first->clone();
    // A second search with another mask and quality: the same raw response, nothing new cached.
    EXPECT_FALSE(detect(0, left, 0.2).empty());
    ASSERT_EQ(cachedImageOf(*w.sequence, *frames[0]), first);
    EXPECT_EQ(first->data, data);
    EXPECT_EQ(cv::norm(*first, raw, cv::NORM_INF), 0.0); // the cached image stays raw
    // Ten more frames: the first is gone; searching it again evicts the second.
    for (int i = 1; i <= 10; ++i) detect(i, all, 0.01);
    EXPECT_EQ(cachedImageOf(*w.sequence, *frames[0]), nullptr);
    EXPECT_NE(cachedImageOf(*w.sequence, *frames[1]), nullptr);
    detect(0, all, 0.01);
    EXPECT_NE(cachedImageOf(*w.sequence, *frames[0]), nullptr);
    EXPECT_EQ(cachedImageOf(*w.sequence, *frames[1]), nullptr);
}

// Keyed on the sequence object: a second sequence of the same name and
// frame index must not see the first one's response.
TEST(CornerResponseCache, SequencesOfEqualNameKeepTheirOwnResponses)
{
    TrackingWorld a, b;
    const auto fa = a.addImage(noiseImage(3), 7, 1000);
    const auto fb = b.addImage(noiseImage(4), 7, 1000);
    ASSERT_EQ(a.sequence->getName(), b.sequence->getName());
    const cv::Mat mask(72, 96, CV_8U, cv::Scalar(255));
    const PointList pa = Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(a.sequence, fa, 0, 100, 0.01, 4.0, mask);
    const PointList pb = Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(b.sequence, fb, 0, 100, 0.01, 4.0, mask);
    const cv::Mat* ca = cachedImageOf(*a.sequence, *fa);
    const cv::Mat* cb = cachedImageOf(*b.sequence, *fb);
    ASSERT_TRUE(ca && cb);
    EXPECT_NE(ca, cb);
    // b's entry holds the response of its own image, not a's.
    cv::Mat own;
    cv::cornerMinEigenVal(fb->colorData()->pyramid()[0], own, 3, 3, cv::BORDER_REFLECT_101);
    EXPECT_EQ(cv::norm(*cb, own, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(*ca, own, cv::NORM_INF), 0.0);
    EXPECT_NE(pa, pb);
}

// --- the two passes ------------------------------------------------------------

namespace {

class NewFeatures : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = w.addPathFrame(50, 1);
        params.qualityLevel = 0.01;
    }
    std::vector<SmartPtr<Tam::Feature>> features() const { return w.sequence->featuresOf(frame); }
    TrackingWorld w;
    SmartPtr<Tam::Frame> frame;
    FeatureFinderParams params;
};

} // namespace

TEST_F(NewFeatures, FillsTheFrameAwayFromTheBorderBand)
{
    ASSERT_EQ(params.level, 2);
    ASSERT_EQ(params.maxFeatures, 200);
    ASSERT_EQ(Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, frame), 0);
    const auto found = features();
    ASSERT_EQ(found.size(), 200u);
    // The band of the searched entry is its cols / 20 / level pixels: 8 of the
    // half image, 16 at full resolution.
    const double band = 640 / 2 / 20 / 2 * 2;
    for (const auto& f : found) {
        EXPECT_GE(f->position().x, band - 1.0);
        EXPECT_GE(f->position().y, band - 1.0);
        EXPECT_LE(f->position().x, 640 - band + 1.0);
        EXPECT_LE(f->position().y, 480 - band + 1.0);
        EXPECT_TRUE(f->flags() & Tam::FeatureFlag::Valid);
        EXPECT_TRUE(w.sequence->target(f->target())); // each a new target
    }
    // Spread out: no two closer than the detector's minimum distance (0.3 spacing, half image).
    const double minDistance = 0.3 * std::sqrt(320.0 * 240.0 / 200.0) * 2.0;
    int close = 0;
    for (std::size_t i = 0; i < found.size(); ++i)
        for (std::size_t j = i + 1; j < found.size(); ++j)
            close += std::hypot(found[i]->position().x - found[j]->position().x,
                                found[i]->position().y - found[j]->position().y) < minDistance - 2.0;
    EXPECT_EQ(close, 0);
}

TEST_F(NewFeatures, AFullFrameGetsAtMostTenOutsideTheHullOfItsFeatures)
{
    ASSERT_EQ(Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, frame), 0);
    const auto first = features();
    ASSERT_EQ(first.size(), 200u);
    std::vector<cv::Point2f> points;
    for (const auto& f : first) points.emplace_back(static_cast<float>(f->position().x), static_cast<float>(f->position().y));
    std::vector<cv::Point2f> hull;
    cv::convexHull(points, hull);
    // Asked for fewer than it holds, the first pass adds at most ten and the second none.
    params.maxFeatures = 150;
    ASSERT_EQ(Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, frame), 0);
    const auto second = features();
    EXPECT_LE(second.size(), 210u);
    EXPECT_GT(second.size(), 200u);
    for (const auto& f : second) {
        if (std::any_of(first.begin(), first.end(), [&](const auto& g) { return g == f; })) continue;
        const cv::Point2f p(static_cast<float>(f->position().x), static_cast<float>(f->position().y));
        // Outside, or on the edge where the sub-pixel refinement moved a
        // corner found just outside (one pixel of the half image).
        EXPECT_LT(cv::pointPolygonTest(hull, p, true), 2.0) << p;
    }
    // Un-tracked features do not count: the frame is filled again.
    params.maxFeatures = 200;
    for (const auto& f : second) f->flags(f->flags() & ~Tam::FeatureFlag::Valid);
    Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, frame);
    EXPECT_EQ(features().size(), second.size() + 200u);
}

// The first pass fills only its share of the frame outside the depth mask
// (the share of the searched area there), so that the second pass keeps the
// rest for features with depth.
TEST_F(NewFeatures, FirstPassFillsItsShareOutsideTheDepthMaskAndTheSecondTheRestInsideIt)
{
    // Depth over the left half of the image only: half the searched area
    // inside the border band lies outside it.
    cv::Mat depth(480, 640, CV_32F, cv::Scalar(0));
    depth(cv::Rect(0, 0, 320, 480)) = 0.8f;
    frame->depthData()->depthImg() = depth;
    const cv::Mat depthMask = frame->depthData()->depthMask(cv::Size(640, 480));
    params.maxFeatures = 60;
    Feature2dLocatorPyrLK_SEQ::findFeaturesInMask(params, w.sequence, frame, {}, depthMask, true);
    const auto outside = features();
    EXPECT_NEAR(static_cast<double>(outside.size()), 30.0, 1.0);
    for (const auto& f : outside) EXPECT_GT(f->position().x, 318.0);
    // Its share taken, the first pass adds nothing while the frame is not full.
    Feature2dLocatorPyrLK_SEQ::findFeaturesInMask(params, w.sequence, frame, outside, depthMask, true);
    EXPECT_EQ(features().size(), outside.size());
    // The second pass fills the frame three pixels of the searched entry (six
    // at full resolution) inside the mask's edge, and stops when it is full.
    Feature2dLocatorPyrLK_SEQ::findFeaturesInMask(params, w.sequence, frame, outside, depthMask, false);
    const auto all = features();
    ASSERT_EQ(all.size(), 60u);
    for (std::size_t i = outside.size(); i < all.size(); ++i) EXPECT_LT(all[i]->position().x, 316.0);
    Feature2dLocatorPyrLK_SEQ::findFeaturesInMask(params, w.sequence, frame, all, depthMask, false);
    EXPECT_EQ(features().size(), 60u);
    // Both passes together, on a frame of its own: 60, about half of them inside.
    const auto other = w.addPathFrame(50, 2);
    other->depthData()->depthImg() = depth;
    ASSERT_EQ(Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, other), 0);
    const auto both = w.sequence->featuresOf(other);
    EXPECT_EQ(both.size(), 60u);
    const auto left = std::count_if(both.begin(), both.end(), [](const auto& f) { return f->position().x < 320.0; });
    EXPECT_NEAR(static_cast<double>(left), 30.0, 1.0);
}

TEST(RepetitiveCheck, LowersTheScoreOfLookAlikePatches)
{
    // A checkerboard: every corner looks like its neighbours.
    cv::Mat board(240, 320, CV_8U);
    for (int y = 0; y < board.rows; ++y)
        for (int x = 0; x < board.cols; ++x) board.at<uchar>(y, x) = ((x / 20 + y / 20) % 2) ? 200 : 40;
    std::vector<Kyr::Tools::FeatureCandidate> c;
    for (const cv::Point2f p : {cv::Point2f(100, 100), cv::Point2f(140, 100), cv::Point2f(100, 140),
                                cv::Point2f(300, 220) /* beyond 100 px of the others */})
        c.push_back({p, 5.0, 0});
    auto checked = c;
    Feature2dLocatorPyrLK_SEQ::checkRepetitive(board, checked, {});
    EXPECT_EQ(checked[0].count, 2);
    EXPECT_EQ(checked[1].count, 2);
    EXPECT_EQ(checked[2].count, 2);
    EXPECT_EQ(checked[3].count, 0);
    EXPECT_EQ(checked[0].score, 3.0);
    EXPECT_EQ(checked[3].score, 5.0);
    // One pair compared directly; an existing feature counts for the candidate only.
    auto a = c[0], b = c[1];
    Feature2dLocatorPyrLK_SEQ::comparePatches(board, a, b, 100.0);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 1);
    Tam::Feature existing;
    existing.init();
    existing.position({120.0, 120.0});
    Feature2dLocatorPyrLK_SEQ::comparePatches(board, a, existing, 100.0);
    EXPECT_EQ(a.count, 2);
    Feature2dLocatorPyrLK_SEQ::comparePatches(board, a, existing, 10.0); // out of the radius
    EXPECT_EQ(a.count, 2);
}

TEST(CornerScore, IsHalfLowerAtWholePixels)
{
    cv::Mat image = noiseImage(5, cv::Size(120, 100));
    cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
    // A thousandth of a pixel off, the window's response is all but the same.
    // Responses of an 8-bit image lie far below 0.5 (here about 0.003), so a
    // corner left on a whole pixel ranks behind every refined one.
    const double atWhole = Feature2dLocatorPyrLK_SEQ::cornerScore(image, {60.0f, 50.0f}, 27);
    const double nearby = Feature2dLocatorPyrLK_SEQ::cornerScore(image, {60.001f, 50.0f}, 27);
    ASSERT_GT(nearby, 0.0);
    EXPECT_NEAR(atWhole + 0.5, nearby, 1e-5);
    EXPECT_EQ(Feature2dLocatorPyrLK_SEQ::cornerScore(cv::Mat(), {60.0f, 50.0f}, 27), 0.0);
    EXPECT_EQ(Feature2dLocatorPyrLK_SEQ::cornerScore(cv::Mat(100, 120, CV_8U, cv::Scalar(7)), {60.5f, 50.5f}, 27), 0.0);
}

TEST(DropBorderFeatures, UntracksFeaturesWithinTwentyPixelsOfTheEdge)
{
    TrackingWorld w;
    const auto f = w.addImage(noiseImage(1, cv::Size(640, 480)), 1, 1000);
    struct Case {
        double x, y;
        bool kept;
    };
    const Case cases[] = {{19.5, 200, false}, {20, 200, true}, {620, 200, true}, {620.5, 200, false},
                          {300, 19.9, false}, {300, 460, true}, {300, 460.1, false}};
    std::vector<SmartPtr<Tam::Feature>> made;
    for (const Case& c : cases) {
        Feature2dLocatorPyrLK_SEQ::addNewFeature(w.sequence, f, cv::Point2f(static_cast<float>(c.x), static_cast<float>(c.y)),
                                                 Tam::FeatureFlag::Valid);
        made.push_back(w.sequence->featuresOf(f).back());
    }
    EXPECT_EQ(Feature2dLocatorPyrLK_SEQ::dropBorderFeatures(w.sequence, f), 0);
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ((made[i]->flags() & Tam::FeatureFlag::Valid) != 0, cases[i].kept) << cases[i].x << "," << cases[i].y;
}

// The frame-to-frame matcher: the stages of its matching chain, the motion
// it finds on a pair with a known homography and across a dropped span of
// the scanning path, the targets it ties frames together with, and the
// optical-flow transfer.
#include "src/Tracking/Matcher2.h"

#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Targets.h"
#include "src/Tracking/TargetNumbers.h"
#include "tests/support/TrackingWorld.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

using namespace tracking_test;
using Tam::Matcher2;

namespace {

// Descriptor rows whose Hamming distances to row 0 of `query` are the given bit counts.
cv::Mat rowsAtDistances(const std::vector<int>& bits)
{
    cv::Mat rows(static_cast<int>(bits.size()), 8, CV_8U, cv::Scalar(0));
    for (int r = 0; r < rows.rows; ++r)
        for (int b = 0; b < bits[static_cast<std::size_t>(r)]; ++b) rows.at<std::uint8_t>(r, b / 8) |= 1u << (b % 8);
    return rows;
}

cv::Mat queryRows(int n) { return cv::Mat(n, 8, CV_8U, cv::Scalar(0)); }

} // namespace

TEST(MatcherStages, RatioTestAcceptsDistinctBestNeighbours)
{
    struct Case {
        const char* what;
        std::vector<int> train; // distances of the train rows to the query
        bool relaxed;
        bool accepted;
    };
    const Case cases[] = {
        {"clear best", {2, 20, 30}, false, true},
        {"best and second both 0", {0, 0, 30}, false, true},
        {"ratio 0.9", {18, 20, 30}, false, false},
        {"ratio 0.9, relaxed, third far", {18, 20, 30}, true, true},
        {"ratio 0.9, relaxed, third near", {18, 20, 20}, true, false},
        {"exactly 0.88 is not below", {22, 25, 60}, false, false},
    };
    for (const Case& c : cases) {
        const auto m = Matcher2::ratioMatches(queryRows(3), rowsAtDistances(c.train), Matcher2::kRatio, c.relaxed);
        // All three query rows are equal, so each gives the same verdict.
        EXPECT_EQ(m.size(), c.accepted ? 3u : 0u) << c.what;
        for (const auto& d : m) {
            EXPECT_EQ(d.trainIdx, 0) << c.what;
            EXPECT_EQ(d.imgIdx, -1) << c.what;
            EXPECT_EQ(d.distance, static_cast<float>(c.train[0])) << c.what;
        }
    }
    EXPECT_TRUE(Matcher2::ratioMatches(queryRows(2), rowsAtDistances({1, 20, 30}), Matcher2::kRatio, false).empty());
    EXPECT_TRUE(Matcher2::ratioMatches(queryRows(3), rowsAtDistances({1, 20}), Matcher2::kRatio, false).empty());
}

// Both directions from one table of distances give what OpenCV's
// brute-force matcher gives each way, ties included: descriptors of few bits
// (many equal distances), sets of unequal size, the relaxed test.
TEST(MatcherStages, BothWaysFromOneTableMatchTheBruteForceMatcher)
{
    const auto bruteForce = [](const cv::Mat& q, const cv::Mat& t, int k, bool relaxed) {
        std::vector<Matcher2::Matches> knn;
        cv::BFMatcher(cv::NORM_HAMMING, false).knnMatch(q, t, knn, k);
        Matcher2::Matches out;
        for (const auto& n : knn) {
            if (static_cast<int>(n.size()) < k) continue;
            const auto accepts = [](float d0, float d) { return (d0 == 0.0f && d == 0.0f) || d0 / d < Matcher2::kRatio; };
            if (accepts(n[0].distance, n[1].distance) || (relaxed && accepts(n[0].distance, n[2].distance)))
                out.emplace_back(n[0].queryIdx, n[0].trainIdx, -1, n[0].distance);
        }
        return out;
    };
    const auto same = [](const Matcher2::Matches& x, const Matcher2::Matches& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].queryIdx != y[i].queryIdx || x[i].trainIdx != y[i].trainIdx || x[i].distance != y[i].distance)
                return false;
        return true;
    };
    cv::RNG rng(7);
    const struct {
        int rowsA, rowsB, bytes, bitsSet;
        bool relaxed;
    } cases[] = {{300, 250, 32, 256, false}, {120, 400, 64, 512, true}, {200, 200, 8, 6, false}, {50, 3, 8, 64, true},
                 {3, 90, 16, 3, false}};
    for (const auto& c : cases) {
        cv::Mat a(c.rowsA, c.bytes, CV_8U), b(c.rowsB, c.bytes, CV_8U);
        for (cv::Mat* m : {&a, &b}) {
            *m = cv::Scalar(0);
            // Few bits set in few bytes make many rows tie.
            for (int r = 0; r < m->rows; ++r)
                for (int k = 0; k < std::min(c.bitsSet, 8 * c.bytes); ++k)
                    if (rng.uniform(0, 8 * c.bytes) < c.bitsSet) {
                        const int bit = rng.uniform(0, 8 * std::min(c.bytes, 2 + c.bitsSet / 8));
                        m->at<std::uint8_t>(r, bit / 8) |= static_cast<std::uint8_t>(1u << (bit % 8));
                    }
        }
        const int k = c.relaxed ? 3 : 2;
        const auto [ab, ba] = Matcher2::ratioMatchesBothWays(a, b, Matcher2::kRatio, c.relaxed);
        EXPECT_TRUE(same(ab, bruteForce(a, b, k, c.relaxed))) << c.rowsA << " x " << c.rowsB;
        EXPECT_TRUE(same(ba, bruteForce(b, a, k, c.relaxed))) << c.rowsA << " x " << c.rowsB;
        EXPECT_TRUE(same(ab, Matcher2::ratioMatches(a, b, Matcher2::kRatio, c.relaxed)));
    }
}

TEST(MatcherStages, MutualTestAndDistanceFilter)
{
    const Matcher2::Matches ab{{0, 5, -1, 3.0f}, {1, 6, -1, 4.0f}, {2, 7, -1, 5.0f}};
    const Matcher2::Matches ba{{5, 0, -1, 3.0f}, {6, 1, -1, 4.5f}, {7, 3, -1, 5.0f}};
    const auto s = Matcher2::symmetricMatches(ab, ba);
    ASSERT_EQ(s.size(), 1u); // 1-6 has two distances, 7 goes back to 3
    EXPECT_EQ(s[0].queryIdx, 0);
    EXPECT_EQ(s[0].trainIdx, 5);

    const auto kept = [](const std::vector<float>& d) {
        Matcher2::Matches m;
        for (std::size_t i = 0; i < d.size(); ++i) m.emplace_back(static_cast<int>(i), static_cast<int>(i), -1, d[i]);
        return Matcher2::distanceFilter(m).size();
    };
    EXPECT_EQ(kept({4, 4, 4, 4}), 0u);      // nothing is below an equal threshold
    EXPECT_EQ(kept({0, 0, 0}), 3u);         // threshold DBL_EPSILON
    EXPECT_EQ(kept({1, 2, 3, 10, 50}), 2u); // min(mean 13.2, median 3)
    EXPECT_EQ(kept({1, 2, 3, 4}), 2u);      // min(mean 2.5, median 3)
    EXPECT_EQ(kept({}), 0u);
}

TEST(MatcherStages, GeometricFilterDropsPairsOffTheMotionAndSurvivesDegenerateInput)
{
    std::vector<cv::Point2f> a, b;
    Matcher2::Matches m;
    cv::RNG rng(3);
    for (int i = 0; i < 40; ++i) {
        const cv::Point2f p(rng.uniform(0.f, 640.f), rng.uniform(0.f, 480.f));
        a.push_back(p);
        b.push_back(p + cv::Point2f(7, -3) + (i % 10 == 9 ? cv::Point2f(60, 45) : cv::Point2f(0, 0)));
        m.emplace_back(i, i, -1, 1.0f);
    }
    const auto kept = Matcher2::geometricFilter(m, a, b);
    EXPECT_GE(kept.size(), 30u);
    for (const auto& k : kept) EXPECT_NE(k.queryIdx % 10, 9) << k.queryIdx;
    // All points on one spot: OpenCV cannot fit, the stage leaves nothing and nothing is thrown.
    const std::vector<cv::Point2f> same(12, cv::Point2f(5, 5));
    EXPECT_TRUE(Matcher2::geometricFilter(Matcher2::Matches(m.begin(), m.begin() + 12), same, same).empty());
}

TEST(MatcherStages, ForwardBackwardFlowRefusesBadInput)
{
    const std::vector<cv::Mat> pyramid{cv::Mat(60, 80, CV_8U, cv::Scalar(9))};
    const Tam::PointList one(1, cv::Point2f(40, 30));
    Tam::PointList out = one, two(2, cv::Point2f(1, 1));
    const auto run = [&](const std::vector<cv::Mat>& p, const Tam::PointList& in, Tam::PointList& to, int levels,
                         int window, double back) {
        return resultNumber(Matcher2::trackForwardBackward(p, p, in, to, levels, cv::Size(window, window), back, 17.0));
    };
    EXPECT_EQ(run(pyramid, {}, out, 3, 21, 0.3), 168);
    EXPECT_EQ(run(pyramid, one, two, 3, 21, 0.3), 168);
    EXPECT_EQ(run({}, one, out, 3, 21, 0.3), 168);
    EXPECT_EQ(run(pyramid, one, out, -1, 21, 0.3), 168);
    EXPECT_EQ(run(pyramid, one, out, 3, 2, 0.3), 168);
    EXPECT_EQ(run(pyramid, one, out, 3, 21, std::nan("")), 168);
    EXPECT_EQ(run(pyramid, one, out, 3, 21, -1.0), 168);
    EXPECT_EQ(run(pyramid, one, out, 0, 21, 0.3), 0);
}

// --- on images -----------------------------------------------------------------

namespace {

class MatcherOnImages : public ::testing::Test {
protected:
    // A simulated view and the same view under a known homography.
    void SetUp() override
    {
        const cv::Mat view = w.renderer.render(w.world.scene, w.world.pose(40), sim::ColourExposure{}).image;
        const cv::Point2f c(320, 240);
        const cv::Mat r = cv::getRotationMatrix2D(c, 8.0, 1.04);
        H = cv::Matx33d::eye();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) H(i, j) = r.at<double>(i, j);
        H(0, 2) += 14.0;
        H(1, 2) -= 9.0;
        H(2, 0) = 2e-5; // a slight tilt
        cv::Mat moved;
        cv::warpPerspective(view, moved, H, view.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        A = w.addImage(view, 1, 1000);
        B = w.addImage(moved, 2, 1125);
    }
    static cv::Point2d mapped(const cv::Matx33d& h, const cv::Point2d& p)
    {
        const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
        return {q[0] / q[2], q[1] / q[2]};
    }
    TrackingWorld w;
    cv::Matx33d H;
    SmartPtr<Tam::Frame> A, B;
};

} // namespace

TEST_F(MatcherOnImages, MotionOfAHomographyPairWithinAPixelAtTheCorners)
{
    Matcher2 matcher;
    const Tam::MotionEstimate m = matcher.fbmMotion(w.sequence, A, B);
    ASSERT_TRUE(m.isValid());
    double worst = 0.0;
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(639, 0), cv::Point2d(0, 479), cv::Point2d(639, 479),
                                cv::Point2d(320, 240)}) {
        const auto q = m.apply({c.x, c.y});
        const cv::Point2d t = mapped(H, c);
        worst = std::max(worst, std::hypot(q.x - t.x, q.y - t.y));
    }
    std::printf("homography pair: %d pairs, corner error at most %.3f px\n", m.pairs, worst);
    EXPECT_LT(worst, 1.0);
    EXPECT_GE(m.pairs, matcher.fbmMinGoodMatches());
    // Descriptor features made for the motion alone stay out of the sequence.
    EXPECT_TRUE(w.sequence->featuresOf(A).empty());
}

TEST_F(MatcherOnImages, TiesTheFramesTogetherWithNumberedTargetsAndReusesTheirFeatures)
{
    Matcher2 matcher;
    const int before = Tam::TargetNumbers::nextDescriptorNumber();
    const auto targets = matcher.fbm(w.sequence, A, B);
    ASSERT_GE(static_cast<int>(targets.size()), matcher.fbmMinGoodMatches());
    int wrong = 0;
    for (const auto& t : targets) {
        ASSERT_TRUE(t);
        EXPECT_GT(t->displayNumber(), before);
        EXPECT_LT(t->displayNumber(), Tam::TargetNumbers::kLoopFirst);
        EXPECT_TRUE(t->flags() & Tam::TargetFlag::DescriptorMatched);
        const auto fa = w.sequence->featureOf(A, t), fb = w.sequence->featureOf(B, t);
        ASSERT_TRUE(fa && fb);
        EXPECT_TRUE(fa->flags() & Tam::FeatureFlag::DescriptorComputed);
        const cv::Point2d p = mapped(H, {fa->position().x, fa->position().y});
        wrong += std::hypot(p.x - fb->position().x, p.y - fb->position().y) > 2.0;
    }
    EXPECT_LE(wrong, 1);
    const std::size_t targetCount = w.sequence->targets()->size();
    // Matched again: the stored descriptor features are used, even without the
    // images, and their pairs lead to the targets they already share.
    A->colorData()->reset();
    B->colorData()->reset();
    const auto again = matcher.fbm(w.sequence, A, B);
    EXPECT_GE(static_cast<int>(again.size()), matcher.fbmMinGoodMatches());
    EXPECT_EQ(static_cast<std::size_t>(w.sequence->targets()->size()), targetCount); // nothing new
    for (const auto& t : again) EXPECT_NE(std::find(targets.begin(), targets.end(), t), targets.end());
}

TEST_F(MatcherOnImages, FlowTransferFollowsTrackedFeaturesOnly)
{
    Matcher2 matcher;
    Matcher2::FeatureList features;
    std::vector<cv::Point2f> corners;
    cv::Mat grey;
    cv::cvtColor(A->colorData()->colorImg(), grey, cv::COLOR_BGR2GRAY);
    cv::goodFeaturesToTrack(grey(cv::Rect(80, 80, 480, 320)), corners, 30, 0.02, 20);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        SmartPtr<Tam::Feature> f(new Tam::Feature());
        f->init();
        f->position({corners[i].x + 80.0, corners[i].y + 80.0});
        f->flags(i % 3 == 2 ? 0u : Tam::FeatureFlag::Valid);
        f->target(Tam::Uuid::generate());
        features.push_back(f);
    }
    Tam::MotionEstimate invalid;
    EXPECT_TRUE(matcher.of(w.sequence, A, features, B, invalid).empty());
    Tam::MotionEstimate prediction = matcher.fbmMotion(w.sequence, A, B);
    ASSERT_TRUE(prediction.isValid());
    const auto moved = matcher.of(w.sequence, A, features, B, prediction);
    EXPECT_GE(moved.size(), 15u);
    for (const auto& g : moved) {
        EXPECT_EQ(g->flags(), Tam::FeatureFlag::Valid | Tam::FeatureFlag::DescriptorPoint);
        EXPECT_EQ(g->frame(), B->id());
        const auto source = std::find_if(features.begin(), features.end(),
                                         [&](const auto& f) { return f->target() == g->target(); });
        ASSERT_NE(source, features.end());
        EXPECT_TRUE((*source)->flags() & Tam::FeatureFlag::Valid);
        const cv::Point2d t = mapped(H, {(*source)->position().x, (*source)->position().y});
        // The flow moves its 27-pixel window without turning it: under the
        // pair's 8-degree turn a point is off by up to about a pixel.
        EXPECT_NEAR(g->position().x, t.x, 1.5);
        EXPECT_NEAR(g->position().y, t.y, 1.5);
    }
    EXPECT_TRUE(w.sequence->featuresOf(B).empty()); // not part of the sequence
}

// A second of the path left out (as when tracking was lost): the matcher
// finds the motion between the frames on both sides of the gap, and the
// flow transfer from that prediction carries features across it.
TEST(MatcherAcrossADroppedSpan, RefindsTheFrameAfterTheGap)
{
    for (const int first : {30, 100}) {
        TrackingWorld w;
        const auto A = w.addPathFrame(first, 1);
        const auto B = w.addPathFrame(first + 8, 9);
        Matcher2 matcher;
        matcher.fbmRelaxed(true);
        Tam::MotionEstimate m = matcher.fbmMotion(w.sequence, A, B);
        ASSERT_TRUE(m.isValid()) << first;
        Kyr::Tools::FeatureFinderParams params;
        params.qualityLevel = 0.01;
        Kyr::Tools::Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, A);
        w.recordTruth(A);
        auto features = w.sequence->featuresOf(A);
        const auto moved = matcher.of(w.sequence, A, features, B, m);
        int expected = 0, right = 0;
        for (const auto& f : features) {
            const cv::Vec3d* truth = w.truthOf(f->target());
            if (truth && w.truePixel(*B, *truth)) ++expected;
        }
        int near = 0;
        for (const auto& g : moved) {
            const auto p = w.truePixel(*B, *w.truthOf(g->target()));
            const double e = p ? std::hypot(p->x - g->position().x, p->y - g->position().y) : 1e9;
            right += e < 0.5;
            near += e < 1.0;
        }
        std::printf("gap %d->%d: motion of %d pairs; flow transfer %zu features, of %d visible %d within 0.5 px, "
                    "%d within 1 px\n",
                    first, first + 8, m.pairs, moved.size(), expected, right, near);
        // A second apart the view has turned and come nearer: the unturned
        // flow window lands within a pixel for nearly all of them.
        EXPECT_GE(near, expected * 85 / 100) << first;
        EXPECT_GE(near, static_cast<int>(moved.size()) * 9 / 10) << first;
    }
}

// Our triplet descriptor: its arrangement and border rule, and how well it
// matches simulated views under known homographies, side by side with ORB's
// own descriptor on the same key points.
#include "src/Tracking/LatchDescriptor.h"

#include "src/Tracking/Matcher2.h"
#include "tests/support/SimWorldFixture.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace Tamv6m2p4i30t0;

namespace {

cv::Matx33d similarity(cv::Size size, double degrees, double scale, cv::Point2d shift)
{
    const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(0.5f * size.width, 0.5f * size.height), degrees, scale);
    cv::Matx33d H = cv::Matx33d::eye();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) H(i, j) = r.at<double>(i, j);
    H(0, 2) += shift.x;
    H(1, 2) += shift.y;
    return H;
}

cv::Point2d mapped(const cv::Matx33d& H, const cv::Point2d& p)
{
    const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1.0);
    return {q[0] / q[2], q[1] / q[2]};
}

struct PairScore {
    int candidates = 0; // key points of A whose true image lies inside B
    int matches = 0;    // pairs left by the ratio and mutual tests
    int correct = 0;    // of them, within 2 px of the truth
    double cornerError = 1e9; // mean error of the image corners under the fitted homography, px
    double rate() const { return candidates ? static_cast<double>(correct) / candidates : 0.0; }
    double precision() const { return matches ? static_cast<double>(correct) / matches : 0.0; }
};

// Key points of both views by ORB's detector (as the matcher's settings), described by `extractor`.
PairScore scorePair(const cv::Mat& a, const cv::Mat& b, const cv::Matx33d& H, const DescriptorExtractor& extractor)
{
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(400, 1.2f, 1, 31, 0, 2, cv::ORB::HARRIS_SCORE, 21, 20);
    std::vector<cv::KeyPoint> ka, kb;
    orb->detect(a, ka);
    orb->detect(b, kb);
    cv::Mat da, db;
    extractor.compute(a, ka, da);
    extractor.compute(b, kb, db);
    PairScore s;
    const cv::Rect2d inside(0, 0, b.cols - 1, b.rows - 1);
    for (const auto& k : ka) s.candidates += inside.contains(mapped(H, k.pt));
    const auto ab = Matcher2::ratioMatches(da, db, Matcher2::kRatio, false);
    const auto ba = Matcher2::ratioMatches(db, da, Matcher2::kRatio, false);
    const auto pairs = Matcher2::symmetricMatches(ab, ba);
    s.matches = static_cast<int>(pairs.size());
    std::vector<cv::Point2f> pa, pb;
    for (const auto& m : pairs) {
        const cv::Point2f p = ka[static_cast<std::size_t>(m.queryIdx)].pt, q = kb[static_cast<std::size_t>(m.trainIdx)].pt;
        const cv::Point2d t = mapped(H, p);
        s.correct += std::hypot(t.x - q.x, t.y - q.y) < 2.0;
        pa.push_back(p);
        pb.push_back(q);
    }
    if (pa.size() >= 8) {
        const cv::Mat fitted = cv::findHomography(pa, pb, cv::RANSAC, 2.0);
        if (!fitted.empty()) {
            const cv::Matx33d F(fitted);
            double sum = 0.0;
            for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(a.cols - 1, 0), cv::Point2d(0, a.rows - 1),
                                        cv::Point2d(a.cols - 1, a.rows - 1)}) {
                const cv::Point2d e = mapped(F, c) - mapped(H, c);
                sum += std::hypot(e.x, e.y);
            }
            s.cornerError = sum / 4.0;
        }
    }
    return s;
}

} // namespace

TEST(LatchDescriptor, ArrangementIsFixedInsideTheWindowAndClampsItsSettings)
{
    const LatchDescriptor a(64, true, 3), b(64, true, 3), c(200, false, 0);
    ASSERT_EQ(a.triplets().size(), 512u);
    EXPECT_EQ(a.descriptorSize(), 64);
    EXPECT_EQ(c.descriptorSize(), 64); // clamped to 64 bytes
    EXPECT_EQ(c.halfPatch(), 1);       // and to a patch of 3 x 3
    const int reach = LatchDescriptor::kWindow / 2 - a.halfPatch();
    for (std::size_t i = 0; i < a.triplets().size(); ++i) {
        const auto& t = a.triplets()[i];
        EXPECT_EQ(t.anchor, b.triplets()[i].anchor); // the same arrangement in every instance
        EXPECT_EQ(t.second, b.triplets()[i].second);
        for (const cv::Point& p : {t.anchor, t.first, t.second}) {
            EXPECT_LE(std::abs(p.x), reach) << i;
            EXPECT_LE(std::abs(p.y), reach) << i;
        }
        EXPECT_GE(cv::norm(t.first - t.second), a.halfPatch()) << i;
    }
}

TEST(LatchDescriptor, DropsKeyPointsWhoseWindowLeavesTheImageAndRefusesOtherTypes)
{
    cv::Mat image(120, 160, CV_8U);
    cv::randu(image, 0, 255);
    const LatchDescriptor upright(64, false, 3), turned(64, true, 3);
    std::vector<cv::KeyPoint> keys{{80, 60, 7, 30}, {10, 60, 7, 0}, {80, 118, 7, 0}, {25, 60, 7, 0}};
    cv::Mat d;
    auto k = keys;
    upright.compute(image, k, d);
    ASSERT_EQ(k.size(), 2u); // the centre and x = 25 (the window and its bilinear neighbour just fit)
    EXPECT_EQ(d.rows, 2);
    EXPECT_EQ(d.cols, 64);
    EXPECT_EQ(d.type(), CV_8U);
    k = keys;
    turned.compute(image, k, d);
    EXPECT_EQ(k.size(), 1u); // turned, the window needs the circle around it
    k = keys;
    cv::Mat floats;
    image.convertTo(floats, CV_32F);
    turned.compute(floats, k, d);
    EXPECT_TRUE(k.empty());
    EXPECT_TRUE(d.empty());
}

// The same pairs for both descriptors: a simulated view and the view moved by
// a known similarity, with noise added to both.
TEST(LatchDescriptor, MatchesHomographyPairsAsWellAsOrb)
{
    const SimWorld& world = SimWorld::instance();
    const cv::Mat view = SimWorld::grey(world.vga.render(world.scene, world.pose(40), SimWorld::exactExposure()).image);
    const LatchDescriptor ours(64, true, 3), upright(64, false, 3);
    const auto orb = makeOrbExtractor(cv::ORB::create(400, 1.2f, 1, 31, 0, 2, cv::ORB::HARRIS_SCORE, 21, 20));
    struct Case {
        double degrees, scale;
        cv::Point2d shift;
    };
    const Case cases[] = {{0, 1.0, {12, -7}}, {10, 1.0, {0, 0}}, {30, 1.0, {5, 5}}, {60, 1.0, {0, 0}},
                          {90, 1.0, {0, 0}},  {0, 1.1, {0, 0}},  {20, 0.95, {-8, 4}}};
    cv::RNG rng(7);
    std::printf("  rotation scale | ours: rate precision corner-px | ORB: rate precision corner-px | upright ours: rate\n");
    for (const Case& c : cases) {
        const cv::Matx33d H = similarity(view.size(), c.degrees, c.scale, c.shift);
        cv::Mat moved, a, b, noise(view.size(), CV_16S);
        cv::warpPerspective(view, moved, H, view.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        rng.fill(noise, cv::RNG::NORMAL, 0, 2.0);
        cv::add(view, noise, a, cv::noArray(), CV_8U);
        rng.fill(noise, cv::RNG::NORMAL, 0, 2.0);
        cv::add(moved, noise, b, cv::noArray(), CV_8U);
        const PairScore s = scorePair(a, b, H, ours), o = scorePair(a, b, H, *orb), u = scorePair(a, b, H, upright);
        std::printf("  %6.0f %5.2f | %5.3f %5.3f %7.3f | %5.3f %5.3f %7.3f | %5.3f\n", c.degrees, c.scale, s.rate(),
                    s.precision(), s.cornerError, o.rate(), o.precision(), o.cornerError, u.rate());
        // At least nine tenths of ORB's match rate (minus two points for the
        // small counts) and nearly all matches right. The fitted motion rests
        // on ORB's whole-pixel key points for both descriptors: within 2 px
        // at the image corners, far outside the key points.
        EXPECT_GE(s.rate(), 0.9 * o.rate() - 0.02) << c.degrees << " " << c.scale;
        EXPECT_GE(s.precision(), 0.9) << c.degrees;
        EXPECT_LT(s.cornerError, 2.0) << c.degrees;
        // Turning the window is what keeps rotated views matching.
        if (c.degrees >= 30) {
            EXPECT_LT(u.rate(), 0.5 * s.rate()) << c.degrees;
        }
    }
}

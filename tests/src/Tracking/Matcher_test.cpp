// The loop-candidate matcher: a revisit of the simulated path is accepted
// and bound to loop targets that see the same surface points, unrelated
// images are rejected, the descriptor kinds, and the stages' rules.
#include "src/Tracking/Matcher.h"

#include "src/DataStructures/Features.h"
#include "src/DataStructures/Targets.h"
#include "src/Tracking/TargetNumbers.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include "KyrData/FbmData.h"

#include <cmath>
#include <cstdio>

using namespace tracking_test;
using Tam::Matcher;

namespace {

class MatcherLoopTest : public ::testing::Test {
protected:
    void SetUp() override { m_services = std::make_unique<OptionsOnly>(); }
    void TearDown() override { m_services.reset(); }
    template <class T>
    static void set(const wchar_t* key, const T& value)
    {
        setOptionByName<T>(*PluginServices::opts(), Vek_1_1::String(key), value);
    }
    static int loopTargets(const TrackingWorld& w)
    {
        int n = 0;
        for (std::uint32_t i = 0; i < w.sequence->targets()->size(); ++i)
            n += (w.sequence->target(i)->flags() & Tam::TargetFlag::Loop) != 0;
        return n;
    }

private:
    std::unique_ptr<OptionsOnly> m_services;
};

cv::Mat noiseImage(int seed)
{
    cv::Mat image(480, 640, CV_8UC3);
    cv::RNG(static_cast<std::uint64_t>(seed)).fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(5, 5), 1.5);
    return image;
}

} // namespace

TEST_F(MatcherLoopTest, RevisitOfThePathIsAcceptedAndBoundToLoopTargets)
{
    TrackingWorld w;
    // The path comes back to its start: path frames 4 and 292 view the same place.
    const auto a = w.addPathFrame(4, 0);
    const auto b = w.addPathFrame(292, 1);
    const auto unrelated = w.addImage(noiseImage(3), 2, 0);
    w.setTruePose(*a);
    w.setTruePose(*b);
    const auto accepted = Matcher::match(w.sequence, a, {unrelated, b});
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].get(), b.get());

    int bound = 0, samePoint = 0;
    for (std::uint32_t i = 0; i < w.sequence->targets()->size(); ++i) {
        const SmartPtr<Tam::Target> t(w.sequence->target(i));
        ASSERT_NE(t->flags() & Tam::TargetFlag::Loop, 0u);
        EXPECT_EQ(t->displayNumber(), Tam::TargetNumbers::loopNumber(i));
        EXPECT_GE(t->displayNumber(), Tam::TargetNumbers::kLoopFirst) << "apart from the frame-to-frame numbers";
        const Tam::Feature* fa = w.sequence->featureOf(a, t);
        const Tam::Feature* fb = w.sequence->featureOf(b, t);
        ASSERT_TRUE(fa && fb);
        EXPECT_EQ(fa->flags(), Tam::FeatureFlag::Valid | Tam::FeatureFlag::LoopMatch);
        EXPECT_EQ(w.sequence->featuresOf(t).size(), 2u);
        ++bound;
        const auto pa = w.surfacePoint(*a, {fa->position().x, fa->position().y});
        const auto pb = w.surfacePoint(*b, {fb->position().x, fb->position().y});
        samePoint += pa && pb && cv::norm(*pa - *pb) < 0.005;
    }
    std::printf("revisit 4 -> 292: %d loop targets, %d see the same surface point within 5 mm\n", bound, samePoint);
    EXPECT_GE(bound, Matcher::kMinMatches);
    EXPECT_GE(samePoint, 0.9 * bound);

    // The stored key points carry their targets; a second match reuses them.
    int bindings = 0;
    for (const cv::KeyPoint& k : a->fbmData()->keys()) bindings += k.class_id != -1;
    EXPECT_EQ(bindings, bound);
    EXPECT_EQ(Matcher::match(w.sequence, a, {b}).size(), 1u);
    EXPECT_EQ(static_cast<int>(w.sequence->targets()->size()), bound) << "no new target for bound key points";
}

TEST_F(MatcherLoopTest, UnrelatedOrMissingInputIsRejected)
{
    TrackingWorld w;
    const auto a = w.addPathFrame(40, 0);
    const auto noise = w.addImage(noiseImage(1), 1, 0);
    const auto other = w.addImage(noiseImage(2), 2, 0);
    const SmartPtr<Tam::Frame> blank(new Tam::Frame());
    blank->init();
    w.sequence->add(blank);
    EXPECT_TRUE(Matcher::match(w.sequence, a, {noise, other, blank}).empty());
    EXPECT_TRUE(Matcher::match(w.sequence, noise, {other}).empty()) << "two unrelated noise images";
    EXPECT_TRUE(Matcher::match(w.sequence, a, {}).empty());
    EXPECT_TRUE(Matcher::match(w.sequence, blank, {a}).empty()) << "reference without colour data";
    EXPECT_TRUE(Matcher::match({}, a, {a}).empty());
    EXPECT_EQ(loopTargets(w), 0);
    EXPECT_EQ(w.sequence->targets()->size(), 0u);
}

TEST_F(MatcherLoopTest, ExtractorKinds)
{
    TrackingWorld w;
    const auto a = w.addPathFrame(20, 0);
    const auto b = w.addPathFrame(24, 1); // half a second later on the path: the same view, moved a little
    w.setTruePose(*a);
    w.setTruePose(*b);
    struct Case {
        int kind;
        int bytes;
    };
    cv::Mat latch3, latch5;
    for (const Case c : {Case{0, 32}, Case{1, 64}, Case{2, 64}, Case{3, 32}}) {
        SCOPED_TRACE(c.kind);
        set(L"LoopsExtractor", c.kind);
        a->fbmData()->reset();
        b->fbmData()->reset();
        // Every kind finds the neighbouring view.
        EXPECT_EQ(Matcher::match(w.sequence, a, {b}).size(), 1u);
        EXPECT_EQ(a->fbmData()->descriptors().cols, c.bytes);
        if (c.kind == 1) latch3 = a->fbmData()->descriptors().clone();
        if (c.kind == 2) latch5 = a->fbmData()->descriptors().clone();
    }
    ASSERT_EQ(latch3.size(), latch5.size());
    EXPECT_GT(cv::norm(latch3, latch5, cv::NORM_HAMMING), 0.0) << "the two patch sizes give other bits";
}

TEST(MatcherLoopStages, RatioAndMutualTests)
{
    cv::Mat nine(9, 8, CV_8U, cv::Scalar(0)), ten(10, 8, CV_8U, cv::Scalar(0));
    cv::randu(ten, 0, 256);
    Matcher::Matches out;
    EXPECT_EQ(Matcher::loopRatioMatches(nine, ten, out, 0.8f, false), 0) << "fewer than 10 rows";
    // Each row with one bit flipped, the rows in reverse order: row i finds
    // row 9 - i at distance 1, every other row lies about 32 bits away.
    cv::Mat flipped(10, 8, CV_8U);
    for (int r = 0; r < 10; ++r) {
        ten.row(9 - r).copyTo(flipped.row(r));
        flipped.at<std::uint8_t>(r, r % 8) ^= 0x10;
    }
    ASSERT_EQ(Matcher::loopRatioMatches(ten, flipped, out, 0.8f, false), 10);
    for (const cv::DMatch& m : out) {
        EXPECT_EQ(m.trainIdx, 9 - m.queryIdx);
        EXPECT_EQ(m.distance, 1.0f);
    }

    const Matcher::Matches ab = {{0, 5, -1, 10.f}, {1, 6, -1, 20.f}, {2, 7, -1, 30.f}};
    const Matcher::Matches ba = {{5, 0, -1, 12.f}, {6, 2, -1, 1.f}, {7, 2, -1, 25.f}, {7, 2, -1, 40.f}};
    Matcher::Matches s;
    ASSERT_EQ(Matcher::loopSymmetricMatches(ab, ba, s), 2);
    EXPECT_EQ(s[0].queryIdx, 0);
    EXPECT_EQ(s[0].distance, 12.f) << "the larger of the two distances";
    EXPECT_EQ(s[1].queryIdx, 2);
    EXPECT_EQ(s[1].distance, 30.f) << "the first confirming match";
}

TEST(MatcherLoopStages, CoverageNeedsOnePercentOnBothSides)
{
    // Matched points spanning a square of side d in both images (640 x 480).
    const auto square = [](double d) {
        Matcher::KeyPoints k;
        for (int i = 0; i < 12; ++i) {
            const double x = (i % 4) * d / 3.0, y = (i / 4 % 3) * d / 2.0;
            k.emplace_back(cv::Point2f(float(100 + x), float(100 + y)), 1.f);
        }
        return k;
    };
    Matcher::Matches m;
    for (int i = 0; i < 12; ++i) m.emplace_back(i, i, -1, 1.f);
    const double side = std::sqrt(0.01 * 640 * 480);
    EXPECT_EQ(Matcher::filterByCoverage(m, square(side + 0.5), square(side + 0.5), {640, 480}), 12);
    EXPECT_EQ(Matcher::filterByCoverage(m, square(side + 0.5), square(side - 0.5), {640, 480}), 0);
    EXPECT_EQ(Matcher::filterByCoverage(m, square(side - 0.5), square(side + 0.5), {640, 480}), 0);
}

TEST(MatcherLoopStages, RigidTestAgainstTheTrackedMotion)
{
    LoopConfig c;
    c.pathStep = 10;
    c.images = false;
    c.driftDeg = 0.0;
    c.driftShift = {0, 0, 0};
    LoopWorld w(c);
    const auto& a = w.frames[0];
    const auto& b = w.frames[1];
    Matcher::KeyPoints ka, kb;
    Matcher::Matches m;
    for (const auto& t : w.tw.sequence->targetsOf(a)) {
        const Tam::Feature* fa = w.tw.sequence->featureOf(a, t);
        const Tam::Feature* fb = w.tw.sequence->featureOf(b, t);
        if (!fa || !fb) continue;
        m.emplace_back(static_cast<int>(ka.size()), static_cast<int>(kb.size()), -1, 1.f);
        ka.emplace_back(cv::Point2f(float(fa->position().x), float(fa->position().y)), 1.f);
        kb.emplace_back(cv::Point2f(float(fb->position().x), float(fb->position().y)), 1.f);
    }
    ASSERT_GE(m.size(), 20u);
    const int n = static_cast<int>(m.size());
    const auto& seq = w.tw.sequence;
    EXPECT_EQ(Matcher::filterBy3Dtransform(m, seq, a, ka, b, kb), n) << "measured motion agrees with the poses";

    // b's pose moved by 5 cm: more than half the 3.7 cm path between them.
    const Vek_1_1::Mat4d<double> pose = b->getTrafoOut();
    Vek_1_1::Mat4d<double> moved = pose;
    moved[12] += 0.05;
    b->setTrafoOut(moved);
    EXPECT_GT(Matcher::frameDistance(seq, a, b), 0.0);
    EXPECT_EQ(Matcher::filterBy3Dtransform(m, seq, a, ka, b, kb), 0);
    b->setTrafoOut(pose);

    // Without flag 0x1 the path length is 0, which rejects.
    b->flags(b->flags() & ~Tam::PoseValid);
    EXPECT_EQ(Matcher::frameDistance(seq, a, b), 0.0);
    EXPECT_EQ(Matcher::filterBy3Dtransform(m, seq, a, ka, b, kb), 0);
    b->flags(b->flags() | Tam::PoseValid);

    // Without depth in one frame the test is skipped.
    b->depthData()->sparse(cv::Mat());
    EXPECT_EQ(Matcher::filterBy3Dtransform(m, seq, a, ka, b, kb), n);
}

// Wrong matches (each reference key point matched to another target's
// point) go, and so do matches without depth; true correspondences stay
// where the frames' depth at their pixels is right (interpolated between
// the dots, it is not everywhere: near edges it may miss by more than the
// 5 mm); without enough depth nothing is judged.
TEST(MatcherLoopStages, OnlyMatchesOneRigidMotionCarriesOntoEachOtherStay)
{
    LoopConfig c;
    c.pathStep = 10;
    c.images = false;
    c.driftDeg = 0.0;
    c.driftShift = {0, 0, 0};
    LoopWorld w(c);
    const auto& a = w.frames[0];
    const auto& b = w.frames[1];
    Matcher::KeyPoints ka, kb;
    Matcher::Matches m;
    for (const auto& t : w.tw.sequence->targetsOf(a)) {
        const Tam::Feature* fa = w.tw.sequence->featureOf(a, t);
        const Tam::Feature* fb = w.tw.sequence->featureOf(b, t);
        if (!fa || !fb) continue;
        m.emplace_back(static_cast<int>(ka.size()), static_cast<int>(kb.size()), -1, 1.f);
        ka.emplace_back(cv::Point2f(float(fa->position().x), float(fa->position().y)), 1.f);
        kb.emplace_back(cv::Point2f(float(fb->position().x), float(fb->position().y)), 1.f);
    }
    ASSERT_GE(m.size(), 20u);
    const std::size_t right = m.size();
    Matcher::Matches all = m;
    for (std::size_t i = 0; i + 7 < right; i += 3) all.emplace_back(static_cast<int>(i), static_cast<int>(i + 7), -1, 1.f);
    Matcher::Matches kept = all;
    EXPECT_GE(Matcher::keepRigidInliers(kept, *a, ka, *b, kb), static_cast<int>(0.75 * static_cast<double>(right)));
    for (const cv::DMatch& k : kept) EXPECT_EQ(k.queryIdx, k.trainIdx) << "a wrong match was kept";

    // A key point off the depth data (far outside both images) loses its match.
    Matcher::KeyPoints kaOff = ka;
    kaOff[0].pt = {-500.0f, -500.0f};
    kept = m;
    EXPECT_GE(Matcher::keepRigidInliers(kept, *a, kaOff, *b, kb), Matcher::kMinMatches);
    for (const cv::DMatch& k : kept) EXPECT_NE(k.queryIdx, 0) << "the match without depth was kept";

    // Without depth in one frame nothing is judged.
    b->depthData()->sparse(cv::Mat());
    kept = all;
    EXPECT_EQ(Matcher::keepRigidInliers(kept, *a, ka, *b, kb), static_cast<int>(all.size()));
}

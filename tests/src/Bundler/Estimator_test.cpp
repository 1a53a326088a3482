/*
 * Checks the planar motion fit between two point lists, the accuracy helpers and the settings of
 * Estimator against values worked out by hand. The motion tests map a generated point list by a
 * known transform about Centre and expect the fit to return that transform, with the shift, scale,
 * rotation and residuals that follow from it. A return value of 0 means success, 27 a refusal. The
 * last test runs the same fit through a synthetic sequence, so that frames and feature flags take
 * part.
 */
#include "src/Bundler/Estimator.h"

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/KyrCamera.h"
#include "tests/src/Bundler/SyntheticSequence.h"

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Point = Estimator::Point;

namespace {

const Point Centre{320.0, 240.0};

std::vector<Point> cloud(int n, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(20.0, 620.0), y(20.0, 460.0);
    std::vector<Point> p;
    for (int i = 0; i < n; ++i) p.push_back({x(rng), y(rng)});
    return p;
}

// Maps points about the centre by a 2x2 linear part and a shift.
std::vector<Point> mapped(const std::vector<Point>& p, double a, double b, double c, double d, double tx, double ty)
{
    std::vector<Point> q;
    for (const Point& s : p) {
        // The linear part acts on the offset from the centre, so the centre itself moves by (tx,
        // ty) alone. With a = d = 2 and no shift, (330, 240) has u = 10 and lands at (340, 240).
        const double u = s.x - Centre.x, v = s.y - Centre.y;
        q.push_back({a * u + b * v + tx + Centre.x, c * u + d * v + ty + Centre.y});
    }
    return q;
}

} // namespace

TEST(EstimatorMotion, SimilarityCases)
{
    const double th = 0.3;
    // The last three numbers are the expected record. The shift is the length of (tx, ty), as in
    // hypot(12, -5) = 13, whereas scale and rotation run opposite to the transform: doubled
    // distances read as 0.5, and a linear part turning by 0.3 reads as -0.3.
    struct Case {
        const char* name;
        double a, b, c, d, tx, ty;
        double shift, scale, rotation;
    } cases[] = {
        {"identity", 1, 0, 0, 1, 0, 0, 0.0, 1.0, 0.0},
        {"translation", 1, 0, 0, 1, 12.0, -5.0, 13.0, 1.0, 0.0},
        {"scale 2", 2, 0, 0, 2, 0, 0, 0.0, 0.5, 0.0},
        {"rotation", std::cos(th), -std::sin(th), std::sin(th), std::cos(th), 0, 0, 0.0, 1.0, -th},
    };
    const std::vector<Point> first = cloud(12);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<Point> second = mapped(first, k.a, k.b, k.c, k.d, k.tx, k.ty);
        MotionEstimate m;
        ASSERT_EQ(Estimator().motion(first, second, {}, Centre, m), 0);
        EXPECT_TRUE(m.isValid());
        EXPECT_NEAR(m.shift, k.shift, 1e-6);
        EXPECT_NEAR(m.scale, k.scale, 1e-9);
        EXPECT_NEAR(m.rotation, k.rotation, 1e-9);
        EXPECT_EQ(m.pairs, 12);
        // Exact pairs: the robust weights may drop equations whose residuals are rounding noise.
        EXPECT_NEAR(m.accuracy, 0.0, 1e-6);
        EXPECT_NEAR(m.inlierAccuracy, 0.0, 1e-6);
        EXPECT_DOUBLE_EQ(m.timeSpan, 1.0);
        EXPECT_EQ(m.centre, Centre);
        // The transform maps first onto second: its linear part is (a b; c d), its shift (tx, ty).
        EXPECT_NEAR(m.transform[0], k.a, 1e-9);
        EXPECT_NEAR(m.transform[1], k.b, 1e-9);
        EXPECT_NEAR(m.transform[3], k.c, 1e-9);
        EXPECT_NEAR(m.transform[4], k.d, 1e-9);
        EXPECT_NEAR(m.transform[2], k.tx, 1e-6);
        EXPECT_NEAR(m.transform[5], k.ty, 1e-6);
        EXPECT_DOUBLE_EQ(m.transform[8], 1.0);
        // The identity alone meets all three conditions: scaling has a = 2, the rotation a =
        // cos(0.3) and the translation tx = 12.
        if (k.a == 1 && k.b == 0 && k.tx == 0) {
            EXPECT_NEAR(m.motionSize, 0.0, 1e-9);
        }
    }

    // Identical lists: the identity up to rounding.
    MotionEstimate same;
    ASSERT_EQ(Estimator().motion(first, first, {}, Centre, same), 0);
    EXPECT_NEAR(same.motionSize, 0.0, 1e-12);
    EXPECT_NEAR(same.accuracy, 0.0, 1e-12);
    EXPECT_NEAR(same.inlierAccuracy, 0.0, 1e-12);
    EXPECT_NEAR(same.scale, 1.0, 1e-12);
    EXPECT_LE(same.outliers, 2);
}

TEST(EstimatorMotion, PairCountsWeightsAndOutliers)
{
    Estimator e;
    const std::vector<Point> five = cloud(5, 11);
    // A general homography: five exact pairs determine it.
    std::vector<Point> second;
    for (const Point& p : five) {
        // The denominator makes the map projective. With u within ±300 and v within ±220 it stays
        // between 0.926 and 1.074, so no point comes near the line where the division fails.
        const double u = p.x - Centre.x, v = p.y - Centre.y, s = 1e-4 * u - 2e-4 * v + 1.0;
        second.push_back({(1.1 * u + 0.05 * v + 3.0) / s + Centre.x, (-0.04 * u + 0.95 * v - 2.0) / s + Centre.y});
    }
    MotionEstimate m;
    EXPECT_EQ(e.motion(five, second, {}, Centre, m), 0);
    EXPECT_EQ(m.outliers, 0);
    for (std::size_t i = 0; i < five.size(); ++i) {
        EXPECT_NEAR(m.apply(five[i]).x, second[i].x, 1e-6);
        EXPECT_NEAR(m.apply(five[i]).y, second[i].y, 1e-6);
    }

    // Four pairs, unequal lists and a weight list of the wrong length are refused with a reset record.
    const std::vector<Point> four(five.begin(), five.begin() + 4);
    const std::vector<Point> second4(second.begin(), second.begin() + 4);
    m.shift = 7.0;
    EXPECT_EQ(e.motion(four, second4, {}, Centre, m), 27);
    EXPECT_FALSE(m.isValid());
    EXPECT_EQ(m.shift, 0.0);
    EXPECT_EQ(m.accuracy, 1000.0);
    EXPECT_EQ(m.transform[0], 1.0);
    EXPECT_EQ(e.motion(five, second4, {}, Centre, m), 27);
    EXPECT_EQ(e.motion(five, second, {1.0, 1.0}, Centre, m), 27);

    // Empty weights act as all weights 1.
    const std::vector<Point> first = cloud(20, 5);
    const std::vector<Point> moved = mapped(first, 1.02, 0.01, -0.01, 0.98, 4.0, 1.0);
    MotionEstimate a, b;
    ASSERT_EQ(e.motion(first, moved, {}, Centre, a), 0);
    ASSERT_EQ(e.motion(first, moved, std::vector<double>(20, 1.0), Centre, b), 0);
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(a.transform[i], b.transform[i]);

    // One gross mismatch among 20 pairs: its two equations are outliers, the inliers fit exactly.
    std::vector<Point> bad = moved;
    // Both coordinates of pair 7 are off, and outliers counts equations, not pairs, hence 2. The
    // accuracy is a mean distance over all pairs, hypot(150, 120) / 20 or about 192.1 / 20 = 9.6,
    // while inlierAccuracy leaves the misfit out.
    bad[7].x += 150.0;
    bad[7].y -= 120.0;
    MotionEstimate r;
    ASSERT_EQ(e.motion(first, bad, {}, Centre, r), 0);
    EXPECT_EQ(r.outliers, 2);
    EXPECT_NEAR(r.inlierAccuracy, 0.0, 1e-6);
    EXPECT_NEAR(r.accuracy, std::hypot(150.0, 120.0) / 20.0, 1e-3);
}

TEST(EstimatorMotion, PointMapping)
{
    EXPECT_EQ(Estimator::motion(nullptr, Point{3.0, 4.0}), (Point{3.0, 4.0}));
    // Transform and centre in one block; a point on the vanishing line has no image.
    const double t[11] = {1, 0, 2, 0, 1, -1, 0.5, 0, 1, 10, 20};
    // Nine row-major entries precede the centre (10, 20). Here x becomes (1 · 2 + 2) / 2 + 10 = 12
    // and y becomes (0 - 1) / 2 + 20 = 19.5. At (8, 20) the offset is -2, so s = 0.5 · (-2) + 1 =
    // 0.
    const Point p = Estimator::motion(t, Point{12.0, 20.0});  // d = (2, 0), s = 2
    EXPECT_DOUBLE_EQ(p.x, 4.0 / 2.0 + 10.0);
    EXPECT_DOUBLE_EQ(p.y, -1.0 / 2.0 + 20.0);
    EXPECT_EQ(Estimator::motion(t, Point{8.0, 20.0}), (Point{DBL_MAX, DBL_MAX}));  // s = 0
}

TEST(EstimatorAccuracy, TrimmedRms)
{
    // The expected values keep the floor(n · percent / 100) smallest squares, whatever their order
    // in the list, and take the root of their mean. Ten values at 90 percent keep nine, which sum
    // to 285; at 85 percent eight are kept, summing to 204. When nothing is kept, the caller's
    // none value comes back.
    struct Case {
        std::vector<double> squared;
        int percent;
        double none;
        double expected;
    } cases[] = {
        {{4.0}, 90, DBL_MAX, DBL_MAX},  // floor(0.9) keeps nothing
        {{4.0}, 90, 0.0, 0.0},          // the deviation's value for none
        {{9, 1, 4, 100, 16, 25, 36, 49, 64, 81}, 90, DBL_MAX, std::sqrt(285.0 / 9.0)},  // drops 100
        {{9, 1, 4, 100, 16, 25, 36, 49, 64, 81}, 85, DBL_MAX, std::sqrt(204.0 / 8.0)},  // floor(8.5)
        {{2.0, 2.0}, 100, DBL_MAX, std::sqrt(2.0)},
        {{}, 90, DBL_MAX, DBL_MAX},
    };
    for (Case& c : cases) EXPECT_DOUBLE_EQ(Estimator::trimmedRms(c.squared, c.percent, c.none), c.expected);
}

TEST(EstimatorAccuracy, FeatureWeights)
{
    // Flag 0x8 takes precedence: together with 0x100 or 0x2000 it still gives 5, while either of
    // those alone gives 10.
    struct Case {
        std::uint32_t flags;
        double weight;
    } cases[] = {
        {0x0, 1.0}, {0x1 | 0x4, 1.0}, {0x100, 10.0}, {0x2000, 10.0}, {0x8, 5.0}, {0x8 | 0x2000, 5.0}, {0x8 | 0x100, 5.0},
    };
    for (const Case& c : cases) {
        Feature f;
        f.flags(c.flags);
        EXPECT_EQ(Estimator::featureWeight(&f), c.weight) << std::hex << c.flags;
    }

    // The expected weights follow 1 / (|P| · (1 + r)), held between 0.1 and 1, where r is the
    // length of lin capped at 4. For lin = (0.6, 0.8) and P = (0, 3, 4), r = 1 and |P| = 5, which
    // gives 0.1. For lin = (30, 40), r drops from 50 to 4, and |P| = 1 gives 1 / 5 = 0.2.
    struct Case3 {
        Vek_1_1::SVec2d<double> lin;
        Vek_1_1::Vec3d<double> P;
        double weight;
    } cases3[] = {
        {{0.0, 0.0}, {0.0, 0.0, 0.05}, 1.0},   // 1 / 0.1 clamped
        {{3.0, 4.0}, {0.0, 0.0, 20.0}, 0.1},   // 1 / (20 · 5) clamped
        {{0.0, 0.0}, {0.0, 0.0, 2.0}, 0.5},
        {{0.6, 0.8}, {0.0, 3.0, 4.0}, 0.1},    // 1 / (5 · 2)
        {{30.0, 40.0}, {0.0, 0.0, 1.0}, 0.2},  // r capped at 4
    };
    for (const Case3& c : cases3) {
        Feature f;
        f.positionLin(c.lin);
        EXPECT_DOUBLE_EQ(Estimator::featureWeight(&f, c.P), c.weight);
    }
}

TEST(EstimatorAccuracy, ExpectedAccuracyFromFocalLength)
{
    EXPECT_EQ(Estimator::expectedAccuracy(static_cast<const KyrCamera*>(nullptr)), DBL_MAX);
    EXPECT_EQ(Estimator::expectedAccuracy(static_cast<const SequenceData*>(nullptr)), DBL_MAX);
    SmartPtr<KyrCamera> camera(new KyrCamera());
    camera->init();
    Vek_1_1::Mat4d<double> k = camera->intrinsic();
    k(0, 0) = 1000.0;
    // The negative sign must not cancel the first focal length: the result is 1 / 1000, which a
    // signed mean of 1000 and -1000 could not give.
    k(1, 1) = -1000.0;
    camera->intrinsic(k);
    EXPECT_DOUBLE_EQ(Estimator::expectedAccuracy(camera.get()), 0.001);
}

TEST(EstimatorSettings, Defaults)
{
    Estimator e;
    EXPECT_FALSE(e.skipChecks());
    EXPECT_FALSE(e.markOutlier());
    EXPECT_EQ(e.framePoseAlgorithm(), 2);
    EXPECT_EQ(e.targetPosAlgorithm(), 2);
    EXPECT_EQ(e.minimalBaselineForTargets(), 0.02);
    EXPECT_EQ(e.maximalTargetDistance(), 30.0);
    EXPECT_EQ(e.maximalFrameDistance(), 0.4);
    // The argument type selects the overload: a bool switches between the factors 20 and 1, a
    // double sets the factor itself.
    e.roughGuess(true);
    EXPECT_EQ(e.roughGuess(), 20.0);
    e.roughGuess(false);
    EXPECT_EQ(e.roughGuess(), 1.0);
    e.roughGuess(3.5);
    EXPECT_EQ(e.roughGuess(), 3.5);
}

TEST(EstimatorMotion, FromFeaturesOfTwoFrames)
{
    kyrtest::SequenceOptions o;
    o.frames = 3;
    o.targets = 20;
    kyrtest::SyntheticSequence s(o);
    // The second frame's pixel positions: the first frame's moved by (6, -4).
    for (int j = 0; j < o.targets; ++j) {
        const Point p = s.feature(0, j)->position();
        s.feature(1, j)->position({p.x + 6.0, p.y - 4.0});
    }
    // Pair 3 gets 80 more in x on top of the common move, making it the one misfit that the fit
    // must ignore and later mark.
    Feature* moved = s.feature(1, 3);
    moved->position({moved->position().x + 80.0, moved->position().y});

    Estimator e;
    MotionEstimate m;
    ASSERT_EQ(e.motion(&s.seq, s.frames[0], s.frames[1], m), 0);
    EXPECT_EQ(m.pairs, o.targets);
    EXPECT_NEAR(m.transform[2], 6.0, 1e-6);
    EXPECT_NEAR(m.transform[5], -4.0, 1e-6);
    EXPECT_EQ(m.centre, (Point{320.0, 240.0}));
    EXPECT_DOUBLE_EQ(m.timeSpan, 125.0);
    EXPECT_TRUE(moved->flags() & 0x1);  // markOutlier off: nothing changes

    // The feature overload keeps timeSpan 1; with markOutlier only the frame's misfit loses its flag.
    e.markOutlier(true);
    const Estimator::FeatureList first = s.seq.featuresOf(s.frames[0]);
    ASSERT_EQ(e.motion(&s.seq, first, s.frames[1], m), 0);
    EXPECT_DOUBLE_EQ(m.timeSpan, 1.0);
    EXPECT_FALSE(moved->flags() & 0x1);
    int cleared = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < o.targets; ++j) cleared += !(s.feature(i, j)->flags() & 0x1);
    EXPECT_EQ(cleared, 1);

    // Fewer than five features leave an earlier record as it was.
    const Estimator::FeatureList four(first.begin(), first.begin() + 4);
    // A copy is needed because this refusal leaves m untouched, unlike that of the point overload.
    // The empty frame pointer below does reset the record, so a result of 27 alone does not tell
    // what m holds.
    const MotionEstimate before = m;
    EXPECT_EQ(e.motion(&s.seq, four, s.frames[1], m), 27);
    EXPECT_EQ(m.shift, before.shift);
    EXPECT_EQ(e.motion(&s.seq, s.frames[0], Estimator::FramePtr(), m), 27);
    EXPECT_FALSE(m.isValid());
}

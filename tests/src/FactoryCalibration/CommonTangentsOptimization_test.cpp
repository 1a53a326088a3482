// Ellipse centre correction by common tangents on the calibration world's
// ellipse set (7 x 7 circles of 5 mm on a plane tilted 45 degrees at
// 0.3 m): the perspective bias of the ellipse centres against the true
// images of the circle centres, before and after; the conic conversions;
// the edge cases of pairing; and that the pairs do not keep their ellipses
// alive.
#include "src/FactoryCalibration/CommonTangentsOptimization.h"

#include "sim/calibration/EllipseSetCapture.h"

#include "VekBase/TamClass.h"

#include <gtest/gtest.h>

#include <Eigen/LU>

#include <cmath>

namespace {

// Returns NaN for an empty list instead of dividing by zero. The NaN travels on through score(),
// and since a comparison with NaN is false, a run that corrects no ellipse fails its EXPECT_LT
// limits instead of passing with an error of 0.
double mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? std::nan("") : s / static_cast<double>(v.size());
}

struct Scores {
    double rawBias = 0, correctedError = 0;
    int corrected = 0;
};

// Matches results to ellipses by index, so `out` must keep the order of `set.ellipses` and must
// not be longer than it.
Scores score(const sim::EllipseSet& set, const std::vector<cv::RotatedRect>& out)
{
    std::vector<double> raw, fixed;
    Scores s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The float centre is widened to double before the subtraction, so the difference is not
        // rounded to float. The raw error is taken for each result, corrected or not.
        raw.push_back(cv::norm(cv::Point2d(set.ellipses[i].center) - set.trueCentres[i]));
        // A width of 0 marks a result without a corrected centre; its centre is still the input
        // one. Counting it here would mix raw bias into the corrected mean.
        if (out[i].size.width > 0) {
            fixed.push_back(cv::norm(cv::Point2d(out[i].center) - set.trueCentres[i]));
            ++s.corrected;
        }
    }
    s.rawBias = mean(raw);
    s.correctedError = mean(fixed);
    return s;
}

TEST(CommonTangents, RemovesThePerspectiveBiasOfTheEllipseSet)
{
    const sim::EllipseSet set = sim::makeEllipseSet({});
    ASSERT_EQ(set.ellipses.size(), 49u);
    CommonTangentsOptimization correction;
    const std::vector<cv::RotatedRect> out = correction.correctEllipseCenters(set.ellipses);
    ASSERT_EQ(out.size(), set.ellipses.size());
    const Scores s = score(set, out);
    // The share of the bias that is gone: a raw bias of 0.1 px with 0.005 px left gives 1 - 0.05 =
    // 0.95, above the limit of 0.9 below.
    const double removed = 1.0 - s.correctedError / s.rawBias;
    std::printf("noise-free: raw centre bias %.4f px, corrected %.5f px over %d of 49 ellipses: %.1f %% removed\n",
                s.rawBias, s.correctedError, s.corrected, 100 * removed);
    // Both means cover the same ellipses only if none was left uncorrected.
    EXPECT_EQ(s.corrected, 49);
    // With hardly any raw bias the quotient in `removed` would say nothing about the correction.
    EXPECT_GT(s.rawBias, 0.05) << "the set must show the bias";
    EXPECT_GE(removed, 0.9);
    EXPECT_LT(s.correctedError, 0.005);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Exact equality: the correction may move the centre, while size and angle have to come
        // back as they went in.
        EXPECT_EQ(out[i].size, set.ellipses[i].size) << i;
        EXPECT_EQ(out[i].angle, set.ellipses[i].angle) << i;
    }
}

TEST(CommonTangents, NoisyCentresStillLoseTheBias)
{
    sim::EllipseSetPlan plan;
    plan.centreNoise = 0.02;
    const sim::EllipseSet set = sim::makeEllipseSet(plan);
    CommonTangentsOptimization correction;
    const Scores s = score(set, correction.correctEllipseCenters(set.ellipses));
    std::printf("0.02 px noise: raw error %.4f px, corrected %.4f px (%d corrected)\n", s.rawBias, s.correctedError,
                s.corrected);
    // The tangents follow the moved ellipses, so the corrected centres carry
    // about the noise (0.025 px mean length) but not the bias.
    EXPECT_LT(s.correctedError, 0.5 * s.rawBias);
    // A Gaussian offset of 0.02 px per axis has a mean length of 0.02 * sqrt(pi / 2) = 0.025 px,
    // so this limit leaves about 0.015 px for the error of the correction itself.
    EXPECT_LT(s.correctedError, 0.04);
}

TEST(ConicConversion, RoundTrip)
{
    // An ordinary ellipse, a near circle with a negative angle, a very thin one turned past a
    // quarter turn, and one with its axes along the picture. Angles are in radians.
    const struct {
        cv::Point2d centre;
        double a, b, theta;
    } cases[] = {{{637.3, 499.4}, 12.5, 7.25, 0.3},
                 {{10.0, 900.0}, 3.0, 2.9, -1.2},
                 {{1200.5, 40.25}, 40.0, 1.5, 2.0},
                 {{300.0, 300.0}, 5.0, 5.0 * 0.7071, 0.0}};
    for (const auto& c : cases) {
        const Eigen::Matrix3d M = ellipseToConic(c.centre, c.a, c.b, c.theta);
        // The centre makes the gradient vanish, and the boundary point along
        // the first axis lies on the conic.
        const Eigen::Vector3d at(c.centre.x, c.centre.y, 1.0);
        // The first two entries of M times a point are half the gradient there. A conic matrix has
        // a free scale, so the values are divided by the norm to make the limits independent of
        // it.
        EXPECT_LT((M * at).head<2>().norm() / M.norm(), 1e-12);
        // With centre (300, 300), a = 5 and angle 0 this is the point (305, 300).
        const Eigen::Vector3d edge(c.centre.x + c.a * std::cos(c.theta), c.centre.y + c.a * std::sin(c.theta), 1.0);
        EXPECT_LT(std::abs(edge.dot(M * edge)) / M.norm(), 1e-9);

        const ConicEllipse e = conicToEllipse(M);
        EXPECT_LT(cv::norm(e.centre - c.centre), 1e-9);
        // conicToEllipse gives the angle in degrees while ellipseToConic takes radians, hence the
        // factor.
        const Eigen::Matrix3d back = ellipseToConic(e.centre, e.semiAxis1, e.semiAxis2, e.angle * CV_PI / 180.0);
        // Scaling both to unit norm removes a positive factor between them. A flipped sign would
        // still show, as a difference of 2.
        const double difference = (back / back.norm() - M / M.norm()).norm();
        EXPECT_LT(difference, 1e-9) << "conic round trip";
        // Which semi-axis comes first is not part of the check: swapped axes with a quarter turn
        // describe the same ellipse. Sorting both sides allows for that, and the angle is checked
        // through the rebuilt matrix instead.
        const double axes[2] = {std::min(e.semiAxis1, e.semiAxis2), std::max(e.semiAxis1, e.semiAxis2)};
        // The axes come through a quotient of determinants: relative 1e-8.
        EXPECT_NEAR(axes[0], std::min(c.a, c.b), 1e-8 * std::max(c.a, c.b));
        EXPECT_NEAR(axes[1], std::max(c.a, c.b), 1e-8 * std::max(c.a, c.b));
    }
    // The world's exact conics give their own centres back.
    const sim::EllipseSet set = sim::makeEllipseSet({});
    double worst = 0;
    for (std::size_t i = 0; i < set.conics.size(); ++i) {
        Eigen::Matrix3d M;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                M(r, k) = set.conics[i](r, k);
        // Compared with the centres of the ellipses, not with trueCentres: under perspective the
        // image of a circle's centre is another point than the centre of its ellipse.
        worst = std::max(worst, cv::norm(conicToEllipse(M).centre - set.exactEllipseCentres[i]));
    }
    std::printf("conic round trip: worst centre difference %.2g px\n", worst);
    EXPECT_LT(worst, 1e-9);
}

TEST(CommonTangents, TangentsOfTwoEqualCirclesAreTheOuterOnes)
{
    // Circles of radius 5 at (100, 200) and (140, 200): outer tangents y = 195 and y = 205.
    const Eigen::Matrix3d a = ellipseToConic({100, 200}, 5, 5, 0), b = ellipseToConic({140, 200}, 5, 5, 0);
    // Passed in as zeros and changed by the call, which leaves a normalised line in it.
    Eigen::Vector3d start = Eigen::Vector3d::Zero();
    const auto t = computeCommonTangents(a, b, start);
    // a x + b y + 1 = 0 with a = 0: y = -1 / b.
    std::vector<double> ys;
    for (const Eigen::Vector3d& l : t) {
        // The tolerance of 0 demands exactly 1. The third entry fixes the free scale of a line, so
        // y = 195 has to come back as (0, -1/195, 1).
        EXPECT_NEAR(l[2], 1.0, 0.0);
        EXPECT_NEAR(l[0], 0.0, 1e-9);
        ys.push_back(-1.0 / l[1]);
    }
    // The order in which the tangents come back is left open, so they are sorted before the
    // comparison.
    std::sort(ys.begin(), ys.end());
    EXPECT_NEAR(ys[0], 195.0, 1e-6);
    EXPECT_NEAR(ys[1], 205.0, 1e-6);
    EXPECT_NEAR(start[2], 1.0, 0.0) << "the start line comes back normalised";
}

TEST(CommonTangents, EdgeCases)
{
    const sim::EllipseSet set = sim::makeEllipseSet({});
    CommonTangentsOptimization correction;
    // One ellipse has nothing to form a tangent pair with, so it must come back marked by a zero
    // size.
    const std::vector<cv::RotatedRect> single = correction.correctEllipseCenters({set.ellipses[10]});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].size, cv::Size2f(0, 0)) << "no partner";
    EXPECT_EQ(single[0].center, set.ellipses[10].center) << "the input centre, no NaN";

    correction.maxPartners = 0; // one partner each: no two chords to intersect
    const std::vector<cv::RotatedRect> lone = correction.correctEllipseCenters(set.ellipses);
    ASSERT_EQ(lone.size(), set.ellipses.size());
    for (std::size_t i = 0; i < lone.size(); ++i) {
        EXPECT_EQ(lone[i].size, cv::Size2f(0, 0)) << i;
        // Uncorrected results must still hold finite numbers, for callers that read the centre
        // without looking at the size.
        EXPECT_TRUE(std::isfinite(lone[i].center.x) && std::isfinite(lone[i].center.y)) << i;
    }
    EXPECT_TRUE(correction.correctEllipseCenters({}).empty());
}

TEST(CommonTangents, ComputeCorrectedCenterWithoutWeight)
{
    FittedEllipse e(cv::RotatedRect({50, 60}, {10, 6}, 30));
    // The last argument is the weight. Two intersections of weight 0 must leave the ellipse's own
    // centre (50, 60) in place.
    e.chordIntersections.emplace_back(1, 2, 1, 0.0);
    e.chordIntersections.emplace_back(3, 4, 1, 0.0);
    e.computeCorrectedCenter();
    EXPECT_FALSE(e.hasCorrectedCenter);
    EXPECT_TRUE(e.correctedCenter.allFinite()) << "a zero weight sum gives no NaN";
    EXPECT_EQ(e.correctedCenter, Eigen::Vector3d(50, 60, 1));
    // The zero-weight points stay in the list and must not count: x = (0.5 * 10 + 1.5 * 20) / 2 =
    // 17.5 and y = (0.5 * 20 + 1.5 * 40) / 2 = 35. A plain mean of the four points would give x =
    // 8.5.
    e.chordIntersections.emplace_back(10, 20, 1, 0.5);
    e.chordIntersections.emplace_back(20, 40, 1, 1.5);
    e.computeCorrectedCenter();
    EXPECT_TRUE(e.hasCorrectedCenter);
    EXPECT_NEAR((e.correctedCenter - Eigen::Vector3d(17.5, 35, 1)).norm(), 0.0, 1e-12);
}

TEST(CommonTangents, PairsDoNotOwnTheirEllipses)
{
    const sim::EllipseSet set = sim::makeEllipseSet({});
    const Vek_1_1::SmartPtr<FittedEllipse> a(new FittedEllipse(set.ellipses[0]));
    const Vek_1_1::SmartPtr<FittedEllipse> b(new FittedEllipse(set.ellipses[1]));
    // Gives each ellipse one pair that points at the other. The smart pointers copied into this
    // list are gone when the loop ends, so they do not disturb the counts checked below.
    for (const auto& [e, f] : {std::pair{a, b}, std::pair{b, a}}) {
        TangentPair p;
        p.first = e.get();
        p.second = f.get();
        e->pairs.push_back(p);
    }
    optimizeTangentPairs(a);
    optimizeTangentPairs(b);
    EXPECT_TRUE(a->pairs[0].accepted);
    EXPECT_TRUE(b->pairs[0].accepted);
    // If the pairs held references, a would keep b and b would keep a, and neither would be freed
    // after the test.
    EXPECT_EQ(a->refCount(), 1u) << "held by the test alone: no cycle through the pairs";
    EXPECT_EQ(b->refCount(), 1u);
}

TEST(CommonTangents, DebugPictureAndClassRecords)
{
    const sim::EllipseSet set = sim::makeEllipseSet({});
    CommonTangentsOptimization correction;
    // The switch and the picture size must be set before the correction runs, because the picture
    // is drawn during that call.
    correction.drawDebug = true;
    correction.debugRows = 1024;
    correction.debugCols = 1280;
    correction.correctEllipseCenters(set.ellipses);
    // cv::Size takes the width first, so 1024 rows by 1280 columns read as (1280, 1024).
    ASSERT_EQ(correction.debugImage.size(), cv::Size(1280, 1024));
    std::vector<cv::Mat> planes;
    cv::split(correction.debugImage, planes);
    // OpenCV keeps the channels in the order blue, green, red, so plane 1 is green and plane 0 is
    // blue.
    EXPECT_GT(cv::countNonZero(planes[1]), 500) << "ellipses in green";
    EXPECT_GT(cv::countNonZero(planes[0]), 100) << "chords and offsets";
    for (const wchar_t* name : {L"FittedEllipse", L"CommonTangentsOptimization"}) {
        const Vek_1_1::TamClass* cls = Vek_1_1::TamClass::find(Vek_1_1::String(name));
        // Fatal on purpose: the next line reads through the pointer.
        ASSERT_NE(cls, nullptr) << Vek_1_1::String(name);
        EXPECT_EQ(cls->parent()->name(), Vek_1_1::String(L"BaseNode"));
    }
}

} // namespace

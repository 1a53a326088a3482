/*
 * Checks flow error measures first on single vector pairs and then on lists of points tracked
 * through a small known field. The flow of a point is its tracked position minus its start,
 * compared with the field around the start. Points that cannot be scored keep their place in the
 * per-point lists with DBL_MAX but stay out of the count and the averages.
 */
#include "src/Edges/FlowErrorMeasures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace F = Kyr::Edges::FlowErrorMeasures;

TEST(FlowErrorMeasures, ErrorsOfSingleVectors)
{
    const cv::Vec2d u(1.5, -2.0);
    EXPECT_EQ(F::angularError(u, u), 0.0);
    EXPECT_EQ(F::endpointError(u, u), 0.0);
    EXPECT_EQ(F::directionalError(u, u, {1, 0}), 0.0);
    // The angle is taken between (u, v, 1) vectors, so zero flow is defined: (0, 0, 1) against (1,
    // 0, 1) gives 45 degrees.
    EXPECT_NEAR(F::angularError({0, 0}, {1, 0}), 45.0, 1e-12);
    EXPECT_NEAR(F::angularError({1, 0}, {0, 0}), 45.0, 1e-12);
    EXPECT_NEAR(F::endpointError({0, 0}, {3, 4}), 5.0, 1e-12);
    // The difference is projected on the direction: 3 * 0.6 + 4 * 0.8 = 5, and for the
    // perpendicular one 3 * 0.8 - 4 * 0.6 = 0.
    EXPECT_NEAR(F::directionalError({3, 4}, {0, 0}, {0.6, 0.8}), 5.0, 1e-12);
    EXPECT_NEAR(F::directionalError({3, 4}, {0, 0}, {0.8, -0.6}), 0.0, 1e-12);
}

namespace {

struct FlowCase {
    cv::Mat_<cv::Vec2f> field = cv::Mat_<cv::Vec2f>(12, 10, cv::Vec2f(2.0f, 0.0f));
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> tracked;
    std::vector<unsigned char> status;

    void add(cv::Point2f p, cv::Point2f flow, unsigned char tracked_ = 1)
    {
        points.push_back(p);
        tracked.push_back(p + flow);
        status.push_back(tracked_);
    }
};

} // namespace

// Which points count, and the per-point errors of those that do.
TEST(FlowErrorMeasures, PerPointErrorsOnlyWhereTheFieldIsKnown)
{
    FlowCase c;
    // Mat_ takes row before column: this is x 3, y 5, one of the four entries around point 2 at
    // (2.5, 4.5).
    c.field(5, 3) = cv::Vec2f(FLT_MAX, 0.0f);   // unknown
    // Point 6 at (5.5, 7.5) has this entry among its four. Its expected error is 0 against (2, 3);
    // bilinear mixing would give (2, 0.75) instead.
    c.field(8, 6) = cv::Vec2f(2.0f, 3.0f);      // the largest of its neighbourhood
    c.add({1.5f, 1.5f}, {2.0f, 0.0f});          // 0: exact
    c.add({2.2f, 2.7f}, {2.0f, 1.0f});          // 1: one pixel off, across x
    c.add({2.5f, 4.5f}, {2.0f, 0.0f});          // 2: an unknown entry among its four
    c.add({9.2f, 3.0f}, {2.0f, 0.0f});          // 3: floor in the last column
    c.add({3.0f, 11.5f}, {2.0f, 0.0f});         // 4: floor in the last row
    c.add({4.0f, 4.0f}, {2.0f, 0.0f}, 0);       // 5: not tracked
    c.add({5.5f, 7.5f}, {2.0f, 3.0f});          // 6: the largest entry of the four is the truth
    c.add({-0.5f, 3.0f}, {2.0f, 0.0f});         // 7: left of the field
    int count = -1;
    std::vector<double> epe, ang, along, across;
    const cv::Vec2d d(1.0, 0.0);
    F::calcErrors(c.points, c.tracked, c.status, c.field, count, &epe, &ang, d, &along, &across);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(epe.size(), c.points.size());
    EXPECT_NEAR(epe[0], 0.0, 1e-6);
    EXPECT_NEAR(epe[1], 1.0, 1e-6);
    EXPECT_NEAR(along[1], 0.0, 1e-6);
    EXPECT_NEAR(across[1], 1.0, 1e-6);
    EXPECT_NEAR(ang[1], F::angularError({2, 0}, {2, 1}), 1e-4);
    EXPECT_NEAR(epe[6], 0.0, 1e-6);
    for (const std::size_t i : {2u, 3u, 4u, 5u, 7u}) {
        EXPECT_EQ(epe[i], DBL_MAX) << i;
        EXPECT_EQ(ang[i], DBL_MAX) << i;
        EXPECT_EQ(along[i], DBL_MAX) << i;
        EXPECT_EQ(across[i], DBL_MAX) << i;
    }
    // Outputs are optional.
    F::calcErrors(c.points, c.tracked, c.status, c.field, count, nullptr, nullptr, d, nullptr, &across);
    EXPECT_EQ(count, 3);

    double mEpe = -1, mAng = -1, mAlong = -1, mAcross = -1;
    F::calcErrorsAvg(c.points, c.tracked, c.status, c.field, count, &mEpe, &mAng, d, &mAlong, &mAcross);
    EXPECT_EQ(count, 3);
    // Points 0, 1 and 6 have errors 0, 1 and 0, so the mean is 1 / 3.
    EXPECT_NEAR(mEpe, 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(mAlong, 0.0, 1e-6);
    EXPECT_NEAR(mAcross, 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(mAng, (ang[0] + ang[1] + ang[6]) / 3.0, 1e-9);
}

TEST(FlowErrorMeasures, AveragesWithoutCountedPointsAreNotANumber)
{
    FlowCase c;
    c.add({3.0f, 3.0f}, {1.0f, 0.0f}, 0);
    int count = -1;
    double epe = 0, ang = 0;
    F::calcErrorsAvg(c.points, c.tracked, c.status, c.field, count, &epe, &ang, {1, 0}, nullptr, nullptr);
    EXPECT_EQ(count, 0);
    // With nothing counted there is no mean; NaN keeps this apart from a perfect score of 0.
    EXPECT_TRUE(std::isnan(epe));
    EXPECT_TRUE(std::isnan(ang));
    // A tracked list shorter than the points leaves the rest uncounted.
    c.add({4.0f, 4.0f}, {2.0f, 0.0f});
    // Leaves one tracked position for two points, while the status list still has two entries.
    c.tracked.pop_back();
    std::vector<double> errors;
    F::calcErrors(c.points, c.tracked, c.status, c.field, count, &errors, nullptr, {1, 0}, nullptr, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(errors, (std::vector<double>{DBL_MAX, DBL_MAX}));
}

// The residual table correction: a fit to samples of a known smooth field
// must reproduce the field between the samples, applying and removing a
// table must undo each other, and sums, neutral tables and bad grids behave.
#include "VekCamCal/TableBasedDistortionCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

using Tamv6m2p4i30t0::TableBasedDistortionCorrection;
using Grid = TableBasedDistortionCorrection::Grid;

namespace {

constexpr double kPi = std::numbers::pi;
const Grid kGrid{1280, 1024, 15};

// A smooth residual field of up to 0.3 px with wavelengths of 1400 to 1800
// px: not a polynomial, but gentle enough for a 91 px grid to follow (the
// bilinear error h^2/8 |f''| stays below 0.006 px).
cv::Point2d field(cv::Point2d p)
{
    return {0.3 * std::sin(2 * kPi * p.x / 1600 + 0.3) * std::cos(2 * kPi * p.y / 1400),
            0.25 * std::cos(2 * kPi * p.x / 1800) * std::sin(2 * kPi * p.y / 1500 + 0.5)};
}

std::vector<cv::Point2d> randomPixels(int n, unsigned seed, double margin = 0.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(margin, 1279.0 - margin), y(margin, 1023.0 - margin);
    std::vector<cv::Point2d> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(x(rng), y(rng));
    return out;
}

std::vector<std::pair<cv::Point2f, cv::Point2f>> samplesOf(const std::vector<cv::Point2d>& pixels,
                                                           double scale = 1.0)
{
    std::vector<std::pair<cv::Point2f, cv::Point2f>> pairs;
    for (const cv::Point2d& p : pixels)
        pairs.emplace_back(cv::Point2f(p), cv::Point2f(scale * field(p)));
    return pairs;
}

double fitErrorRms(const TableBasedDistortionCorrection& table, const std::vector<cv::Point2d>& probes,
                   double scale = 1.0)
{
    std::vector<cv::Point2d> moved;
    table.distortPoints(probes, moved);
    double sum = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const cv::Point2d e = (moved[i] - probes[i]) - scale * field(probes[i]);
        sum += e.dot(e);
    }
    return std::sqrt(sum / static_cast<double>(probes.size()));
}

} // namespace

TEST(TableBasedDistortionCorrection, FitRecoversASmoothResidualField)
{
    const TableBasedDistortionCorrection table =
        TableBasedDistortionCorrection::matrixBasedFit(samplesOf(randomPixels(6000, 1)), kGrid);
    EXPECT_EQ(table.getMeshGridParams(), kGrid);
    ASSERT_EQ(table.rows(), 13); // 1023 / (1279 / 14) = 11.2 spacings, rounded up, plus the first row
    EXPECT_EQ(table.getInterpolationValues().size(), 15u * 13u);
    // Scored at fresh points, not at the samples.
    const double rms = fitErrorRms(table, randomPixels(3000, 2));
    std::printf("table fit error: RMS %.4f px\n", rms);
    EXPECT_LT(rms, 0.01);
    const std::vector<std::vector<cv::Point2f>> rows = table.getDistortionCorrection();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].size(), 15u);
    // The node at the image's origin holds the field there.
    EXPECT_NEAR(rows[0][0].x, field({0, 0}).x, 0.01);
    EXPECT_NEAR(rows[0][0].y, field({0, 0}).y, 0.01);
}

TEST(TableBasedDistortionCorrection, SparseSamplesLeaveNoHoles)
{
    // Samples only in the left half: the nodes of the right half follow
    // smoothly, nothing explodes and the sampled half is still recovered.
    std::vector<cv::Point2d> left;
    for (const cv::Point2d& p : randomPixels(3000, 3))
        if (p.x < 600)
            left.push_back(p);
    const TableBasedDistortionCorrection table =
        TableBasedDistortionCorrection::matrixBasedFit(samplesOf(left), kGrid);
    std::vector<cv::Point2d> probesLeft;
    for (const cv::Point2d& p : randomPixels(2000, 4, 20.0))
        if (p.x < 560)
            probesLeft.push_back(p);
    EXPECT_LT(fitErrorRms(table, probesLeft), 0.01);
    for (const auto& v : table.getInterpolationValues()) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        EXPECT_LT(std::hypot(v.x, v.y), 1.0);
    }
}

TEST(TableBasedDistortionCorrection, ExcludedAndNonFinitePairsAreLeftOut)
{
    auto pairs = samplesOf(randomPixels(3000, 5));
    const TableBasedDistortionCorrection clean = TableBasedDistortionCorrection::matrixBasedFit(pairs, kGrid);
    pairs.emplace_back(cv::Point2f(640, 512), cv::Point2f(50, -50)); // a wild outlier
    pairs.emplace_back(cv::Point2f(NAN, 512), cv::Point2f(1, 1));
    pairs.emplace_back(cv::Point2f(100, 100), cv::Point2f(INFINITY, 1));
    const std::set<std::size_t> excluded{pairs.size() - 3};
    const TableBasedDistortionCorrection fitted =
        TableBasedDistortionCorrection::matrixBasedFit(pairs, kGrid, 1.0, &excluded);
    ASSERT_EQ(fitted.getInterpolationValues().size(), clean.getInterpolationValues().size());
    for (std::size_t i = 0; i < clean.getInterpolationValues().size(); ++i) {
        EXPECT_NEAR(fitted.getInterpolationValues()[i].x, clean.getInterpolationValues()[i].x, 1e-9);
        EXPECT_NEAR(fitted.getInterpolationValues()[i].y, clean.getInterpolationValues()[i].y, 1e-9);
    }
    // Without the exclusion the outlier pulls the table.
    const TableBasedDistortionCorrection pulled = TableBasedDistortionCorrection::matrixBasedFit(pairs, kGrid);
    EXPECT_GT(cv::norm(pulled.correctionAt({640, 512}) - clean.correctionAt({640, 512})), 0.01);
}

TEST(TableBasedDistortionCorrection, ApplyingAndRemovingRoundTrip)
{
    // The gentle field and one ten times stronger (3 px, slope up to 0.013).
    for (double scale : {1.0, 10.0}) {
        const TableBasedDistortionCorrection table =
            TableBasedDistortionCorrection::matrixBasedFit(samplesOf(randomPixels(4000, 6), scale), kGrid);
        const std::vector<cv::Point2d> points = randomPixels(2000, 7);
        std::vector<cv::Point2d> distorted, back, undistorted, again;
        table.distortPoints(points, distorted);
        table.undistortPoints(distorted, back);
        table.undistortPoints(points, undistorted);
        table.distortPoints(undistorted, again);
        double worst = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            worst = std::max({worst, cv::norm(back[i] - points[i]), cv::norm(again[i] - points[i])});
        std::printf("round trip, field x%.0f: worst %.2g px\n", scale, worst);
        EXPECT_LT(worst, 1e-4) << "scale " << scale;
        // The float forms agree with the double ones to float precision.
        std::vector<cv::Point2f> in(points.begin(), points.begin() + 10), out;
        table.distortPoints(in, out);
        for (std::size_t i = 0; i < in.size(); ++i)
            EXPECT_NEAR(cv::norm(cv::Point2d(out[i]) - distorted[i]), 0.0, 1e-3);
    }
}

TEST(TableBasedDistortionCorrection, NeutralTablesAndSums)
{
    const TableBasedDistortionCorrection neutral(kGrid, {});
    EXPECT_TRUE(neutral.isNeutral());
    EXPECT_TRUE(neutral.getDistortionCorrection().empty());
    std::vector<cv::Point2d> points = randomPixels(5, 8), out;
    neutral.distortPoints(points, out);
    EXPECT_EQ(out, points);
    neutral.undistortPoints(points, out);
    EXPECT_EQ(out, points);

    const auto a = TableBasedDistortionCorrection::matrixBasedFit(samplesOf(randomPixels(3000, 9)), kGrid);
    const auto b = TableBasedDistortionCorrection::matrixBasedFit(samplesOf(randomPixels(3000, 10), -0.5), kGrid);
    // A neutral start takes the tables' values and grid unchanged.
    const TableBasedDistortionCorrection sum = neutral + a;
    EXPECT_EQ(sum.getMeshGridParams(), kGrid);
    EXPECT_EQ(sum.getInterpolationValues(), a.getInterpolationValues());
    EXPECT_EQ((a + neutral).getInterpolationValues(), a.getInterpolationValues());
    // Two tables move a point by the sum of their moves.
    const TableBasedDistortionCorrection ab = a + b;
    for (const cv::Point2d& p : randomPixels(50, 11))
        EXPECT_LT(cv::norm(ab.correctionAt(p) - (a.correctionAt(p) + b.correctionAt(p))), 1e-12);
    // On another grid the right side is taken at the left one's nodes: at
    // the nodes the sum is exact.
    const auto coarse = TableBasedDistortionCorrection::matrixBasedFit(samplesOf(randomPixels(3000, 12)),
                                                                       Grid{1280, 1024, 6});
    const TableBasedDistortionCorrection mixed = a + coarse;
    EXPECT_EQ(mixed.getMeshGridParams(), kGrid);
    const double s = 1279.0 / 14.0;
    for (int j = 0; j < 12; j += 3)
        for (int i = 0; i < 15; i += 4) {
            const cv::Point2d node(i * s, j * s);
            EXPECT_LT(cv::norm(mixed.correctionAt(node) - (a.correctionAt(node) + coarse.correctionAt(node))), 1e-9);
        }
}

TEST(TableBasedDistortionCorrection, BadGridsAreRefused)
{
    const std::vector<TableBasedDistortionCorrection::Value> one(1);
    EXPECT_THROW(TableBasedDistortionCorrection(Grid{1280, 1024, 1}, one), std::invalid_argument);
    EXPECT_THROW(TableBasedDistortionCorrection(Grid{0, 1024, 15}, one), std::invalid_argument);
    EXPECT_THROW(TableBasedDistortionCorrection(kGrid, one), std::invalid_argument); // 1 of 180 values
    EXPECT_NO_THROW(TableBasedDistortionCorrection(Grid{0, 0, 0}, {}));
    EXPECT_THROW(TableBasedDistortionCorrection::matrixBasedFit({}, Grid{1280, 1024, 1}), std::invalid_argument);
    EXPECT_TRUE(TableBasedDistortionCorrection::matrixBasedFit({}, kGrid).isNeutral());
}

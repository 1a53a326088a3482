#include "src/Edges/OptFlow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace OptFlow = Kyr::Edges::OptFlow;
using OptFlow::Pyramid;

namespace {

const cv::Size kWin(21, 21);

// Smooth random texture: blurred noise, contrast stretched.
cv::Mat texture(cv::Size size, int seed, double blur = 2.0)
{
    cv::Mat noise(size, CV_32F);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur);
    cv::Mat out;
    cv::normalize(noise, out, 20, 235, cv::NORM_MINMAX, CV_8U);
    return out;
}

// `img` moved by (dx, dy): content at p appears at p + (dx, dy).
cv::Mat shifted(const cv::Mat& img, double dx, double dy)
{
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat out;
    cv::warpAffine(img, out, m, img.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    return out;
}

Pyramid pyramidOf(const cv::Mat& img, int levels = 3, cv::Size win = kWin)
{
    Pyramid p;
    cv::buildOpticalFlowPyramid(img, p, win, levels, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
    return p;
}

std::vector<cv::Point2f> grid(cv::Rect area, int step)
{
    std::vector<cv::Point2f> pts;
    for (int y = area.y; y < area.y + area.height; y += step)
        for (int x = area.x; x < area.x + area.width; x += step) pts.emplace_back(static_cast<float>(x), static_cast<float>(y));
    return pts;
}

double maxError(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                const std::vector<unsigned char>& status, cv::Point2f shift)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < from.size(); ++i)
        if (status[i]) worst = std::max(worst, cv::norm(to[i] - (from[i] + shift)));
    return worst;
}

// A vertical step edge at x = 40 (dark left, bright right).
cv::Mat stepEdge(cv::Size size = {80, 60}, int x = 40)
{
    cv::Mat img(size, CV_8UC1, cv::Scalar(60));
    img.colRange(x, size.width).setTo(200);
    return img;
}

} // namespace

// Random blocks of black and white: much stronger texture than a camera's.
cv::Mat blocks(cv::Size size, int seed)
{
    cv::Mat small(size.height / 4, size.width / 4, CV_8UC1);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(small, cv::RNG::UNIFORM, 0, 2);
    cv::Mat big;
    cv::resize(small * 255, big, size, 0, 0, cv::INTER_NEAREST);
    cv::GaussianBlur(big, big, cv::Size(0, 0), 0.8);
    return big;
}

TEST(OptFlow, ForwardBackwardFollowsAShiftOnWeakAndStrongTexture)
{
    for (const bool strong : {false, true}) {
        SCOPED_TRACE(strong);
        const cv::Mat a = strong ? blocks({160, 120}, 1) : texture({160, 120}, 1, 1.5);
        const cv::Mat b = shifted(a, 2.3, -1.6);
        const Pyramid pa = pyramidOf(a), pb = pyramidOf(b);
        const std::vector<cv::Point2f> prev = grid({20, 20, 120, 80}, 10);
        std::vector<cv::Point2f> next = prev;
        std::vector<unsigned char> status;
        OptFlow::trackFwdBwd(pa, pb, prev, next, status, kWin, 3, 0.3);
        EXPECT_EQ(std::count(status.begin(), status.end(), 1), static_cast<long>(prev.size()));
        EXPECT_LT(maxError(prev, next, status, {2.3f, -1.6f}), 0.1);
        if (!strong) continue;
        // Most of the blocks' minimum eigenvalues lie above 1, which does not lose them.
        std::vector<cv::Point2f> probe = prev;
        std::vector<unsigned char> st;
        std::vector<float> eig;
        cv::calcOpticalFlowPyrLK(pa, pb, prev, probe, st, eig, kWin, 3,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.001),
                                 cv::OPTFLOW_USE_INITIAL_FLOW | cv::OPTFLOW_LK_GET_MIN_EIGENVALS, 1e-4);
        std::nth_element(eig.begin(), eig.begin() + eig.size() / 4, eig.end());
        EXPECT_GT(eig[eig.size() / 4], 1.0f);
    }
}

TEST(OptFlow, ForwardBackwardLosesPointsOutsideOnFlatGroundAndBeyondTheRoundTrip)
{
    cv::Mat a = texture({160, 120}, 2, 1.5);
    a(cv::Rect(100, 20, 40, 40)).setTo(128); // no structure at all
    const cv::Mat b = shifted(a, 6.0, 0.0);
    const std::vector<cv::Point2f> prev = {{60, 80}, {157, 90}, {120, 40}};
    std::vector<cv::Point2f> next = {{66, 80}, {163, 90}, {126, 40}};
    std::vector<unsigned char> status;
    OptFlow::trackFwdBwd(pyramidOf(a), pyramidOf(b), prev, next, status, kWin, 3, 0.3);
    EXPECT_EQ(status, (std::vector<unsigned char>{1, 0, 0}));
    // Half the contrast in the next image: the library follows the points, but
    // their round trip goes wrong by more than a tenth of a pixel.
    cv::Mat dim;
    a.convertTo(dim, CV_8U, 0.5, 64);
    const std::vector<cv::Point2f> some = grid({20, 20, 60, 80}, 20);
    next = some;
    OptFlow::trackFwdBwd(pyramidOf(a), pyramidOf(dim), some, next, status, kWin, 3, 0.1);
    std::vector<cv::Point2f> loose = some;
    std::vector<unsigned char> looseStatus;
    OptFlow::trackFwdBwd(pyramidOf(a), pyramidOf(dim), some, loose, looseStatus, kWin, 3, 5.0);
    EXPECT_LT(std::count(status.begin(), status.end(), 1), std::count(looseStatus.begin(), looseStatus.end(), 1));
}

TEST(OptFlow, RoundTripOnLinesAlongAndAcross)
{
    const cv::Vec2f u(0.6f, 0.8f), n(-0.8f, 0.6f);
    const cv::Point2f p(50, 50);
    struct Case {
        float along, across;
        bool kept;
    };
    for (const Case c : {Case{10, 0.5f, true}, Case{-19.9f, -0.9f, true}, Case{10, 1.5f, false}, Case{25, 0, false},
                         Case{0, -1.2f, false}, Case{0, 0, true}}) {
        const cv::Point2f back = p + c.along * cv::Point2f(u[0], u[1]) + c.across * cv::Point2f(n[0], n[1]);
        EXPECT_EQ(OptFlow::roundTripOnLine(p, back, u), c.kept) << c.along << " " << c.across;
    }
}

TEST(OptFlow, ForwardBackwardOnLinesFollowsAShift)
{
    const cv::Mat a = texture({160, 120}, 3, 1.5);
    const cv::Mat b = shifted(a, -1.4, 2.2);
    const std::vector<cv::Point2f> prev = grid({25, 25, 110, 70}, 15);
    std::vector<cv::Point2f> next = prev;
    const std::vector<cv::Vec2f> dirs(prev.size(), cv::Vec2f(1, 0));
    std::vector<unsigned char> status;
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    OptFlow::trackFwdBwdOnLines(pyramidOf(a), pyramidOf(b), prev, next, dirs, status, kWin, 3, crit, 1e-4);
    EXPECT_EQ(std::count(status.begin(), status.end(), 1), static_cast<long>(prev.size()));
    EXPECT_LT(maxError(prev, next, status, {-1.4f, 2.2f}), 0.1);
}

// The points go through the library's tracker in runs; each kept point
// lands exactly where one forward call on the whole list puts it, also with
// starting guesses away from the points, and the points carried above the
// image are lost.
TEST(OptFlow, ForwardBackwardOnLinesMovesEachPointAsOneLibraryCall)
{
    const cv::Mat a = texture({200, 160}, 5, 1.5);
    const Pyramid pa = pyramidOf(a), pb = pyramidOf(shifted(a, 1.7, -0.9));
    std::vector<cv::Point2f> prev = grid({15, 15, 170, 130}, 6); // not a whole number of runs
    const std::size_t inside = prev.size();
    for (const cv::Point2f& p : grid({40, 0, 120, 1}, 20)) prev.emplace_back(p.x, 0.4f); // to y = -0.5
    std::vector<cv::Point2f> guesses;
    for (std::size_t i = 0; i < prev.size(); ++i) guesses.push_back(prev[i] + cv::Point2f(i % 3 * 0.5f, 0.25f));
    const std::vector<cv::Vec2f> dirs(prev.size(), cv::Vec2f(0.6f, 0.8f));
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    std::vector<cv::Point2f> next = guesses, whole = guesses;
    std::vector<unsigned char> status, wholeStatus;
    std::vector<float> eig;
    OptFlow::trackFwdBwdOnLines(pa, pb, prev, next, dirs, status, kWin, 3, crit, 1e-4);
    cv::calcOpticalFlowPyrLK(pa, pb, prev, whole, wholeStatus, eig, kWin, 3, crit,
                             cv::OPTFLOW_USE_INITIAL_FLOW | cv::OPTFLOW_LK_GET_MIN_EIGENVALS, 1e-4);
    ASSERT_EQ(status.size(), prev.size());
    EXPECT_GT(std::count(status.begin(), status.end(), 1), static_cast<long>(inside * 9 / 10));
    for (std::size_t i = inside; i < prev.size(); ++i) EXPECT_EQ(status[i], 0) << i;
    for (std::size_t i = 0; i < prev.size(); ++i) {
        if (!status[i]) continue;
        ASSERT_EQ(wholeStatus[i], 1) << i;
        EXPECT_EQ(next[i].x, whole[i].x) << i;
        EXPECT_EQ(next[i].y, whole[i].y) << i;
    }
}

// Input the trackers cannot use loses every point instead of throwing.
TEST(OptFlow, UnusableInputLosesEveryPoint)
{
    const cv::Mat a = texture({120, 90}, 4);
    const Pyramid pa = pyramidOf(a), narrow = pyramidOf(a, 3, cv::Size(9, 9));
    const std::vector<cv::Point2f> prev = grid({30, 30, 60, 30}, 15);
    const std::vector<cv::Vec2f> dirs(prev.size(), cv::Vec2f(1, 0));
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    const auto allLost = [](const std::vector<unsigned char>& s) { return std::count(s.begin(), s.end(), 0) == static_cast<long>(s.size()); };
    std::vector<unsigned char> status;
    // A window wider than the pyramid's border.
    std::vector<cv::Point2f> next = prev;
    OptFlow::trackFwdBwd(narrow, narrow, prev, next, status, kWin, 3, 1.0);
    EXPECT_TRUE(allLost(status));
    EXPECT_EQ(status.size(), prev.size());
    next = prev;
    OptFlow::trackFwdBwdOnLines(pa, narrow, prev, next, dirs, status, kWin, 3, crit, 1e-4);
    EXPECT_TRUE(allLost(status));
    // Lists of different lengths.
    next.pop_back();
    OptFlow::trackFwdBwd(pa, pa, prev, next, status, kWin, 3, 1.0);
    EXPECT_TRUE(allLost(status));
    EXPECT_EQ(next.size(), prev.size());
    next = prev;
    OptFlow::trackFwdBwdOnLines(pa, pa, prev, next, {dirs.begin(), dirs.end() - 1}, status, kWin, 3, crit, 1e-4);
    EXPECT_TRUE(allLost(status));
    // A pyramid without derivatives where they are needed; a top level above the pyramid.
    Pyramid plain;
    cv::buildOpticalFlowPyramid(a, plain, kWin, 3, false);
    next = prev;
    OptFlow::trackEpipolar(plain, pa, prev, next, Eigen::Matrix3d::Identity(), 1.0, status, nullptr, kWin, 0, crit,
                           0, 1e-4);
    EXPECT_TRUE(allLost(status));
    next = prev;
    status.assign(prev.size(), 1);
    OptFlow::maximizeSimilarityAndGradient(pa, pa, {}, prev, next, status, kWin, {3, 3}, 5, 1000.0, crit);
    EXPECT_TRUE(allLost(status));
}

namespace {

// Epipolar lines of a camera moving sideways: horizontal lines y' = y.
Eigen::Matrix3d sidewaysF()
{
    Eigen::Matrix3d F;
    F << 0, 0, 0, 0, 0, -1, 0, 1, 0;
    return F;
}

} // namespace

TEST(OptFlow, EpipolarTrackingWeighsAlongAndAcross)
{
    const cv::Mat a = texture({160, 120}, 5, 1.5);
    const Pyramid pa = pyramidOf(a);
    const std::vector<cv::Point2f> prev = grid({40, 35, 80, 50}, 20);
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    struct Case {
        double weight;
        cv::Point2f shift;   // of the next image
        cv::Point2f expect;  // where the points go
    };
    const Case cases[] = {
        {1.0, {2.5f, 0.0f}, {2.5f, 0.0f}},          // along the line only
        {OptFlow::PLAIN_1D, {2.5f, 0.0f}, {2.5f, 0.0f}},
        {0.0, {0.0f, 1.5f}, {0.0f, 1.5f}},          // across only
        {0.5, {1.5f, 1.0f}, {1.5f, 1.0f}},          // both, half steps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        const Pyramid pb = pyramidOf(shifted(a, c.shift.x, c.shift.y));
        std::vector<cv::Point2f> next = prev;
        std::vector<unsigned char> status;
        std::vector<float> errors;
        OptFlow::trackEpipolar(pa, pb, prev, next, sidewaysF(), c.weight, status, &errors, kWin, 2, crit, 0, 1e-4);
        EXPECT_EQ(std::count(status.begin(), status.end(), 1), static_cast<long>(prev.size()));
        EXPECT_LT(maxError(prev, next, status, c.expect), 0.1);
        EXPECT_LT(*std::max_element(errors.begin(), errors.end()), 3.0f); // mean residual in grey levels
    }
    // A shift with an across part: weight 1 and the one-dimensional mode keep
    // the points on their lines; weight 0 does not move them along.
    const Pyramid pb = pyramidOf(shifted(a, 2.0, 1.0));
    for (const double weight : {1.0, OptFlow::PLAIN_1D, 0.0}) {
        std::vector<cv::Point2f> next = prev;
        std::vector<unsigned char> status;
        OptFlow::trackEpipolar(pa, pb, prev, next, sidewaysF(), weight, status, nullptr, kWin, 2, crit, 0, 1e-4);
        for (std::size_t i = 0; i < prev.size(); ++i) {
            if (!status[i]) continue;
            if (weight == 0.0)
                EXPECT_EQ(next[i].x, prev[i].x) << weight;
            else
                EXPECT_EQ(next[i].y, prev[i].y) << weight;
        }
    }
}

TEST(OptFlow, EpipolarStartOnTheLineAndEigenvalueErrors)
{
    const cv::Mat a = texture({160, 120}, 6, 1.5);
    const Pyramid pa = pyramidOf(a), pb = pyramidOf(shifted(a, 3.0, 0.0));
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    const std::vector<cv::Point2f> prev = {{60, 50}, {100, 70}};
    std::vector<cv::Point2f> next = {{62, 54}, {101, 66}}; // off their lines
    std::vector<unsigned char> status;
    std::vector<float> errors;
    OptFlow::trackEpipolar(pa, pb, prev, next, sidewaysF(), 1.0, status, &errors, kWin, 1, crit, 3, 1e-4);
    EXPECT_EQ(status, (std::vector<unsigned char>{1, 1}));
    EXPECT_LT(maxError(prev, next, status, {3.0f, 0.0f}), 0.1);
    EXPECT_GT(errors[0], 1e-4f); // minimum eigenvalues
    EXPECT_GT(errors[1], 1e-4f);

    // A degenerate epipolar line loses its point.
    Eigen::Matrix3d F = Eigen::Matrix3d::Zero();
    F(2, 2) = 1.0;
    next = prev;
    OptFlow::trackEpipolar(pa, pb, prev, next, F, 1.0, status, nullptr, kWin, 1, crit, 1, 1e-4);
    EXPECT_EQ(status, (std::vector<unsigned char>{0, 0}));
}

TEST(OptFlow, EpipolarForwardBackwardOnLines)
{
    const cv::Mat a = texture({160, 120}, 7, 1.5);
    const Pyramid pa = pyramidOf(a), pb = pyramidOf(shifted(a, 2.0, 0.0));
    const std::vector<cv::Point2f> prev = {{50, 40}, {80, 60}, {110, 80}, {159, 60}};
    std::vector<cv::Point2f> next = prev;
    const std::vector<cv::Vec2f> dirs(prev.size(), cv::Vec2f(0, 1));
    std::vector<unsigned char> status;
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    OptFlow::trackFwdBwdEpipolarOnLines(pa, pb, prev, next, dirs, sidewaysF(), 1.0, status, kWin, 2, crit, 1e-4);
    EXPECT_EQ(status, (std::vector<unsigned char>{1, 1, 1, 0})); // the last one leaves the image
    EXPECT_LT(maxError(prev, next, status, {2.0f, 0.0f}), 0.1);
}

TEST(OptFlow, GradientMagnitudePyramidOfFlatAndStepImages)
{
    const cv::Mat flat(160, 200, CV_8UC1, cv::Scalar(90));
    Pyramid out;
    OptFlow::buildGradientMagnitudePyramid(pyramidOf(flat, 2), out, {3, 3}, 2);
    ASSERT_EQ(out.size(), 6u);
    for (int level = 0; level <= 2; ++level) {
        const cv::Mat& inv = out[2 * level];
        const cv::Mat& grad = out[2 * level + 1];
        EXPECT_EQ(inv.type(), CV_32FC1);
        EXPECT_EQ(grad.type(), CV_32FC2);
        EXPECT_EQ(inv.size(), cv::Size(200 >> level, 160 >> level));
        EXPECT_EQ(cv::norm(inv, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(grad, cv::NORM_INF), 0.0);
        cv::Mat whole = inv;
        whole.adjustROI(3, 3, 3, 3);
        EXPECT_EQ(whole.size(), inv.size() + cv::Size(6, 6)); // the border lies around the level
        EXPECT_EQ(whole.at<float>(0, 0), 1.0f);                // filled with the level's maximum
    }

    // A step: the inverted magnitude is smallest on the edge and its gradient
    // points away from the edge on either side.
    OptFlow::buildGradientMagnitudePyramid(pyramidOf(stepEdge(), 0), out, {3, 3}, 0);
    ASSERT_EQ(out.size(), 2u);
    const cv::Mat& inv = out[0];
    EXPECT_EQ(std::min(inv.at<float>(30, 39), inv.at<float>(30, 40)), 0.0f);
    EXPECT_NEAR(inv.at<float>(30, 10), inv.at<float>(30, 70), 1e-4);
    EXPECT_EQ(inv.at<float>(30, 10), inv.at<float>(30, 38));
    EXPECT_GT(inv.at<float>(30, 38), inv.at<float>(30, 39));
    EXPECT_LT(out[1].at<cv::Vec2f>(30, 39)[0], 0.0f); // falling towards the edge from the left
    EXPECT_GT(out[1].at<cv::Vec2f>(30, 40)[0], 0.0f); // rising away from it on the right
    // Colour levels are made grey first.
    cv::Mat colour;
    cv::cvtColor(stepEdge(), colour, cv::COLOR_GRAY2BGR);
    Pyramid fromColour;
    OptFlow::buildGradientMagnitudePyramid({colour}, fromColour, {3, 3}, 0);
    EXPECT_EQ(cv::norm(fromColour[0], inv, cv::NORM_INF), 0.0);
}

TEST(OptFlow, SimilarityAndGradientMovesOntoTheEdge)
{
    const cv::Mat img = stepEdge();
    const Pyramid pyr = pyramidOf(img, 0);
    Pyramid grad;
    OptFlow::buildGradientMagnitudePyramid(pyr, grad, {3, 3}, 0);
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.0001);
    // Previous points on the edge; next guesses one pixel beside it, exactly on
    // it, and not tracked.
    const std::vector<cv::Point2f> prev = {{39.5f, 30}, {39.5f, 20}, {39.5f, 40}, {39.5f, 25}};
    std::vector<cv::Point2f> next = {{40.5f, 30}, {38.5f, 20}, {39.5f, 40}, {45.0f, 25}};
    std::vector<unsigned char> status = {1, 1, 1, 0};
    OptFlow::maximizeSimilarityAndGradient(pyr, pyr, grad, prev, next, status, kWin, {3, 3}, 0, 1000.0, crit);
    EXPECT_EQ(status, (std::vector<unsigned char>{1, 1, 1, 0}));
    EXPECT_NEAR(next[0].x, 39.5f, 0.25f);
    EXPECT_NEAR(next[1].x, 39.5f, 0.25f);
    EXPECT_NEAR(next[2].x, 39.5f, 0.05f);
    EXPECT_EQ(next[3], cv::Point2f(45.0f, 25)); // lost points are left
    for (const cv::Point2f& p : next) EXPECT_EQ(p.y, std::round(p.y)); // nothing moves along the edge

    // A gradient window beyond the gradient pyramid's border loses the point:
    // beyond the level by more than the window, or beyond a thinner buffer.
    Pyramid noBorder;
    OptFlow::buildGradientMagnitudePyramid(pyr, noBorder, {0, 0}, 0);
    std::vector<cv::Point2f> edgeNext = {{0.5f, 30}};
    status = {1};
    OptFlow::maximizeSimilarityAndGradient(pyr, pyr, noBorder, {{0.5f, 30}}, edgeNext, status, kWin, {3, 3}, 0,
                                           1000.0, crit);
    EXPECT_EQ(status, (std::vector<unsigned char>{0}));
    std::vector<cv::Point2f> farNext = {{-4.5f, 30}};
    status = {1};
    OptFlow::maximizeSimilarityAndGradient(pyr, pyr, grad, {{0.5f, 30}}, farNext, status, kWin, {3, 3}, 0, 1000.0,
                                           crit);
    EXPECT_EQ(status, (std::vector<unsigned char>{0}));
}

// Down a pyramid the refinement follows an edge that moved by three pixels.
TEST(OptFlow, SimilarityAndGradientFollowsAMovedEdgeDownTheLevels)
{
    const cv::Mat a = stepEdge({160, 120}, 80), b = stepEdge({160, 120}, 83);
    const Pyramid pa = pyramidOf(a, 2), pb = pyramidOf(b, 2);
    ASSERT_EQ(pa.size(), 6u);
    Pyramid grad;
    OptFlow::buildGradientMagnitudePyramid(pb, grad, {3, 3}, 2);
    const std::vector<cv::Point2f> prev = {{79.5f, 40}, {79.5f, 60}, {79.5f, 80}};
    std::vector<cv::Point2f> next = prev;
    std::vector<unsigned char> status(prev.size(), 1);
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.0001);
    OptFlow::maximizeSimilarityAndGradient(pa, pb, grad, prev, next, status, kWin, {3, 3}, 2, 1000.0, crit);
    EXPECT_EQ(status, (std::vector<unsigned char>{1, 1, 1}));
    for (std::size_t i = 0; i < prev.size(); ++i) {
        EXPECT_NEAR(next[i].x, 82.5f, 0.5f);
        EXPECT_EQ(next[i].y, prev[i].y);
    }
}

TEST(OptFlow, DenseFlowMovesPointsBilinearly)
{
    cv::Mat flow(20, 30, CV_32FC2);
    for (int y = 0; y < flow.rows; ++y)
        for (int x = 0; x < flow.cols; ++x) flow.at<cv::Vec2f>(y, x) = cv::Vec2f(0.5f * x, -1.0f);
    const std::vector<cv::Point2f> pts = {{3.25f, 4.0f}, {0.0f, 0.0f}, {29.0f, 5.0f}, {5.0f, 19.0f}, {-0.5f, 3.0f}};
    std::vector<cv::Point2f> next = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    std::vector<unsigned char> status;
    OptFlow::trackFromDenseFlow(flow, pts, next, status);
    EXPECT_EQ(status, (std::vector<unsigned char>{1, 1, 0, 0, 0})); // last column and row, outside
    EXPECT_NEAR(next[0].x, 3.25f + 1.625f, 1e-5);
    EXPECT_NEAR(next[0].y, 3.0f, 1e-5);
    EXPECT_EQ(next[2], cv::Point2f(-1, -1)); // a lost point is left as it was

    const cv::Mat zero(20, 30, CV_32FC2, cv::Scalar::all(0));
    std::vector<cv::Point2f> same;
    OptFlow::trackFromDenseFlow(zero, {pts[0], pts[1]}, same, status);
    EXPECT_EQ(same, (std::vector<cv::Point2f>{pts[0], pts[1]}));
}

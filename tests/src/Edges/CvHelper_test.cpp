/*
 * Checks line geometry, clipping, fitting, drawing, window correlation and gradient sampling
 * against results that can be worked out by hand. Lines are triples (a, b, c) with a*x + b*y + c =
 * 0. Several helpers change their arguments in place or write to output parameters, so some tests
 * look at those values after a refusal too. Random textures come from fixed seeds, which keeps
 * each run repeatable.
 */
#include "src/Edges/CvHelper.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

using Kyr::Edges::CvHelper;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The upper bound of a uniform fill is exclusive, so 256 gives the byte range 0 to 255.
cv::Mat texture(int rows, int cols, int type, int seed)
{
    cv::Mat img(rows, cols, type);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    return img;
}

} // namespace

TEST(CvHelper, AngleBetweenLinesIgnoresOrientationAndScale)
{
    struct Case {
        cv::Vec3d a, b;
        double angle;
    };
    // The offset c and the scale of a triple must not matter. In the fifth row the normals point
    // at 0.3 and, because of the factor -2, opposite to 2.9; as undirected lines they differ by
    // 2.6, which exceeds pi / 2, so the expected angle is pi - 2.6, about 0.54.
    const Case cases[] = {
        {{1, 0, -5}, {1, 0, -5}, 0.0},
        {{1, 0, -5}, {-1, 0, 5}, 0.0},          // all signs flipped
        {{1, 0, 0}, {0, 1, 0}, kPi / 2},        // perpendicular
        {{1, 0, 0}, {0, -3, 7}, kPi / 2},
        {{std::cos(0.3), std::sin(0.3), 0}, {-2 * std::cos(2.9), -2 * std::sin(2.9), 1}, kPi - 2.6},
        {{1, 1, 0}, {1, -1, 0}, kPi / 2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CvHelper::absLineAngle(c.a, c.b), c.angle, 1e-12) << c.a << c.b;
        EXPECT_NEAR(CvHelper::absLineAngle(c.b, c.a), c.angle, 1e-12);
    }
}

TEST(CvHelper, NormalFormFromDirectionAndPoint)
{
    const cv::Vec4f dirPos(0.6f, 0.8f, 2.f, 3.f);
    const cv::Vec3d l = CvHelper::lineDirPosToHessianNF(dirPos);
    EXPECT_NEAR(l[0] * l[0] + l[1] * l[1], 1.0, 1e-6);
    for (const double t : {-4.0, 0.0, 2.5}) // points of the line satisfy it
        EXPECT_NEAR(l[0] * (2 + 0.6 * t) + l[1] * (3 + 0.8 * t) + l[2], 0.0, 1e-6);
    // The normal is the direction turned by 90 degrees, (-0.8, 0.6), with offset -0.2: -0.8 * 2 +
    // 0.6 * 4 - 0.2 = 0.6. The opposite normal would describe the same line but give -0.6, so this
    // check fixes the sign.
    EXPECT_NEAR(l[0] * 2.0 + l[1] * 4.0 + l[2], 0.6, 1e-6); // signed distance of a point beside it

    cv::Vec3d scaled(3.0, 4.0, 10.0);
    CvHelper::normalizeLine(scaled);
    EXPECT_NEAR(scaled[0], 0.6, 1e-15);
    EXPECT_NEAR(scaled[1], 0.8, 1e-15);
    EXPECT_NEAR(scaled[2], 2.0, 1e-15);
}

TEST(CvHelper, ClippingToARectangle)
{
    const cv::Rect2d r(10, 20, 100, 50); // x 10..110, y 20..70
    struct Case {
        cv::Point2d p1, p2;
        bool visible;
        cv::Point2d c1, c2;
    };
    // The borders belong to the rectangle, and a rejected segment keeps its end points. The
    // diagonal has slope 0.5: at x = 10 it is at y = 20 + 5 = 25, and it reaches y = 70 at x =
    // 100, before the right border.
    const Case cases[] = {
        {{20, 30}, {100, 60}, true, {20, 30}, {100, 60}},      // inside: unchanged
        {{110, 30}, {50, 70}, true, {110, 30}, {50, 70}},      // on the right and bottom borders: inside
        {{0, 30}, {5, 60}, false, {0, 30}, {5, 60}},           // both left
        {{0, 40}, {120, 40}, true, {10, 40}, {110, 40}},       // horizontal through
        {{60, 0}, {60, 100}, true, {60, 20}, {60, 70}},        // vertical through
        {{0, 20}, {120, 80}, true, {10, 25}, {100, 70}},       // diagonal: enters at x 10, leaves at y 70
        {{0, 75}, {5, 90}, false, {0, 75}, {5, 90}},           // below and left
    };
    for (const Case& c : cases) {
        cv::Point2d a = c.p1, b = c.p2;
        EXPECT_EQ(CvHelper::clipLineDouble(r, a, b), c.visible) << c.p1 << c.p2;
        EXPECT_NEAR(a.x, c.c1.x, 1e-9);
        EXPECT_NEAR(a.y, c.c1.y, 1e-9);
        EXPECT_NEAR(b.x, c.c2.x, 1e-9);
        EXPECT_NEAR(b.y, c.c2.y, 1e-9);
    }
    cv::Point2d a(20, 30), b(30, 40);
    EXPECT_FALSE(CvHelper::clipLineDouble(cv::Rect2d(0, 0, 0, 10), a, b));
    EXPECT_EQ(a, cv::Point2d(20, 30));
}

TEST(CvHelper, LineFitByPointCount)
{
    cv::Vec4f line;
    CvHelper::fitLine2D({{3, 4}, {3, 4}}, line, cv::DIST_L2, 0, 0.01, 0.01);
    EXPECT_EQ(line, cv::Vec4f(0, 0, 3, 4)); // equal points: zero direction at the point
    CvHelper::fitLine2D({{1, 1}, {4, 5}}, line, cv::DIST_L2, 0, 0.01, 0.01);
    // The result is (dx, dy, x, y). For two points, (3, 4) / 5 gives the direction, and the first
    // point is the one stored.
    EXPECT_NEAR(line[0], 0.6, 1e-6);
    EXPECT_NEAR(line[1], 0.8, 1e-6);
    EXPECT_EQ(line[2], 1.f);
    // Three and more points go to the library's fit; the line runs through them.
    for (const std::vector<cv::Point2f>& pts : {std::vector<cv::Point2f>{{0, 1}, {2, 2}, {4, 3}},
                                                std::vector<cv::Point2f>{{0, 1}, {2, 2}, {4, 3}, {6, 4}, {8, 5}}}) {
        CvHelper::fitLine2D(pts, line, cv::DIST_L2, 0, 0.01, 0.01);
        // Both point sets lie on y = 1 + 0.5 * x. The returned point may be anywhere on that line,
        // so the next check tests the line equation and not a position.
        EXPECT_NEAR(std::abs(line[1] / line[0]), 0.5, 1e-5);
        EXPECT_NEAR(line[3] - 1 - 0.5 * line[2], 0.0, 1e-4);
    }
    // Too few points for any line: a zero direction, no exception.
    CvHelper::fitLine2D({{7, 8}}, line, cv::DIST_L2, 0, 0.01, 0.01);
    EXPECT_EQ(line, cv::Vec4f(0, 0, 7, 8));
    CvHelper::fitLine2D({}, line, cv::DIST_L2, 0, 0.01, 0.01);
    EXPECT_EQ(line, cv::Vec4f(0, 0, 0, 0));
}

TEST(CvHelper, CrossLineAndArrowDrawing)
{
    cv::Mat img(20, 20, CV_8UC1, cv::Scalar(0));
    CvHelper::displayCross(img, {10, 10}, cv::Scalar(255), 3);
    EXPECT_EQ(cv::countNonZero(img), 13); // two strokes of 7 sharing the centre
    EXPECT_EQ(img.at<uchar>(7, 10), 255);
    EXPECT_EQ(img.at<uchar>(10, 13), 255);
    EXPECT_EQ(img.at<uchar>(11, 11), 0);

    cv::Mat sub(20, 20, CV_8UC1, cv::Scalar(0));
    CvHelper::displayCrossSubpix(sub, {10.0, 10.0}, cv::Scalar(255), 3, 1, cv::LINE_8, 4);
    EXPECT_EQ(cv::norm(sub, img, cv::NORM_INF), 0.0); // the same cross at an integer centre

    cv::Mat lines(30, 40, CV_8UC1, cv::Scalar(0));
    CvHelper::displayLine(lines, {0.0, 1.0, -5.0}, cv::Scalar(255), 1, cv::LINE_8); // y = 5
    EXPECT_EQ(cv::countNonZero(lines.row(5)), 40);
    CvHelper::displayLine(lines, {1.0, 0.0, -7.0}, cv::Scalar(255), 1, cv::LINE_8); // x = 7
    EXPECT_EQ(cv::countNonZero(lines.col(7)), 30);
    const int before = cv::countNonZero(lines);
    CvHelper::displayLine(lines, {0.0, 0.0, 1.0}, cv::Scalar(255), 1, cv::LINE_8); // no line at all
    EXPECT_EQ(cv::countNonZero(lines), before);

    cv::Mat arrow(30, 30, CV_8UC1, cv::Scalar(0));
    CvHelper::displayArrow(arrow, {5, 15}, {25, 15}, cv::Scalar(255), 4.0);
    EXPECT_EQ(arrow.at<uchar>(15, 5), 255);
    EXPECT_EQ(arrow.at<uchar>(12, 22), 255); // head strokes 45 degrees back from the tip
    EXPECT_EQ(arrow.at<uchar>(18, 22), 255);
    // The mirrored place at the tail, 3 pixels in from x = 5, stays empty: the head belongs to the
    // second point.
    EXPECT_EQ(arrow.at<uchar>(12, 8), 0);
    cv::Mat dot(10, 10, CV_8UC1, cv::Scalar(0));
    CvHelper::displayArrow(dot, {4, 4}, {4, 4}, cv::Scalar(255), 3.0);
    EXPECT_EQ(cv::countNonZero(dot), 1); // no head on a zero shaft
}

TEST(CvHelper, StippledSegmentsAndGreyCopiesByImageType)
{
    cv::Mat grey(3, 12, CV_8UC1, cv::Scalar(0));
    CvHelper::stippledLineseg(grey, {0, 1}, {11, 1}, cv::Scalar(300.7), 8);
    const std::vector<uchar> row(grey.ptr<uchar>(1), grey.ptr<uchar>(1) + 12);
    // 300 does not fit a byte and wraps to 300 - 256 = 44; it is not saturated to 255.
    const uchar on = static_cast<uchar>(300); // truncated, then to a byte
    EXPECT_EQ(row, (std::vector<uchar>{on, on, 0, 0, on, on, 0, 0, on, on, 0, 0}));

    cv::Mat colour(3, 8, CV_8UC3, cv::Scalar::all(0));
    CvHelper::stippledLineseg(colour, {0, 0}, {7, 0}, cv::Scalar(10, 20, 30), 4);
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 1), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 0, 0));
    for (const int type : {CV_16UC1, CV_8UC4, CV_32FC3}) {
        cv::Mat other(4, 8, type, cv::Scalar::all(0));
        CvHelper::stippledLineseg(other, {0, 0}, {7, 0}, cv::Scalar::all(99), 8);
        // countNonZero takes one channel, so the channels are laid out side by side first. These
        // image types must be left untouched.
        EXPECT_EQ(cv::countNonZero(other.reshape(1)), 0) << type;
    }

    const cv::Mat bgr = texture(6, 6, CV_8UC3, 1);
    const cv::Mat g = CvHelper::desaturate(bgr);
    ASSERT_EQ(g.type(), CV_8UC3);
    std::vector<cv::Mat> ch;
    cv::split(g, ch);
    EXPECT_EQ(cv::norm(ch[0], ch[1], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(ch[0], ch[2], cv::NORM_INF), 0.0);
    EXPECT_EQ(CvHelper::desaturate(texture(6, 6, CV_8UC1, 2)).type(), CV_8UC3);
    EXPECT_TRUE(CvHelper::desaturate(cv::Mat(6, 6, CV_8UC4, cv::Scalar::all(1))).empty());
}

TEST(CvHelper, CrossCorrelationOfWindows)
{
    for (const int type : {CV_8UC1, CV_8UC3}) {
        SCOPED_TRACE(type);
        const cv::Mat a = texture(40, 50, type, 3);
        cv::Mat inverted = cv::Scalar::all(255) - a;
        const cv::Mat flat(40, 50, type, cv::Scalar::all(77));
        // The last argument is the half side: 5 means windows of 11 x 11 pixels around the
        // centres.
        EXPECT_NEAR(CvHelper::normalizedCrossCorr(a, a, 20, 20, 20, 20, 5), 1.0f, 0.01f);
        EXPECT_NEAR(CvHelper::normalizedCrossCorr(a, inverted, 20, 20, 20, 20, 5), -1.0f, 0.01f);
        // A flat window has no variance to divide by; the answer is 0, whichever image is flat,
        // and not NaN.
        EXPECT_EQ(CvHelper::normalizedCrossCorr(a, flat, 20, 20, 20, 20, 5), 0.0f);
        EXPECT_EQ(CvHelper::normalizedCrossCorr(flat, a, cv::Point(20, 20), cv::Point(20, 20), 5), 0.0f);
        // The windows cover x 7..17 and x 30..40 and so share no pixels; random texture then
        // correlates weakly.
        const float unrelated = CvHelper::normalizedCrossCorr(a, a, 12, 12, 35, 28, 5);
        EXPECT_LT(std::abs(unrelated), 0.5f);

        // Inside both images the clipped measure is the plain one.
        EXPECT_EQ(CvHelper::normalizedCrossCorrWithClipping(a, a, 12, 12, 35, 28, 5), unrelated);
        // Partly outside: the common part of the windows, still aligned.
        EXPECT_NEAR(CvHelper::normalizedCrossCorrWithClipping(a, a, 2, 3, 2, 3, 5), 1.0f, 0.01f);
        // The window spans x 43..53 and y 33..43, and the image ends at x 49 and y 39, which
        // leaves 7 x 7 pixels.
        EXPECT_NEAR(CvHelper::normalizedCrossCorrWithClipping(a, a, cv::Point(48, 38), cv::Point(48, 38), 5), 1.0f,
                    0.01f);
        // Nothing of the window left.
        EXPECT_EQ(CvHelper::normalizedCrossCorrWithClipping(a, a, -6, 20, 20, 20, 5), CvHelper::kNoCorrelation);
        EXPECT_EQ(CvHelper::normalizedCrossCorrWithClipping(a, a, 20, 20, 56, 20, 5), CvHelper::kNoCorrelation);
        // The plain measure refuses a window that leaves its image instead of reading beyond it.
        for (const cv::Point c : {cv::Point(4, 20), cv::Point(20, 35), cv::Point(45, 20), cv::Point(-3, -3)})
            EXPECT_EQ(CvHelper::normalizedCrossCorr(a, a, c, cv::Point(20, 20), 5), CvHelper::kNoCorrelation) << c;
        EXPECT_EQ(CvHelper::normalizedCrossCorr(a, a, cv::Point(20, 20), cv::Point(50, 20), 5),
                  CvHelper::kNoCorrelation);
    }
    // The lowest float lies far outside -1..1, so a refusal cannot be mistaken for a real
    // correlation or for the 0 of a flat window.
    EXPECT_EQ(CvHelper::kNoCorrelation, -3.4028235e38f);
    // Images of different or unsupported layouts.
    EXPECT_EQ(CvHelper::normalizedCrossCorr(texture(30, 30, CV_8UC1, 4), texture(30, 30, CV_8UC3, 5), 15, 15, 15, 15, 3),
              CvHelper::kNoCorrelation);
    EXPECT_EQ(CvHelper::normalizedCrossCorr(texture(30, 30, CV_8UC4, 4), texture(30, 30, CV_8UC4, 4), 15, 15, 15, 15, 3),
              CvHelper::kNoCorrelation);
}

TEST(CvHelper, BilinearGradientReadsStayInside)
{
    cv::Mat g(10, 12, CV_16SC2);
    // The channels hold 10 * x and -3 * y, so at (2.25, 3.5) the interpolated values are 22.5 and
    // -10.5.
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) g.at<cv::Vec2s>(y, x) = cv::Vec2s(static_cast<short>(10 * x), static_cast<short>(-3 * y));
    // The stride counts shorts, not pixels or bytes: 12 pixels of two channels make 24.
    const int stride = static_cast<int>(g.step1());
    double gx = 1, gy = 1;
    ASSERT_TRUE(CvHelper::getSubpix_16SC2(g, stride, {2.25, 3.5}, gx, gy));
    EXPECT_NEAR(gx, 22.5, 1e-9); // a linear field is reproduced exactly
    EXPECT_NEAR(gy, -10.5, 1e-9);
    ASSERT_TRUE(CvHelper::getSubpix_16SC2(g, stride, {10.99, 8.99}, gx, gy));
    // The four pixels must lie inside; a view does not read its parent.
    for (const cv::Point2d p : {cv::Point2d(11.0, 2.0), cv::Point2d(2.0, 9.0), cv::Point2d(-0.01, 2.0),
                                cv::Point2d(2.0, -0.5), cv::Point2d(NAN, 2.0)}) {
        // At x = 11.0 the right neighbour would be column 12; it counts as outside although its
        // weight is zero. -0.01 floors to -1, and NaN must be refused as well. A refusal
        // overwrites both outputs with 0.
        EXPECT_FALSE(CvHelper::getSubpix_16SC2(g, stride, p, gx, gy)) << p;
        EXPECT_EQ(gx, 0.0);
        EXPECT_EQ(gy, 0.0);
    }
    const cv::Mat view = g(cv::Rect(2, 2, 6, 5));
    // x 5.5 needs column 6, which the view of 6 columns lacks although its parent has the pixel in
    // memory.
    EXPECT_FALSE(CvHelper::getSubpix_16SC2(view, static_cast<int>(view.step1()), {5.5, 1.0}, gx, gy));
    EXPECT_FALSE(CvHelper::getSubpix_16SC2(g, stride + 2, {2.0, 2.0}, gx, gy)); // a stride that is not the image's
    // 12 is the right stride for one channel, so the type alone is the reason to refuse.
    EXPECT_FALSE(CvHelper::getSubpix_16SC2(cv::Mat(10, 12, CV_16SC1), 12, {2.0, 2.0}, gx, gy));
}

// The blob detector's ellipse fit against cv::fitEllipse on the same points:
// outlines of ellipses of several sizes, shapes and angles, with and without
// noise, as sub-pixel edge points and as the integer outline of a pixel blob;
// and point sets too degenerate for the fast path.
#include <gtest/gtest.h>

#include "platform/VekCamCal/standin/VgOrvandineBlobDetectorEllipseFit.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using Tamv6m2p4i30t0::blobdetail::fitEllipse;

// The same ellipse: centre, axes and (for a non-circle) the angle modulo 180.
void expectSame(const cv::RotatedRect& a, const cv::RotatedRect& b, double tolerance, const std::string& what)
{
    EXPECT_NEAR(a.center.x, b.center.x, tolerance) << what;
    EXPECT_NEAR(a.center.y, b.center.y, tolerance) << what;
    EXPECT_NEAR(a.size.width, b.size.width, tolerance) << what;
    EXPECT_NEAR(a.size.height, b.size.height, tolerance) << what;
    if (std::abs(a.size.width - a.size.height) > 0.01f * a.size.height) {
        const double d = std::remainder(static_cast<double>(a.angle) - b.angle, 180.0);
        EXPECT_NEAR(d, 0.0, 1e-3) << what;
    }
}

TEST(BlobEllipseFit, AgreesWithOpenCVOnOutlines)
{
    struct Case {
        double cx, cy, a, b, angleDeg, noise;
        int points;
    };
    const Case cases[] = {
        {640.3, 511.7, 20.0, 20.0, 0.0, 0.0, 64},     // circle
        {100.0, 900.0, 30.0, 12.0, 33.0, 0.0, 120},   // elongated, turned
        {1270.0, 5.0, 4.0, 3.0, -71.0, 0.05, 32},     // small, by the image corner
        {300.5, 300.5, 80.0, 60.0, 90.0, 0.3, 360},   // large, noisy
        {50.0, 60.0, 9.0, 2.7, 12.0, 0.02, 48},       // thin (axes 1 : 0.3)
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        std::normal_distribution<double> noise(0.0, c.noise > 0 ? c.noise : 1e-12);
        std::vector<cv::Point2f> pts;
        const double t = c.angleDeg * CV_PI / 180.0;
        for (int k = 0; k < c.points; ++k) {
            const double phi = 2.0 * CV_PI * k / c.points;
            const double x = c.a * std::cos(phi), y = c.b * std::sin(phi);
            pts.emplace_back(static_cast<float>(c.cx + std::cos(t) * x - std::sin(t) * y + noise(rng)),
                             static_cast<float>(c.cy + std::sin(t) * x + std::cos(t) * y + noise(rng)));
        }
        expectSame(fitEllipse(pts), cv::fitEllipse(pts), 1e-3, "a " + std::to_string(c.a));
    }
}

TEST(BlobEllipseFit, AgreesWithOpenCVOnPixelBlobContours)
{
    for (const auto& [axes, angle] : std::vector<std::pair<cv::Size, double>>{
             {{5, 5}, 0.0}, {{14, 6}, 25.0}, {{40, 38}, 80.0}, {{3, 2}, 45.0}}) {
        cv::Mat image = cv::Mat::zeros(200, 200, CV_8U);
        cv::ellipse(image, cv::Point(97, 103), axes, angle, 0, 360, cv::Scalar(255), cv::FILLED);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(image, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        ASSERT_EQ(contours.size(), 1u);
        std::vector<cv::Point2f> pts(contours[0].begin(), contours[0].end());
        expectSame(fitEllipse(pts), cv::fitEllipse(pts), 1e-3, "axes " + std::to_string(axes.width));
    }
}

// Points on a line, on too few distinct places, or all at one place: the
// fast path declines and OpenCV's own handling answers (the same result).
TEST(BlobEllipseFit, DegenerateSetsGetOpenCVsAnswer)
{
    const std::vector<std::vector<cv::Point2f>> sets = {
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
        {{10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}},
        {{0, 0}, {4, 0}, {0, 3}, {0, 0}, {4, 0}, {0, 3}},
    };
    for (const auto& pts : sets) {
        // OpenCV moves degenerate points by random offsets: the same seed, the same answer.
        cv::theRNG().state = 12345;
        const cv::RotatedRect theirs = cv::fitEllipse(pts);
        cv::theRNG().state = 12345;
        const cv::RotatedRect ours = fitEllipse(pts);
        // Bit for bit (a set of one place may give values that are not numbers).
        EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << pts.size() << " points";
    }
}

} // namespace

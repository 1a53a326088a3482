/*
 * Computes the exact images of a tilted grid of circles under a pinhole camera, as conics and as
 * ellipses, with optional noise on the ellipse centres. makeEllipseSet maps each circle through
 * one plane-to-image homography, and ellipseOf turns the resulting conic into centre, axes and
 * angle.
 */
#include "sim/calibration/EllipseSetCapture.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace sim {

namespace {

// Centre, full axes and angle of the ellipse x^T C x = 0.
cv::RotatedRect ellipseOf(const cv::Matx33d& C, cv::Point2d& centre)
{
    const cv::Matx22d Q(C(0, 0), C(0, 1), C(1, 0), C(1, 1));
    // The gradient of the conic vanishes at its centre. Circle of radius 2 about (5, 0): C(0, 2) =
    // -5 and C(2, 2) = 21 give c = (5, 0), atCentre = 21 - 25 = -4 and both semi-axes sqrt(4 / 1)
    // = 2.
    const cv::Vec2d c = -(Q.inv() * cv::Vec2d(C(0, 2), C(1, 2)));
    centre = {c[0], c[1]};
    const double atCentre = C(2, 2) + C(0, 2) * c[0] + C(1, 2) * c[1];
    cv::Mat values, vectors;
    cv::eigen(cv::Mat(Q), values, vectors);
    const double a = std::sqrt(-atCentre / values.at<double>(0)), b = std::sqrt(-atCentre / values.at<double>(1));
    const double angle = std::atan2(vectors.at<double>(0, 1), vectors.at<double>(0, 0)) * 180.0 / CV_PI;
    return cv::RotatedRect(cv::Point2f(static_cast<float>(c[0]), static_cast<float>(c[1])),
                           cv::Size2f(static_cast<float>(2 * a), static_cast<float>(2 * b)), static_cast<float>(angle));
}

} // namespace

EllipseSet makeEllipseSet(const EllipseSetPlan& plan)
{
    // The negated comparisons also reject NaN.
    if (plan.rows < 1 || plan.cols < 1 || !(plan.radius > 0) || !(plan.pitch > 0) || !(plan.distance > 0))
        throw std::invalid_argument("makeEllipseSet: empty grid or non-positive radius, pitch or distance");
    const double t = plan.tiltDeg * CV_PI / 180.0;
    // Plane to camera: X = R (u, v, 0) + (0, 0, distance), R about x.
    const cv::Matx33d R(1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t));
    // Points of the plane have z = 0, so R's third column drops out and the translation takes its
    // place.
    const cv::Matx33d H = plan.K * cv::Matx33d(R(0, 0), R(0, 1), 0, R(1, 0), R(1, 1), 0, R(2, 0), R(2, 1), plan.distance);
    const cv::Matx33d Hinv = H.inv();
    std::mt19937_64 random(plan.seed);
    // The distribution needs a positive deviation; the 1.0 is never drawn from, as noise is added
    // only when centreNoise > 0.
    std::normal_distribution<double> noise(0.0, plan.centreNoise > 0 ? plan.centreNoise : 1.0);

    EllipseSet set;
    for (int i = 0; i < plan.rows; ++i)
        for (int j = 0; j < plan.cols; ++j) {
            // Centres the grid on the origin: 4 columns at pitch 10 give u = -15, -5, 5, 15.
            const double u = (j - (plan.cols - 1) / 2.0) * plan.pitch, v = (i - (plan.rows - 1) / 2.0) * plan.pitch;
            const double r2 = plan.radius * plan.radius;
            const cv::Matx33d circle(1, 0, -u, 0, 1, -v, -u, -v, u * u + v * v - r2);
            // Points map by H, so conics map by its inverse on both sides.
            cv::Matx33d C = Hinv.t() * circle * Hinv;
            C *= 1.0 / C(2, 2);
            const cv::Vec3d h = H * cv::Vec3d(u, v, 1);
            // Under tilt the projected circle centre differs from the ellipse's centre, hence two
            // separate lists.
            set.trueCentres.emplace_back(h[0] / h[2], h[1] / h[2]);
            cv::Point2d centre;
            cv::RotatedRect e = ellipseOf(C, centre);
            set.exactEllipseCentres.push_back(centre);
            // Only the stored ellipse moves; its conic and exact centre stay noise-free.
            if (plan.centreNoise > 0)
                e.center += cv::Point2f(static_cast<float>(noise(random)), static_cast<float>(noise(random)));
            set.ellipses.push_back(e);
            set.conics.push_back(C);
        }
    return set;
}

} // namespace sim

// Normals fitted to neighbourhoods: on a tilted plane and a ball sampled
// with the scanner's noise (scored against the true normals), turned to the
// side of the viewpoint that saw each point, the fallback for a point without
// neighbours, and the arguments that are refused.
#include "src/ScanPoints/PointNormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Tamv6m2p4i30t0;

namespace {

struct Cloud {
    std::vector<cv::Vec3f> positions;
    std::vector<cv::Vec3d> truth; // the true normal of each point, on the viewpoint's side
    std::vector<std::uint32_t> viewOf;
    cv::Mat matrix() { return cv::Mat(static_cast<int>(positions.size()), 3, CV_32F, positions.data()); }
};

double degrees(const cv::Vec3f& n, const cv::Vec3d& truth)
{
    return std::acos(std::clamp(cv::Vec3d(n).dot(truth) / cv::norm(n), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

// Points 3 mm apart with 0.3 mm of noise along the surface normal, as the
// laser dots of many overlapping frames give them: a plane 1 m ahead tilted
// 40 degrees, seen from the origin, and a ball of radius 9 cm seen from six
// sides. The default fit of 64 neighbours spans about 13 mm on the plane: the
// noise tilts it by about 0.3 / (7 sqrt 64) rad, a third of a degree, and a
// few points by more; on the ball the fit, centred on the point, sees its
// curve evenly on all sides. Every normal faces its viewpoint.
TEST(PointNormals, FitsTheSurfaceAndFacesTheViewpoint)
{
    cv::RNG rng(5);
    Cloud c;
    const double tilt = 40.0 * std::numbers::pi / 180.0;
    const cv::Vec3d planeNormal(0.0, std::sin(tilt), -std::cos(tilt)), u(1, 0, 0), v = planeNormal.cross(u);
    for (int i = -30; i <= 30; ++i)
        for (int j = -30; j <= 30; ++j) {
            const cv::Vec3d p = cv::Vec3d(0, 0, 1) + 0.003 * (i * u + j * v) + rng.gaussian(0.0003) * planeNormal;
            c.positions.emplace_back(p);
            c.truth.push_back(planeNormal);
            c.viewOf.push_back(0);
        }
    const std::size_t planePoints = c.positions.size();
    // The ball seen from six sides, a metre from its centre along each axis:
    // each point from the side its normal turns to most (so it is visible).
    const cv::Vec3d ball(0.5, 0, 1.0);
    std::vector<cv::Vec3d> viewpoints = {{0, 0, 0}};
    for (int axis = 0; axis < 3; ++axis)
        for (const double side : {-1.0, 1.0}) {
            cv::Vec3d v = ball;
            v[axis] += side;
            viewpoints.push_back(v);
        }
    for (int i = 0; i < 20000; ++i) {
        cv::Vec3d d(rng.gaussian(1.0), rng.gaussian(1.0), rng.gaussian(1.0));
        d /= cv::norm(d);
        c.positions.emplace_back(ball + (0.09 + rng.gaussian(0.0003)) * d);
        c.truth.push_back(d);
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (std::abs(d[a]) > std::abs(d[axis])) axis = a;
        c.viewOf.push_back(static_cast<std::uint32_t>(1 + 2 * axis + (d[axis] > 0 ? 1 : 0)));
    }
    const std::vector<cv::Vec3f> normals = fitNormals(c.matrix(), c.viewOf, viewpoints);
    ASSERT_EQ(normals.size(), c.positions.size());
    std::vector<double> plane, sphere;
    int flipped = 0;
    for (std::size_t i = 0; i < normals.size(); ++i) {
        EXPECT_NEAR(cv::norm(normals[i]), 1.0, 1e-5);
        const double a = degrees(normals[i], c.truth[i]);
        (i < planePoints ? plane : sphere).push_back(a);
        flipped += a > 90.0;
    }
    EXPECT_EQ(flipped, 0);
    EXPECT_LT(median(plane), 1.0);
    EXPECT_LT(*std::max_element(plane.begin(), plane.end()), 10.0);
    EXPECT_LT(median(sphere), 1.5);
}

TEST(PointNormals, APointWithoutNeighboursLooksAtItsViewpoint)
{
    Cloud c;
    c.positions = {{0, 0, 1}, {0.001f, 0, 1}, {0.3f, 0.4f, 1}};
    c.viewOf = {0, 0, 1};
    const std::vector<cv::Vec3d> viewpoints = {{0, 0, 0}, {0.3, 0.4, 0}};
    const std::vector<cv::Vec3f> normals = fitNormals(c.matrix(), c.viewOf, viewpoints);
    ASSERT_EQ(normals.size(), 3u);
    // Two points alone are no plane: both look at the origin along their rays.
    EXPECT_LT(cv::norm(normals[0] - cv::Vec3f(0, 0, -1)), 1e-6);
    EXPECT_LT(cv::norm(cv::Vec3d(normals[1]) - cv::Vec3d(-0.001, 0, -1) / cv::norm(cv::Vec3d(-0.001, 0, -1))), 1e-6);
    EXPECT_LT(cv::norm(normals[2] - cv::Vec3f(0, 0, -1)), 1e-6);
}

TEST(PointNormals, RefusesArgumentsThatDoNotFit)
{
    std::vector<cv::Vec3f> points = {{0, 0, 1}, {0, 0.01f, 1}, {0.01f, 0, 1}};
    const cv::Mat positions(3, 3, CV_32F, points.data());
    const std::vector<cv::Vec3d> one = {{0, 0, 0}};
    EXPECT_TRUE(fitNormals(positions, {0, 0}, one).empty()) << "a view index short";
    EXPECT_TRUE(fitNormals(positions, {0, 0, 1}, one).empty()) << "a view index out of range";
    EXPECT_TRUE(fitNormals(cv::Mat(3, 3, CV_64F, cv::Scalar(0)), {0, 0, 0}, one).empty()) << "not floats";
    EXPECT_TRUE(fitNormals(positions, {0, 0, 0}, one, {2, 0.015}).empty()) << "fewer than three neighbours";
    EXPECT_TRUE(fitNormals(positions, {0, 0, 0}, one, {20, 0.0}).empty()) << "no radius";
    EXPECT_TRUE(fitNormals(cv::Mat(0, 3, CV_32F), {}, one).empty()) << "no points";
    const std::vector<cv::Vec3f> normals = fitNormals(positions, {0, 0, 0}, one);
    ASSERT_EQ(normals.size(), 3u);
    for (const cv::Vec3f& n : normals) EXPECT_LT(cv::norm(n - cv::Vec3f(0, 0, -1)), 1e-6) << "three points span the plane";
}

// Depth at colour pixels interpolated from a frame's laser dots, and the
// colour look-up of the colour container.
#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"
#include "platform/KyrData/standin/SparseSurface.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kFocal = 1000.0;
const cv::Point2d kCentre(640.0, 512.0);

// Dot rows (pixel x, y, point x, y, z) of a camera at the origin looking at
// the surface z = depth(x, y), on a jittered grid of `spacing` pixels.
template <class Depth>
cv::Mat dots(Depth depth, double spacing, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.3 * spacing, 0.3 * spacing);
    cv::Mat rows(0, 9, CV_32F);
    for (double v = 20; v < 1000; v += spacing)
        for (double u = 20; u < 1260; u += spacing) {
            const cv::Point2d px(u + jitter(rng), v + jitter(rng));
            const cv::Vec3d ray((px.x - kCentre.x) / kFocal, (px.y - kCentre.y) / kFocal, 1.0);
            const double z = depth(ray);
            cv::Mat row = (cv::Mat_<float>(1, 9) << static_cast<float>(px.x), static_cast<float>(px.y),
                           static_cast<float>(ray[0] * z), static_cast<float>(ray[1] * z), static_cast<float>(z), 0, 0,
                           0, 0);
            rows.push_back(row);
        }
    return rows;
}

// The tilted plane n . X = d seen along a ray of z = 1.
struct TiltedPlane {
    cv::Vec3d n = cv::normalize(cv::Vec3d(0.2, -0.1, -1.0));
    double d = -0.8;
    double operator()(const cv::Vec3d& ray) const { return d / n.dot(ray); }
};

} // namespace

TEST(SparseDepth, InterpolatedPointsLieOnTheDottedPlaneWithItsNormal)
{
    const TiltedPlane plane;
    KyrData::DepthData depth(nullptr);
    depth.sparse(dots(plane, 12.0));
    ASSERT_GT(depth.nDepthVals(), 5000);

    int inside = 0;
    for (double v = 40; v < 980; v += 37.3)
        for (double u = 40; u < 1240; u += 41.7) {
            cv::Vec3d normal, reference;
            const cv::Vec3d p = depth.depthVal(cv::Point2d(u, v), &normal, &reference);
            if (p == cv::Vec3d(0, 0, 0)) continue;
            ++inside;
            ASSERT_NEAR(plane.n.dot(p), plane.d, 1e-5) << u << "," << v;
            EXPECT_NEAR(normal.dot(plane.n), 1.0, 1e-6); // unit, facing the camera at the origin
            EXPECT_LT(normal.dot(p), 0.0);
            // Near the pixel's own viewing ray (within a fraction of a dot spacing) ...
            EXPECT_NEAR(p[0] / p[2] * kFocal + kCentre.x, u, 0.5);
            // ... and near a measured dot.
            EXPECT_LT(cv::norm(reference - p), 0.02);
            EXPECT_NEAR(plane.n.dot(reference), plane.d, 1e-5);
        }
    EXPECT_GT(inside, 500);

    // Outside the dotted area there is no depth, and nothing is written out.
    cv::Vec3d normal(1, 1, 1), reference(1, 1, 1);
    EXPECT_EQ(depth.depthVal(cv::Point2d(2, 2), &normal, &reference), cv::Vec3d(0, 0, 0));
    EXPECT_EQ(normal, cv::Vec3d(0, 0, 0));
    EXPECT_EQ(reference, cv::Vec3d(0, 0, 0));
    EXPECT_EQ(depth.depthVal(cv::Point2d(-500, NAN), nullptr, nullptr), cv::Vec3d(0, 0, 0));
}

TEST(SparseDepth, NoDepthAcrossAStepBetweenSurfaces)
{
    // The left half at 0.5 m, the right half at 1.0 m.
    const auto step = [](const cv::Vec3d& ray) { return ray[0] < 0.0 ? 0.5 : 1.0; };
    KyrData::DepthData depth(nullptr);
    depth.sparse(dots(step, 10.0));
    for (double v = 100; v < 900; v += 50) {
        const cv::Vec3d left = depth.depthVal(cv::Point2d(320, v), nullptr, nullptr);
        const cv::Vec3d right = depth.depthVal(cv::Point2d(960, v), nullptr, nullptr);
        EXPECT_NEAR(left[2], 0.5, 1e-6);
        EXPECT_NEAR(right[2], 1.0, 1e-6);
        // At the step (pixel x 640) no triangle joins the two surfaces.
        const cv::Vec3d between = depth.depthVal(cv::Point2d(640, v), nullptr, nullptr);
        EXPECT_TRUE(between == cv::Vec3d(0, 0, 0) || std::abs(between[2] - 0.5) < 1e-6 ||
                    std::abs(between[2] - 1.0) < 1e-6)
            << between[2];
    }
}

TEST(SparseDepth, DotsByIndexAndTheirNormals)
{
    const TiltedPlane plane;
    KyrData::DepthData depth(nullptr);
    const cv::Mat rows = dots(plane, 30.0);
    depth.sparse(rows);
    const int middle = rows.rows / 2;
    cv::Vec3d normal;
    const cv::Vec3d p = depth.depthVal(middle, false, &normal);
    EXPECT_FLOAT_EQ(static_cast<float>(p[2]), rows.at<float>(middle, 4));
    EXPECT_NEAR(normal.dot(plane.n), 1.0, 1e-6);
    EXPECT_EQ(depth.pixelVal(middle), cv::Point2d(rows.at<float>(middle, 0), rows.at<float>(middle, 1)));
    for (int bad : {-1, rows.rows}) {
        EXPECT_EQ(depth.depthVal(bad, false, &normal), cv::Vec3d(0, 0, 0));
        EXPECT_EQ(normal, cv::Vec3d(0, 0, 0));
        EXPECT_EQ(depth.pixelVal(bad), cv::Point2d(-1, -1));
    }

    // A lone dot (no triangle) has no normal; new dots give a new surface.
    depth.sparse((cv::Mat_<float>(1, 9) << 100, 100, 0, 0, 1, 0, 0, 0, 0));
    EXPECT_EQ(depth.nDepthVals(), 1);
    EXPECT_EQ(depth.depthVal(0, false, &normal), cv::Vec3d(0, 0, 1));
    EXPECT_EQ(normal, cv::Vec3d(0, 0, 0));
    EXPECT_EQ(depth.depthVal(cv::Point2d(640, 512), nullptr, nullptr), cv::Vec3d(0, 0, 0));
    depth.reset();
    EXPECT_EQ(depth.nDepthVals(), 0);
    // A matrix without the point columns holds no dots.
    depth.sparse(cv::Mat(20, 4, CV_32F, cv::Scalar(1)));
    EXPECT_EQ(depth.nDepthVals(), 0);
}

// The pixel map drawn in row bands at once gives every pixel the triangle of
// one drawing of the whole map: the same point, normal and nearest dot at
// each pixel, and the same mask. Dense dots and sparse ones (triangles
// reaching over several bands), across a depth step that drops triangles;
// band counts from two up to one band per row.
TEST(SparseDepth, PixelMapInBandsEqualsOneDrawingOfTheWholeMap)
{
    const auto step = [](const cv::Vec3d& ray) { return ray[0] < 0.1 ? 0.55 : 0.9; };
    const cv::Size size(1280, 1024);
    for (const double spacing : {9.0, 22.0}) {
        const cv::Mat rows = dots(step, spacing, 11);
        const KyrData::SparseSurface whole(rows, KyrData::DepthData::kMaxEdgePixels, KyrData::DepthData::kMaxDepthStep);
        whole.prepare(1);
        const cv::Mat wholeMask = whole.mask(size);
        ASSERT_GT(cv::countNonZero(wholeMask), size.area() / 3) << spacing;
        for (const int bands : {2, 7, 0, 100, 5000}) {
            const KyrData::SparseSurface banded(rows, KyrData::DepthData::kMaxEdgePixels,
                                                KyrData::DepthData::kMaxDepthStep);
            banded.prepare(bands);
            EXPECT_EQ(cv::countNonZero(banded.mask(size) != wholeMask), 0) << spacing << " " << bands;
            int differing = 0;
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    cv::Vec3d n1, n2, r1, r2;
                    const cv::Point2d px(x + 0.25, y - 0.25);
                    differing += whole.at(px, &n1, &r1) != banded.at(px, &n2, &r2) || n1 != n2 || r1 != r2;
                }
            EXPECT_EQ(differing, 0) << spacing << " " << bands;
        }
    }
}

// The surface is built on a thread of its own once the dots are set: dots
// replaced while a build runs give the new surface, queries from several
// threads at once get one answer, and a container dropped mid-build waits.
TEST(SparseDepth, TheSurfaceBuiltWhenTheDotsAreSetFollowsTheLatestDots)
{
    const auto flat = [](double z) { return [z](const cv::Vec3d&) { return z; }; };
    const cv::Point2d centre(640, 512);
    {
        KyrData::DepthData depth(nullptr);
        depth.sparse(dots(flat(0.6), 10.0));
        depth.sparse(dots(flat(1.2), 10.0)); // the first build may still run
        EXPECT_NEAR(depth.depthVal(centre, nullptr, nullptr)[2], 1.2, 1e-6);
        depth.sparse(dots(flat(0.9), 10.0));
        std::vector<double> answers(4, 0.0);
        std::vector<std::thread> queries;
        for (std::size_t i = 0; i < answers.size(); ++i)
            queries.emplace_back([&, i] { answers[i] = depth.depthVal(centre, nullptr, nullptr)[2]; });
        for (auto& t : queries) t.join();
        for (const double z : answers) EXPECT_NEAR(z, 0.9, 1e-6);
        depth.reset();
        EXPECT_EQ(depth.depthVal(centre, nullptr, nullptr), cv::Vec3d(0, 0, 0));
    }
    for (int i = 0; i < 3; ++i) {
        KyrData::DepthData dropped(nullptr);
        dropped.sparse(dots(flat(0.7), 10.0)); // gone before anything asks
    }
}

TEST(SparseDepth, ColourLookUpInRecordOrderWithinTheImage)
{
    KyrData::ColorData colour;
    EXPECT_EQ(colour.colorVal(cv::Point2d(0, 0), 1040), cv::Vec4b(0, 0, 0, 0));
    colour.colorImg() = cv::Mat(4, 6, CV_8UC3, cv::Scalar(10, 20, 30)); // blue, green, red
    colour.colorImg().at<cv::Vec3b>(2, 4) = cv::Vec3b(1, 2, 3);
    EXPECT_EQ(colour.colorVal(cv::Point2d(4.4, 1.6), 1040), cv::Vec4b(3, 2, 1, 1));
    // Halves go to the even pixel.
    EXPECT_EQ(colour.colorVal(cv::Point2d(3.5, 2.0), 1040), cv::Vec4b(3, 2, 1, 1));
    EXPECT_EQ(colour.colorVal(cv::Point2d(4.5, 2.0), 1040), cv::Vec4b(3, 2, 1, 1));
    EXPECT_EQ(colour.colorVal(cv::Point2d(4.0, 2.5), 1040), cv::Vec4b(3, 2, 1, 1));
    EXPECT_EQ(colour.colorVal(cv::Point2d(4.0, 0.5), 1040), cv::Vec4b(30, 20, 10, 1));
    EXPECT_EQ(colour.colorVal(cv::Point2d(0, 0), 83000), cv::Vec4b(30, 20, 10, 1));
    for (const cv::Point2d& outside : {cv::Point2d(-0.6, 0), cv::Point2d(5.6, 0), cv::Point2d(0, 3.5),
                                       cv::Point2d(NAN, 1), cv::Point2d(1e300, 1)})
        EXPECT_EQ(colour.colorVal(outside, 1040), cv::Vec4b(0, 0, 0, 0)) << outside;
    EXPECT_EQ(colour.correctedColorImg(1040).data, colour.colorImg().data);
}

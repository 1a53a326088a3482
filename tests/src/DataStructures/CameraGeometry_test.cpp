/*
 * Checks the camera projection and the cached undistortion maps against exact borders, random
 * points and OpenCV itself. Points in camera space are projected to pixels, brought back by
 * undistort and compared with cv::projectPoints. The maps from UndistortionCache are run through
 * cv::remap on a white image, where darkened pixels show which parts reach outside the source. Two
 * cameras serve all tests: one whose pixels equal x/z and y/z, and one with realistic focal
 * lengths and distortion.
 */
#include "src/DataStructures/CameraGeometry.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace Tamv6m2p4i30t0;

namespace {

CameraParams identityCamera(unsigned w = 640, unsigned h = 480)
{
    CameraParams c;
    // A 4x4 matrix stored row by row. As identity it makes a pixel equal to x/z, y/z, so expected
    // values can be worked out by hand.
    c.intrinsic = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    c.width = w;
    c.height = h;
    return c;
}

CameraParams realCamera(std::array<double, 5> d = {-0.28, 0.09, 0.0008, -0.0004, -0.012}, unsigned w = 640,
                        unsigned h = 480)
{
    CameraParams c;
    // Row by row, the focal lengths are elements 0 and 5 and the image centre is elements 2 and 6.
    c.intrinsic = {520.0, 0, 318.5, 0, 0, 522.0, 242.25, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    c.distortion = d;
    c.width = w;
    c.height = h;
    return c;
}

} // namespace

TEST(CameraGeometry, VisibleAtTheImageBorders)
{
    const CameraParams c = identityCamera();
    struct Case {
        cv::Point2d q;
        bool visible;
    };
    // Both borders belong to the image, so 640 and 480 count as visible. A small slack absorbs
    // rounding: 5e-11 beyond the border passes and 1e-9 does not. NaN and infinity have to fail.
    const Case cases[] = {
        {{640, 480}, true},          {{0, 0}, true},           {{-1e-11, 0}, true},
        {{640 + 1e-9, 0}, false},    {{0, 480 + 1e-9}, false}, {{-1e-9, 10}, false},
        {{10, -1e-9}, false},        {{640 + 5e-11, 480 + 5e-11}, true},
        {{NAN, 10}, false},          {{10, NAN}, false},       {{INFINITY, 10}, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(CameraGeometry::visible(c, k.q), k.visible) << k.q;
    }
}

TEST(CameraGeometry, DegenerateDepthAndPointsBehind)
{
    const CameraParams c = identityCamera();
    // Zero depth projects to (0, 0), which itself counts as inside the image, so the depth has to
    // be rejected before the projected pixel is tested.
    EXPECT_FALSE(CameraGeometry::visible(c, cv::Point3d(0, 0, 0)));
    EXPECT_EQ(CameraGeometry::pixel(c, cv::Point3d(1, 2, 0)), cv::Point2d(0, 0));
    // A depth this close to zero is treated as zero instead of producing huge coordinates.
    EXPECT_EQ(CameraGeometry::to(cv::Point3d(1, 2, 1e-17)), cv::Point2d(0, 0));
    EXPECT_EQ(CameraGeometry::pixel(c, cv::Point3d(2, 4, 2)), cv::Point2d(1, 2));
    EXPECT_TRUE(CameraGeometry::visible(c, cv::Point3d(-2, -4, -2))); // the sign of z is not tested
}

TEST(CameraGeometry, UndistortInvertsPixel)
{
    const CameraParams c = realCamera();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3.0, 3.0), z(0.1, 20.0);
    for (int i = 0; i < 10000; ++i) {
        // x/z reaches 30 in magnitude (3 / 0.1), so the round trip is also tested far off the
        // axis. The fixed seed gives the same points on every run.
        const cv::Point3d p(u(rng), u(rng), z(rng));
        const cv::Point2d back = CameraGeometry::undistort(c, CameraGeometry::pixel(c, p));
        // undistort returns the normalised position x/z, y/z, not a pixel, so it is compared with
        // the plain division.
        const cv::Point2d expected = CameraGeometry::to(p);
        ASSERT_NEAR(back.x, expected.x, 1e-9);
        ASSERT_NEAR(back.y, expected.y, 1e-9);
    }
}

TEST(CameraGeometry, PixelAgreesWithProjectPoints)
{
    const CameraParams c = realCamera({0, 0, 0, 0, 0}); // projectPoints has no skew term
    cv::Mat d, k;
    CameraGeometry::intrinsicsOpenCV(c, d, k);
    std::vector<cv::Point3d> points;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2.0, 2.0), z(0.2, 10.0);
    for (int i = 0; i < 1000; ++i) {
        points.emplace_back(u(rng), u(rng), z(rng));
    }
    std::vector<cv::Point2d> projected;
    // Zero rotation and translation keep the points in the camera's own frame, the one pixel
    // expects.
    cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), k, d, projected);
    for (size_t i = 0; i < points.size(); ++i) {
        const cv::Point2d p = CameraGeometry::pixel(c, points[i]);
        ASSERT_NEAR(p.x, projected[i].x, 1e-9);
        ASSERT_NEAR(p.y, projected[i].y, 1e-9);
    }
}

TEST(CameraGeometry, IntrinsicsOpenCVWritesInPlaceWhenShapesFit)
{
    const CameraParams c = realCamera();
    // These are the shapes and type the function produces, so it has to fill the caller's buffers
    // instead of allocating new ones.
    cv::Mat d(5, 1, CV_64F), k(3, 3, CV_64F);
    const uchar* dData = d.data;
    const uchar* kData = k.data;
    CameraGeometry::intrinsicsOpenCV(c, d, k);
    EXPECT_EQ(d.data, dData);
    EXPECT_EQ(k.data, kData);
    EXPECT_EQ(k.at<double>(0, 0), 520.0);
    EXPECT_EQ(k.at<double>(1, 2), 242.25);
    EXPECT_EQ(k.at<double>(2, 2), 1.0);
    EXPECT_EQ(d.at<double>(0), -0.28);

    // Wrong shape, wrong type or an empty matrix has to be replaced: 1x5 floats become 5 rows of
    // doubles.
    cv::Mat wrongD(1, 5, CV_32F), wrongK;
    CameraGeometry::intrinsicsOpenCV(c, wrongD, wrongK);
    EXPECT_EQ(wrongD.rows, 5);
    EXPECT_EQ(wrongD.type(), CV_64F);
    EXPECT_EQ(wrongK.size(), cv::Size(3, 3));
}

// The region holds only pixels that a remap of a white image fills, and it
// cannot grow by one pixel on any side without taking a pixel the border touched.
TEST(CameraGeometry, ValidRoiMatchesRemapOfWhiteImage)
{
    const std::array<double, 5> distortions[] = {
        {-0.28, 0.09, 0.0008, -0.0004, -0.012}, // barrel
        {0.15, 0.02, 0.0, 0.0, 0.0},             // pincushion
        {-0.1, 0.0, 0.004, 0.003, 0.0},          // with tangential terms
    };
    for (const auto& d : distortions) {
        const CameraParams c = realCamera(d);
        UndistortionCache cache;
        const auto r = cache.get(c);
        ASSERT_TRUE(r.roiOk);
        const cv::Mat white(static_cast<int>(c.height), static_cast<int>(c.width), CV_8UC1, cv::Scalar(255));
        cv::Mat remapped;
        // Samples outside the source count as 0, so a result below 255 means that the
        // interpolation reached over the border.
        cv::remap(white, remapped, r.map1, r.map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        const cv::Rect roi = r.roi;
        ASSERT_FALSE(roi.empty());
        double minInside;
        cv::minMaxLoc(remapped(roi), &minInside);
        // The limit is 128, not 255, because a border pixel may be partly outside: with three
        // quarters of its weight inside it is about 191 and still passes.
        EXPECT_GE(minInside, 128.0) << "a pixel inside the region maps outside the image";

        auto touched = [&](const cv::Rect& band) {
            double mn;
            cv::minMaxLoc(remapped(band & cv::Rect(0, 0, remapped.cols, remapped.rows)), &mn);
            return mn < 255.0;
        };
        // A side that already lies on the image edge has no neighbouring row or column to grow
        // into, so it is skipped.
        if (roi.y > 0) {
            EXPECT_TRUE(touched({roi.x, roi.y - 1, roi.width, 1}));
        }
        if (roi.x > 0) {
            EXPECT_TRUE(touched({roi.x - 1, roi.y, 1, roi.height}));
        }
        if (roi.br().y < remapped.rows) {
            EXPECT_TRUE(touched({roi.x, roi.br().y, roi.width, 1}));
        }
        if (roi.br().x < remapped.cols) {
            EXPECT_TRUE(touched({roi.br().x, roi.y, 1, roi.height}));
        }
    }
}

TEST(CameraGeometry, RoiOfUndistortedCameraIsWholeImage)
{
    UndistortionCache cache;
    const auto r = cache.get(realCamera({0, 0, 0, 0, 0}));
    EXPECT_TRUE(r.roiOk);
    EXPECT_EQ(r.roi, cv::Rect(0, 0, 640, 480));
    // OpenCV's fixed-point map pair: whole coordinates in the first map, indices into the
    // interpolation table in the second.
    EXPECT_EQ(r.map1.type(), CV_16SC2);
    EXPECT_EQ(r.map2.type(), CV_16UC1);
}

TEST(CameraGeometry, DegenerateSizesGiveWholeImageOrNoMaps)
{
    struct Case {
        unsigned w, h;
    };
    // A side of one pixel still gives maps, but roiOk is false and the region falls back to the
    // whole image. A side of zero gives no maps, so a caller has to look at map1 as well.
    for (const Case k : {Case{1, 480}, Case{640, 1}, Case{1, 1}}) {
        UndistortionCache cache;
        const auto r = cache.get(realCamera({-0.2, 0, 0, 0, 0}, k.w, k.h));
        EXPECT_FALSE(r.roiOk);
        EXPECT_EQ(r.roi, cv::Rect(0, 0, static_cast<int>(k.w), static_cast<int>(k.h)));
        EXPECT_FALSE(r.map1.empty());
    }
    UndistortionCache cache;
    const auto none = cache.get(realCamera({0, 0, 0, 0, 0}, 0, 480));
    EXPECT_TRUE(none.map1.empty());
    EXPECT_FALSE(none.roiOk);
    EXPECT_EQ(none.roi.area(), 0);
}

TEST(CameraGeometry, CacheRebuildsWhenParametersChange)
{
    UndistortionCache cache;
    CameraParams c = realCamera({0.15, 0.02, 0.0, 0.0, 0.0});
    // The copy shares the map's buffer and keeps it alive, so a different address below proves
    // that the cache built new maps and did not overwrite those already handed out.
    const auto first = cache.get(c);
    const auto again = cache.get(c);
    EXPECT_EQ(first.map1.data, again.map1.data) << "unchanged parameters reuse the maps";

    c.distortion[0] = 0.3;
    const auto afterDistortion = cache.get(c);
    EXPECT_NE(afterDistortion.map1.data, first.map1.data);
    EXPECT_NE(afterDistortion.roi, first.roi);

    // Moves the image centre by ten pixels; each step changes one group of parameters, so each has
    // to trigger a rebuild by itself.
    c.intrinsic[2] += 10.0;
    const auto afterIntrinsic = cache.get(c);
    EXPECT_NE(afterIntrinsic.roi, afterDistortion.roi);

    c.width = 320;
    c.height = 240;
    const auto afterSize = cache.get(c);
    EXPECT_EQ(afterSize.map1.size(), cv::Size(320, 240));
    EXPECT_LE(afterSize.roi.br().x, 320);
}

TEST(CameraGeometry, EqualIntrinsicsInUnitsOfTheTolerance)
{
    const CameraParams a = realCamera();
    const double t = 0.01;
    struct Case {
        double delta;
        bool equal;
    };
    // With t = 0.01 a difference of 0.004 is equal and 0.006 is not, so the limit lies near half
    // the tolerance, not at the tolerance.
    for (const Case c : {Case{0.0, true}, Case{0.4 * t, true}, Case{-0.4 * t, true}, Case{0.6 * t, false},
                         Case{-0.6 * t, false}}) {
        // The first, an inner and the last of the 16 elements, so that elements outside the 3x3
        // part are compared too.
        for (size_t element : {size_t{0}, size_t{6}, size_t{15}}) {
            CameraParams b = a;
            b.intrinsic[element] += c.delta;
            EXPECT_EQ(CameraGeometry::equalIntrinsics(a, b, t), c.equal) << c.delta << " at " << element;
        }
    }
    CameraParams otherSize = a;
    otherSize.width = 10;
    otherSize.distortion[0] = 1.0;
    EXPECT_TRUE(CameraGeometry::equalIntrinsics(a, otherSize, t)) << "only the intrinsics are compared";
    // A tolerance that is zero, negative or NaN makes even a camera compared with itself unequal.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        EXPECT_FALSE(CameraGeometry::equalIntrinsics(a, a, bad)) << bad;
    }
}

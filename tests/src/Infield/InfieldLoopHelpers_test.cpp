// The in-field loop's small helpers: wrapped values, angles, inverse poses,
// the board overlay and the start picture.
#include "src/Infield/InfieldLoopHelpers.h"

#include "tests/support/ScratchFolder.h"

#include "sim/calibration/BoardLayout.h"

#include "TamLib/Models.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {
constexpr double kPi = 3.14159265358979323846;
using V = Vek_1_1::Vec3d<double>;

// Error lines of the picture reader (naming `path` when given).
int pictureErrors(const std::string& path = {})
{
    int n = 0;
    for (const auto& line : Tamv6m2p4i30t0::Models::logLines())
        n += line.level == 1 && line.text.stringAnsi().find("The picture '" + path) != std::string::npos;
    return n;
}
} // namespace

TEST(InfieldLoopHelpers, PeriodicValueTable)
{
    struct Case {
        double value, period, expected;
        bool zeroPeriod;
    };
    const Case cases[] = {
        {-0.5, kPi, kPi - 0.5, false}, {4.0, kPi, 4.0 - kPi, false}, {kPi, kPi, 0.0, false},
        {1.0, 0.0, 1.0, true},         {0.0, 2.0, 0.0, false},       {1.999, 2.0, 1.999, false},
        {-2.0, 2.0, 0.0, false},       {7.5, 2.0, 1.5, false},       {-7.5, 2.0, 0.5, false},
    };
    for (const Case& c : cases) {
        const PeriodicValue p(c.value, c.period);
        EXPECT_NEAR(p.value, c.expected, 1e-12) << c.value << " in " << c.period;
        EXPECT_EQ(p.zeroPeriod, c.zeroPeriod);
        EXPECT_EQ(p.period, c.period);
        if (!c.zeroPeriod) {
            EXPECT_GE(p.value, 0.0);
            EXPECT_LT(p.value, c.period);
        }
    }
}

TEST(InfieldLoopHelpers, AngleBetweenVectorsTable)
{
    struct Case {
        V a, b;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{1, 0, 0}, {0, 2, 0}, kPi / 2},
        {{1, 2, 3}, {1, 2, 3}, 0.0},
        {{1, 2, 3}, {-2, -4, -6}, kPi},
        {{1e-6, 0, 0}, {0, 1, 0}, 0.0},
        {{1, 0, 0}, {0, 0, 1e-5}, 0.0},
        {{nan, 0, 0}, {0, 1, 0}, 0.0},
        {{1, 1, 0}, {1, 0, 0}, kPi / 4},
    };
    for (const Case& c : cases) EXPECT_NEAR(angleBetweenVectors(c.a, c.b), c.expected, 1e-12);
    // Nearly parallel vectors whose cosine rounds above 1 give 0, not NaN.
    const V a(0.1, 0.2, 0.3);
    const V b = a * 3.0000000000000004;
    const double angle = angleBetweenVectors(a, b);
    EXPECT_TRUE(std::isfinite(angle));
    EXPECT_LT(angle, 1e-7);
}

TEST(InfieldLoopHelpers, TransformByInversePose)
{
    const std::vector<cv::Point3f> points{{1, 2, 3}, {0, 0, 0}, {2.5f, -1, 4}};
    const cv::Mat zero = cv::Mat::zeros(3, 1, CV_64F);
    const cv::Mat t = (cv::Mat_<double>(3, 1) << 1, 2, 3);
    auto out = transformByInversePose(zero, t, points);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], cv::Point3f(0, 0, 0));
    EXPECT_EQ(out[1], cv::Point3f(-1, -2, -3));

    // A pose that maps board to camera coordinates, given as a vector or as the
    // matrix: the points it maps come back to where they were on the board.
    const cv::Vec3d r(0.3, -0.2, 0.9);
    cv::Mat R;
    cv::Rodrigues(r, R);
    const cv::Matx33d Rm(R);
    const cv::Vec3d tv(0.05, -0.1, 0.6);
    std::vector<cv::Point3f> camera;
    for (const auto& p : points) {
        const cv::Vec3d q = Rm * cv::Vec3d(p.x, p.y, p.z) + tv;
        camera.emplace_back(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]));
    }
    for (const cv::Mat& rotation : {cv::Mat(r), R}) {
        out = transformByInversePose(rotation, cv::Mat(tv), camera);
        ASSERT_EQ(out.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) EXPECT_LT(cv::norm(out[i] - points[i]), 2e-6) << i;
    }
    EXPECT_TRUE(transformByInversePose(R, cv::Mat(tv), {}).empty());
    EXPECT_THROW(transformByInversePose(cv::Mat::zeros(2, 1, CV_64F), t, points), std::invalid_argument);
    EXPECT_THROW(transformByInversePose(R, cv::Mat(), points), std::invalid_argument);
}

TEST(InfieldLoopHelpers, OverlayImageInContour)
{
    cv::Mat picture(40, 60, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(1), cv::Scalar::all(255));
    const cv::Scalar background(7, 8, 9);

    // The picture's own corners: copied unchanged inside the polygon.
    cv::Mat target(40, 60, CV_8UC3, background);
    const std::vector<cv::Point2f> own{{0, 0}, {59, 0}, {59, 39}, {0, 39}};
    overlayImageInContour(picture, target, own);
    EXPECT_EQ(cv::norm(target, picture, cv::NORM_INF), 0.0);

    // A smaller quadrilateral: inside it the warped picture, outside the target as it was.
    cv::Mat big(100, 120, CV_8UC3, background);
    overlayImageInContour(picture, big, {{20, 10}, {80, 15}, {85, 70}, {15, 60}});
    EXPECT_NE(big.at<cv::Vec3b>(40, 50), cv::Vec3b(7, 8, 9));
    for (const cv::Point outside : {cv::Point(2, 2), cv::Point(110, 5), cv::Point(5, 95), cv::Point(118, 98)})
        EXPECT_EQ(big.at<cv::Vec3b>(outside), cv::Vec3b(7, 8, 9));

    // Three corners, or another pixel type: nothing is drawn.
    cv::Mat untouched(40, 60, CV_8UC3, background);
    overlayImageInContour(picture, untouched, {{0, 0}, {59, 0}, {59, 39}});
    cv::Mat grey(40, 60, CV_8UC1, cv::Scalar(5));
    overlayImageInContour(picture, grey, own);
    EXPECT_EQ(cv::countNonZero(grey != 5), 0);
    EXPECT_EQ(cv::norm(untouched, cv::Mat(40, 60, CV_8UC3, background), cv::NORM_INF), 0.0);
}

TEST(InfieldLoopHelpers, IntroImageDrawsTheTextsOntoThePicture)
{
    scratch_test::ScratchFolder folder("infield_intro");
    const cv::Mat blank(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
    const auto path = (folder / "target.png").string();
    ASSERT_TRUE(cv::imwrite(path, blank));
    cv::Mat image;
    createIntroImage(image, Vek_1_1::String(std::string_view(path)));
    ASSERT_EQ(image.size(), blank.size());
    cv::Mat changed;
    cv::reduce(cv::Mat(image != blank).reshape(1, image.rows), changed, 1, cv::REDUCE_MAX);
    // Text near the top and near the bottom, nothing in the middle band.
    EXPECT_GT(cv::countNonZero(changed.rowRange(0, 60)), 0);
    EXPECT_GT(cv::countNonZero(changed.rowRange(420, 480)), 0);
    EXPECT_EQ(cv::countNonZero(changed.rowRange(150, 330)), 0);

    // A missing picture gives an empty image, named in the log as an error.
    Tamv6m2p4i30t0::Models::clearLog();
    const std::string missing = (folder / "missing.png").string();
    createIntroImage(image, Vek_1_1::String(std::string_view(missing)));
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(pictureErrors(), 1);
    EXPECT_EQ(pictureErrors(missing), 1);
}

// The start screen, the board picture and the viewing-direction symbol are
// built beside the program, where the run reads them.
TEST(InfieldLoopHelpers, TheRunsPicturesLieBesideTheProgram)
{
    Tamv6m2p4i30t0::Models::clearLog();
    cv::Mat intro;
    createIntroImage(intro);
    EXPECT_EQ(intro.size(), cv::Size(1280, 1024));
    EXPECT_EQ(intro.type(), CV_8UC3);

    // The picture is laid between the centres of the board's corner markers.
    const sim::BoardLayout board = sim::infieldBoard(1);
    cv::Point2d low = board.marks().front().centre, high = low;
    for (const sim::BoardMark& m : board.marks()) {
        low = {std::min(low.x, m.centre.x), std::min(low.y, m.centre.y)};
        high = {std::max(high.x, m.centre.x), std::max(high.y, m.centre.y)};
    }
    const cv::Mat boardPicture = applicationPicture("OVboardImgOhne.png");
    ASSERT_FALSE(boardPicture.empty());
    EXPECT_NEAR(static_cast<double>(boardPicture.cols) / boardPicture.rows, (high.x - low.x) / (high.y - low.y), 0.01);

    const cv::Mat symbol = applicationPicture("target_small.png");
    ASSERT_FALSE(symbol.empty());
    EXPECT_EQ(symbol.type(), CV_8UC3);
    EXPECT_EQ(pictureErrors(), 0);
}

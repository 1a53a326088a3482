// The in-field guidance's 3-D view of the board: its camera placed at the
// colour camera's pose relative to the board sees the board's model where a
// pinhole camera of that pose and focal length (OpenCV's projection, an
// independent formula) puts it; the view's picture is blended into the
// colour image; the viewing-direction symbol is inset at its corner.
#include "src/Infield/InfieldLoopHelpers.h"
#include "src/LiveLoop/ProgressOverlayCV.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <vector>

namespace {

// The outline of an A4 board around its origin marker, metres.
const std::vector<cv::Point3f> kOutline{{-0.02f, -0.02f, 0}, {0.277f, -0.02f, 0}, {0.277f, 0.19f, 0}, {-0.02f, 0.19f, 0}};
const cv::Size kImage(1280, 1024);
constexpr float kFocal = 1100.0f;

} // namespace

TEST(InfieldBoardView, TheViewCameraSeesTheBoardWhereTheColourCameraDoes)
{
    struct Pose {
        const char* what;
        cv::Vec3d rvec, tvec; // board to colour camera
    };
    const Pose poses[] = {
        {"face on at 0.3 m", {0, 0, 0}, {-0.13, -0.08, 0.30}},
        {"tilted 20 degrees about x", {0.349, 0, 0}, {-0.12, -0.10, 0.35}},
        {"turned about the axis and tilted", {0.1, -0.25, 1.2}, {0.05, -0.15, 0.42}},
        {"board upside down", {0, 0, 3.14159}, {0.14, 0.09, 0.28}},
    };
    const cv::Matx33d K(kFocal, 0, kImage.width / 2, 0, kFocal, kImage.height / 2, 0, 0, 1);
    BoardView3d view;
    ASSERT_EQ(view.load(kOutline), 0);
    ASSERT_TRUE(view.camera()->setFovFromFocalLength(kFocal, static_cast<float>(kImage.width)));
    for (const Pose& p : poses) {
        SCOPED_TRACE(p.what);
        cv::Matx33d R;
        cv::Rodrigues(p.rvec, R);
        placeViewCamera(*view.camera(), R, p.tvec);
        const std::vector<cv::Point2f> seen = view.project(kImage);
        ASSERT_EQ(seen.size(), kOutline.size() + 3);
        std::vector<cv::Point3f> model = kOutline;
        model.insert(model.end(), {{0, 0, 0}, {0.099f, 0, 0}, {0, 0.099f, 0}});
        std::vector<cv::Point2f> expected;
        cv::projectPoints(model, p.rvec, p.tvec, K, cv::noArray(), expected);
        // Single-precision camera placement: well below a hundredth of a pixel.
        for (std::size_t i = 0; i < model.size(); ++i)
            EXPECT_LT(cv::norm(seen[i] - expected[i]), 0.01) << i << ": " << seen[i] << " " << expected[i];
    }
}

TEST(InfieldBoardView, NothingWithoutAModelOrWithTheBoardBehindTheCamera)
{
    BoardView3d view;
    EXPECT_EQ(view.load({{0, 0, 0}, {1, 0, 0}}), -1);
    EXPECT_TRUE(view.project(kImage).empty());
    ASSERT_EQ(view.load(kOutline), 0);
    placeViewCamera(*view.camera(), cv::Matx33d::eye(), {0, 0, -0.3}); // the board 0.3 m behind
    EXPECT_TRUE(view.project(kImage).empty());
    cv::Mat image(kImage, CV_8UC3, cv::Scalar(40, 40, 40));
    const cv::Mat before = image.clone();
    view.render(image);
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
}

TEST(InfieldBoardView, TheOverlayBlendsTheBoardsWireIntoTheImage)
{
    ProgressOverlayCV overlay(0.2, 0.5, 10, "/nonexistent");
    ASSERT_EQ(overlay.initVRML(kOutline), 0);
    overlay.camera()->setFovFromFocalLength(kFocal, static_cast<float>(kImage.width));
    placeViewCamera(*overlay.camera(), cv::Matx33d::eye(), {-0.13, -0.08, 0.30});
    cv::Mat image(kImage, CV_8UC3, cv::Scalar(40, 40, 40));
    overlay.renderOverlayImage(image);
    // The top edge runs from corner 0 to corner 1: u = f x / z + w/2, v = f y / z + h/2.
    const cv::Point onEdge(cvRound(kFocal * (0.10 - 0.13) / 0.30 + 640), cvRound(kFocal * (-0.02 - 0.08) / 0.30 + 512));
    EXPECT_GT(image.at<cv::Vec3b>(onEdge)[2], 100) << "the wire, half blended";
    EXPECT_EQ(image.at<cv::Vec3b>(900, 1200), cv::Vec3b(40, 40, 40)) << "away from the board";
}

TEST(InfieldBoardView, TheInsetIsScaledToItsHeightAndClipped)
{
    cv::Mat picture(10, 20, CV_8UC3, cv::Scalar(0, 0, 255));
    picture.colRange(0, 10).setTo(cv::Scalar(255, 0, 0));
    cv::Mat target(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    drawImageInset(target, picture, {70, 5}, 20); // 40 x 20, of which 30 columns fit
    EXPECT_EQ(target.at<cv::Vec3b>(5, 70), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(target.at<cv::Vec3b>(24, 85), cv::Vec3b(255, 0, 0)) << "the left half, twice as wide";
    EXPECT_EQ(target.at<cv::Vec3b>(24, 99), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(target.at<cv::Vec3b>(25, 80), cv::Vec3b(0, 0, 0)) << "below the inset";
    EXPECT_EQ(target.at<cv::Vec3b>(4, 80), cv::Vec3b(0, 0, 0)) << "above the inset";
    EXPECT_EQ(target.at<cv::Vec3b>(10, 69), cv::Vec3b(0, 0, 0)) << "left of the inset";

    cv::Mat grey(100, 100, CV_8UC1, cv::Scalar(0));
    drawImageInset(grey, picture, {0, 0}, 20);
    EXPECT_EQ(cv::countNonZero(grey), 0) << "another pixel type draws nothing";
}

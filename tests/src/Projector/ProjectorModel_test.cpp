// The projector calibration object: construction from the option store,
// results, the feedback image and the recalibrated matrix.
#include <gtest/gtest.h>

#include "tests/src/Projector/ProjectorFixture.h"
#include "tests/support/ReconstructionFixture.h"

using namespace projector_test;
using recon_test::logged;

namespace {

const cv::Vec3b kBlack(0, 0, 0), kGrey(100, 100, 100), kWindow(100, 100, 180);

// The pixels of the window's outline in a feedback image, as (left, top, right, bottom).
cv::Vec4i windowOutline(const cv::Mat& img)
{
    int x0 = 1600, y0 = 1200, x1 = -1, y1 = -1;
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x)
            if (img.at<cv::Vec3b>(y, x) == kWindow) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    return {x0, y0, x1, y1};
}

} // namespace

TEST(ProjectorModel, FreshRunAndItsResults)
{
    const VgProjector::SensorPtr given = pinholeProjector(1000, 1000, {0.01, 0.02, 0.0});
    VgProjector::OptionsPtr options = optionStore();
    VgProjector run(given, options);
    EXPECT_EQ(run.calibrationStep(), -1);
    VgProjector::SensorPtr result;
    EXPECT_EQ(run.getResult(result), 0);
    ASSERT_TRUE(result);
    EXPECT_NE(result.get(), run.getProjCal().get());
    EXPECT_NE(run.getProjCal().get(), given.get());
    // Changing the handed-out copy changes neither the run's sensor nor the given one.
    result->setExtrinsicParameters(cv::Mat::eye(3, 3, CV_64F), cv::Mat(cv::Vec3d(1, 2, 3)));
    EXPECT_LT(cv::norm(run.getProjCal()->center() - cv::Vec3d(0.01, 0.02, 0.0)), 1e-12);
    EXPECT_LT(cv::norm(given->center() - cv::Vec3d(0.01, 0.02, 0.0)), 1e-12);
    cv::Mat m = cv::Mat::ones(2, 2, CV_64F);
    EXPECT_EQ(run.getLaserDotMatrix(m), 0);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(run.getMinDotNumberToFinish(), 11300);
    // The missing settings were read with their defaults (and created so).
    EXPECT_EQ(getAttrValue<double>(*options, L"ProjectorCalMinBeamLength", 0.0), 0.7);
    EXPECT_EQ(getAttrValue<int>(*options, L"ProjectorCalMinBrightBeams", 0), 900);
    EXPECT_EQ(getAttrValue<int>(*options, L"ProjectorCalCenterBeamWindowPositionX", 1), 0);
    EXPECT_EQ(getAttrValue<int>(*options, L"ProjectorCalCenterBeamWindowPositionY", 0), -160);
    EXPECT_EQ(getAttrValue<int>(*options, L"ProjectorCalCenterBeamWindowWidth", 0), 200);
    EXPECT_EQ(getAttrValue<int>(*options, L"ProjectorCalCenterBeamWindowHeight", 0), 200);

    // A fresh feedback image: black, grey axes through (800, 600), the window
    // outline over 700 to 900 and 340 to 540, nothing else.
    const cv::Mat img = run.getFeedbackImg();
    ASSERT_EQ(img.size(), cv::Size(1600, 1200));
    ASSERT_EQ(img.type(), CV_8UC3);
    EXPECT_EQ(windowOutline(img), cv::Vec4i(700, 340, 900, 540));
    int other = 0;
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
            if (p == kGrey)
                EXPECT_TRUE(x == 800 || y == 600) << x << "," << y;
            else if (p != kBlack && p != kWindow)
                ++other;
        }
    EXPECT_EQ(other, 0);
}

// The device stores the window's centre as doubles: they are taken as they
// are (an int read would fall back to its default and lose them).
TEST(ProjectorModel, WindowPositionAsTheDeviceStoresIt)
{
    struct Case {
        const char* name;
        std::function<void(Tamv6m2p4i30t0::AttrContainer&)> store;
        cv::Vec4i outline;
    };
    const Case cases[] = {
        {"doubles", [](auto& o) { setAttrValue<double>(o, L"ProjectorCalCenterBeamWindowPositionY", 166.0);
                                  setAttrValue<double>(o, L"ProjectorCalCenterBeamWindowPositionX", -20.4); },
         {680, 666, 880, 866}},
        {"ints", [](auto& o) { setAttrValue<int>(o, L"ProjectorCalCenterBeamWindowPositionY", 40); }, {700, 540, 900, 740}},
        {"text", [](auto& o) { setAttrValue<Vek_1_1::String>(o, L"ProjectorCalCenterBeamWindowPositionY", Vek_1_1::String(L"x")); },
         {700, 340, 900, 540}},
        {"size", [](auto& o) { setAttrValue<int>(o, L"ProjectorCalCenterBeamWindowWidth", 101); }, {750, 340, 850, 540}},
    };
    for (const Case& c : cases) {
        VgProjector::OptionsPtr options = optionStore();
        c.store(*options);
        VgProjector run(pinholeProjector(), options);
        EXPECT_EQ(windowOutline(run.getFeedbackImg()), c.outline) << c.name;
    }
}

TEST(ProjectorModel, FeedbackColoursAndRecalibratedMatrix)
{
    VgProjector run(pinholeProjector(), optionStore());
    cv::Mat laserBeams(5, 4, CV_64F, cv::Scalar(7.0));
    run.initRecalibration(laserBeams);
    // Beams 0 to 4 with 1, 5, 6, 14 and 15 dots at x = -300, -200, ... 100.
    const int counts[] = {1, 5, 6, 14, 15};
    for (int b = 0; b < 5; ++b)
        for (int i = 0; i < counts[b]; ++i)
            run.addPoints3d({dotAt({-300.0f + 100.0f * b, 200.0f}, 0.5f + 0.01f * i)}, infos(1, 1.0f, b));
    const cv::Mat img = run.getFeedbackImg();
    const cv::Vec3b none(0, 0, 0), red(0, 0, 255), yellow(0, 200, 200), green(0, 255, 0);
    const cv::Vec3b expected[] = {none, red, yellow, yellow, green};
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(img.at<cv::Vec3b>(800, 500 + 100 * b + 2), expected[b]) << counts[b] << " dots";

    // Written: only the beams with more than 5 dots, columns 1 and 2.
    cv::Mat m = laserBeams.clone();
    EXPECT_EQ(run.updateLaserDotMatrix(m), 3);
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(m.at<double>(b, 1), counts[b] > 5 ? -300.0 + 100.0 * b : 7.0) << b;
        EXPECT_EQ(m.at<double>(b, 0), 7.0);
        EXPECT_EQ(m.at<double>(b, 3), 7.0);
    }
    // A matrix of another size is left alone.
    for (const int rows : {4, 6}) {
        cv::Mat other(rows, 4, CV_64F, cv::Scalar(7.0));
        testing::internal::CaptureStderr();
        EXPECT_EQ(run.updateLaserDotMatrix(other), 0);
        EXPECT_TRUE(logged(testing::internal::GetCapturedStderr(), " Cannot update laser beam matrix, different sizes!"));
        EXPECT_EQ(cv::countNonZero(other != 7.0), 0);
    }
    // The recalibration ends only on request.
    run.checkCalibrationStep();
    EXPECT_EQ(run.calibrationStep(), 101);
    run.forceNextCalibrationStep();
    testing::internal::CaptureStderr();
    run.checkCalibrationStep();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.calibrationStep(), 102);
    VgProjector::SensorPtr result;
    EXPECT_EQ(run.getResult(result), 1);
    // Finished: the used list is the (empty) factory one again.
    EXPECT_EQ(run.getUseCount(4), 0);
}

#include "src/Edges/Preprocessing.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using Kyr::Edges::Preprocessing;

namespace {

// A bright background with a dark and a bright vertical line.
cv::Mat twoLines()
{
    cv::Mat img(40, 60, CV_8UC1, cv::Scalar(150));
    img.col(20).setTo(60);
    img.col(40).setTo(220);
    return img;
}

} // namespace

TEST(Preprocessing, SettingsStartWithContrastLimitedEqualisation)
{
    EXPECT_EQ(Preprocessing::currParams().contrastMode, 1);
    EXPECT_EQ(&Preprocessing::currParams(), &Preprocessing::currParams());
}

TEST(Preprocessing, KernelSizeFromSecondSigma)
{
    struct Case {
        double sigma;
        int size;
    };
    for (const Case c : {Case{0.5, 3}, Case{0.8, 3}, Case{0.81, 5}, Case{1.1, 5}, Case{1.2, 7}, Case{2.0, 11}}) {
        EXPECT_EQ(Preprocessing::dogKernelSize(c.sigma), c.size) << c.sigma;
    }
}

TEST(Preprocessing, WeightZeroAndFlatImagesPassBothFiltersUnchanged)
{
    cv::Mat noise(32, 48, CV_8UC1);
    cv::randu(noise, 0, 256);
    const cv::Mat flat(32, 48, CV_8UC1, cv::Scalar(100));
    cv::Mat dst;
    for (const cv::Mat& src : {noise, flat}) {
        Preprocessing::differenceOfGaussian2(src, dst, 0.275, 1.1, 0.0, -1);
        EXPECT_EQ(cv::norm(dst, src, cv::NORM_INF), 0.0);
        Preprocessing::differenceOfGaussian(src, dst, 5, 0.0);
        EXPECT_EQ(cv::norm(dst, src, cv::NORM_INF), 0.0);
    }
    // The kernel sums to one and the unsharp mask adds nothing without detail.
    Preprocessing::differenceOfGaussian2(flat, dst, 0.275, 1.1, 0.8, -1);
    EXPECT_EQ(cv::norm(dst, flat, cv::NORM_INF), 0.0);
    Preprocessing::differenceOfGaussian(flat, dst, 5, 0.8);
    EXPECT_EQ(cv::norm(dst, flat, cv::NORM_INF), 0.0);
    EXPECT_EQ(dst.type(), flat.type());
}

// The two-sigma filter sharpens both ways and keeps the mean; the unsharp mask
// on 8 bits clips negative detail, so only the bright line gains contrast.
TEST(Preprocessing, SharpeningOfDarkAndBrightLines)
{
    const cv::Mat src = twoLines();
    cv::Mat dog2, dog;
    Preprocessing::differenceOfGaussian2(src, dog2, 0.275, 1.1, 1.0, -1);
    EXPECT_LT(dog2.at<uchar>(20, 20), 60);
    EXPECT_GT(dog2.at<uchar>(20, 40), 220);
    EXPECT_NEAR(cv::mean(dog2)[0], cv::mean(src)[0], 0.5);

    Preprocessing::differenceOfGaussian(src, dog, 5, 1.0);
    EXPECT_EQ(dog.at<uchar>(20, 20), 60);  // not darkened
    EXPECT_GT(dog.at<uchar>(20, 40), 220); // brightened
    EXPECT_EQ(dog.at<uchar>(20, 0), 150);  // far from both lines
    // Beside the dark line the image is brighter than its blur: lifted.
    EXPECT_GT(dog.at<uchar>(20, 21), 150);

    cv::Mat saturated(8, 8, CV_8UC1, cv::Scalar(200));
    saturated.at<uchar>(4, 4) = 250;
    Preprocessing::differenceOfGaussian(saturated, dog, 5, 4.0);
    EXPECT_EQ(dog.at<uchar>(4, 4), 255);
}

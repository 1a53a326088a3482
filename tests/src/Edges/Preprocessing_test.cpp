#include "src/Edges/Preprocessing.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using Kyr::Edges::Preprocessing;

TEST(Preprocessing, DefaultContrastModeIsClahe)
{
    EXPECT_EQ(Preprocessing::currParams().contrastMode.load(), 1);
}

TEST(Preprocessing, KernelSizeFromSecondSigma)
{
    struct Case {
        double sigma;
        int size;
    };
    for (const Case c : {Case{0.5, 3}, Case{0.8, 3}, Case{0.81, 5}, Case{1.1, 5}, Case{1.102, 7}, Case{2.0, 11}}) {
        EXPECT_EQ(Preprocessing::dogKernelSize(c.sigma), c.size) << c.sigma;
    }
}

TEST(Preprocessing, DifferenceOfGaussianSharpensAroundTheBlur)
{
    cv::Mat src(32, 32, CV_8UC1);
    cv::randu(src, 60, 200);
    cv::Mat dst;
    Preprocessing::differenceOfGaussian(src, dst, 5, 0.5);
    cv::Mat blur, expected;
    cv::GaussianBlur(src, blur, cv::Size(5, 5), 2.0, 2.0, cv::BORDER_REFLECT_101);
    cv::Mat s, b;
    src.convertTo(s, CV_64F);
    blur.convertTo(b, CV_64F);
    cv::Mat(s + 0.5 * (s - b)).convertTo(expected, CV_8U);
    EXPECT_LE(cv::norm(dst, expected, cv::NORM_INF), 1.0);
    EXPECT_EQ(dst.type(), src.type());
}

TEST(Preprocessing, DifferenceOfGaussian2KeepsFlatImagesAndWeightZeroIsNearIdentity)
{
    const cv::Mat flat(16, 16, CV_8UC1, cv::Scalar(100));
    cv::Mat dst;
    Preprocessing::differenceOfGaussian2(flat, dst, 0.275, 1.1, 0.8, -1);
    EXPECT_EQ(cv::norm(dst, flat, cv::NORM_INF), 0.0); // kernel sums to 1

    cv::Mat step(16, 16, CV_8UC1, cv::Scalar(50));
    step.colRange(8, 16).setTo(150);
    Preprocessing::differenceOfGaussian2(step, dst, 0.275, 1.1, 0.8, -1);
    EXPECT_LT(dst.at<uchar>(8, 7), 50);  // undershoot before the step
    EXPECT_GT(dst.at<uchar>(8, 8), 150); // overshoot after it
    cv::Mat plain;
    Preprocessing::differenceOfGaussian2(step, plain, 0.275, 1.1, 0.0, -1);
    EXPECT_LE(cv::norm(plain, step, cv::NORM_INF), 1.0); // sigma 0.275 is almost a delta
}

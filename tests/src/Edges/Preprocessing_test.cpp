#include "src/Edges/Preprocessing.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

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

// A vertical step from 50 to 150 at column 16: the sharpening lowers the dark
// side and raises the bright side by the same amount, only within the
// kernel's reach, more with more weight, and within the 8-bit range.
TEST(Preprocessing, DifferenceOfGaussianSharpensAStepWithinTheKernelsReach)
{
    const auto step = [](int low, int high) {
        cv::Mat image(8, 32, CV_8UC1, cv::Scalar(low));
        image.colRange(16, 32).setTo(high);
        return image;
    };
    const auto filtered = [](const cv::Mat& src, int size, double weight) {
        cv::Mat dst;
        Preprocessing::differenceOfGaussian(src, dst, size, weight);
        EXPECT_EQ(dst.type(), src.type());
        return dst;
    };
    const cv::Mat src = step(50, 150);
    const cv::Mat half = filtered(src, 5, 0.5);
    // The 5-tap Gaussian of sigma 2 (weights 0.152, 0.222, 0.251, 0.222,
    // 0.152) blurs the pixels beside the step to 87.4 and 112.6.
    EXPECT_NEAR(half.at<uchar>(4, 15), 31, 1);
    EXPECT_NEAR(half.at<uchar>(4, 16), 169, 1);
    for (int x = 0; x < 32; ++x) {
        const int d = x < 16 ? 15 - x : x - 16; // distance from the step
        const int moved = std::abs(half.at<uchar>(4, x) - src.at<uchar>(4, x));
        const int mirrored = std::abs(half.at<uchar>(4, 31 - x) - src.at<uchar>(4, 31 - x));
        EXPECT_LE(std::abs(moved - mirrored), 1) << x;
        if (d >= 2) EXPECT_EQ(moved, 0) << x << ": beyond the reach of a 5-tap kernel";
        else EXPECT_GT(moved, 0) << x;
    }
    const cv::Mat strong = filtered(src, 5, 1.0);
    EXPECT_LT(strong.at<uchar>(4, 15), half.at<uchar>(4, 15));
    EXPECT_GT(strong.at<uchar>(4, 16), half.at<uchar>(4, 16));
    const cv::Mat wide = filtered(src, 9, 0.5);
    EXPECT_NE(wide.at<uchar>(4, 13), 50) << "a 9-tap kernel reaches three pixels";
    EXPECT_EQ(cv::norm(filtered(src, 5, 0.0), src, cv::NORM_INF), 0.0) << "weight 0 keeps the image";

    const cv::Mat full = step(0, 255);
    const cv::Mat clipped = filtered(full, 5, 1.0);
    EXPECT_EQ(clipped.at<uchar>(4, 15), 0);
    EXPECT_EQ(clipped.at<uchar>(4, 16), 255);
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

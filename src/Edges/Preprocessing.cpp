/*
 * Sharpens or smooths images through OpenCV; the filters keep no state and read none of the shared
 * settings. One sharpener adds its detail image to the source, the other folds the same idea into
 * a single 1-D kernel.
 */
#include "src/Edges/Preprocessing.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace Kyr::Edges {

Preprocessing::Parameters& Preprocessing::currParams()
{
    static Parameters params;
    return params;
}

void Preprocessing::differenceOfGaussian(const cv::Mat& src, cv::Mat& dst, int kernelSize, double weight)
{
    cv::Mat blurred;
    cv::GaussianBlur(src, blurred, cv::Size(kernelSize, kernelSize), 2.0, 2.0, cv::BORDER_REFLECT_101);
    // weight * (src - blurred) into src's element type, then the saturating sum.
    cv::Mat detail;
    cv::addWeighted(src, weight, blurred, -weight, 0.0, detail);
    // dst is first written here, after the blur and difference are done, so it may be the same Mat
    // as src.
    cv::add(src, detail, dst);
}

int Preprocessing::dogKernelSize(double sigma2)
{
    if (sigma2 <= 0.8) return 3;
    // Always odd: sigma 2.0 gives ceil(3.997) = 4, hence 11. The 0.001 keeps rounding error at
    // exact steps such as 1.1 from adding another 2.
    return 2 * static_cast<int>(std::ceil((sigma2 - 0.001 - 0.8) * 3.3333333333333335)) + 3;
}

void Preprocessing::differenceOfGaussian2(const cv::Mat& src, cv::Mat& dst, double sigma1, double sigma2,
                                          double weight, int kernelSize)
{
    const int size = kernelSize < 0 ? dogKernelSize(sigma2) : kernelSize;
    cv::Mat kernel = weight * (cv::getGaussianKernel(size, sigma1, CV_32F) - cv::getGaussianKernel(size, sigma2, CV_32F));
    kernel.at<float>(size / 2) += 1.0f;
    const float sum = static_cast<float>(cv::sum(kernel)[0]);
    kernel *= 1.0 / static_cast<double>(sum);
    // The 1-D kernel runs along rows and columns, so the 2-D response is its outer product.
    cv::sepFilter2D(src, dst, -1, kernel, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
}

void Preprocessing::bilateralFilter(const cv::Mat& src, cv::Mat& dst, int diameter, double colorSigma,
                                    double spaceSigma)
{
    cv::bilateralFilter(src, dst, diameter, colorSigma, spaceSigma, cv::BORDER_REFLECT_101);
}

} // namespace Kyr::Edges

#include "src/Edges/Preprocessing.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace Kyr::Edges {

Preprocessing::Params& Preprocessing::currParams()
{
    static Params params;
    return params;
}

void Preprocessing::differenceOfGaussian(const cv::Mat& src, cv::Mat& dst, int kernelSize, double weight)
{
    cv::Mat blurred;
    cv::GaussianBlur(src, blurred, cv::Size(kernelSize, kernelSize), 2.0, 2.0, cv::BORDER_REFLECT_101);
    cv::addWeighted(src, 1.0 + weight, blurred, -weight, 0.0, dst);
}

int Preprocessing::dogKernelSize(double sigma2)
{
    if (sigma2 <= 0.8) {
        return 3;
    }
    return 2 * static_cast<int>(std::ceil((sigma2 - 0.801) / 0.3)) + 3;
}

void Preprocessing::differenceOfGaussian2(const cv::Mat& src, cv::Mat& dst, double sigma1, double sigma2,
                                          double weight, int kernelSize)
{
    const int size = kernelSize < 0 ? dogKernelSize(sigma2) : kernelSize;
    const cv::Mat kernel = (1.0 + weight) * cv::getGaussianKernel(size, sigma1, CV_64F)
                           - weight * cv::getGaussianKernel(size, sigma2, CV_64F);
    cv::sepFilter2D(src, dst, -1, kernel, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
}

} // namespace Kyr::Edges

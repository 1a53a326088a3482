// Image pre-filters of the line and tracking code.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>

namespace Kyr::Edges {

class Preprocessing {
public:
    struct Params {
        // 0 none, 1 contrast-limited adaptive histogram equalisation, other
        // values plain histogram equalisation.
        std::atomic<int> contrastMode{1};
    };

    // The process-wide parameters.
    static Params& currParams();

    // dst = src + weight * (src - GaussianBlur(src, kernelSize x kernelSize, sigma 2)).
    static void differenceOfGaussian(const cv::Mat& src, cv::Mat& dst, int kernelSize, double weight);

    // src filtered in x and y with the 1-D kernel (1 + weight) * G(sigma1) - weight * G(sigma2).
    // A negative kernel size is chosen from sigma2.
    static void differenceOfGaussian2(const cv::Mat& src, cv::Mat& dst, double sigma1, double sigma2, double weight,
                                      int kernelSize);

    // The kernel size differenceOfGaussian2 uses for a negative size.
    static int dogKernelSize(double sigma2);
};

} // namespace Kyr::Edges

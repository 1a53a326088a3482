// Filters that condition the grey tracking image before its pyramid is built,
// and the process-wide preprocessing settings. The frame's tracking-pyramid
// build is their caller (through FrameImageFilters, see FrameFilters.h).
// Every operation (re)allocates its output; 8-bit results saturate.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

namespace Kyr::Edges {

class Preprocessing {
public:
    // The process-wide settings. Only `contrastMode` is read by the system;
    // the other fields keep their defaults and nothing depends on them.
    struct Parameters {
        std::int32_t reserved1 = 3;
        double reserved2 = 17.5;
        double reserved3 = 3.0;
        std::int32_t reserved4 = 17;
        double reserved5 = 0.75;
        // Contrast step of the tracking image: 0 none, 1 contrast-limited
        // adaptive histogram equalisation, other values global equalisation.
        std::int32_t contrastMode = 1;
        std::int32_t reserved6 = 3;
    };

    // The one instance, created with the defaults on first use. Nothing in the
    // system writes it; a writer must do so before frames are processed.
    static Parameters& currParams();

    // Unsharp masking: dst = src + weight * (src - G), G the Gaussian blur of
    // src with a kernelSize x kernelSize kernel (odd, positive), sigma 2.0,
    // reflect-101 border. The scaled difference is evaluated in src's element
    // type first, so on 8-bit images only detail brighter than its
    // surroundings is amplified (a negative scaled difference becomes 0).
    static void differenceOfGaussian(const cv::Mat& src, cv::Mat& dst, int kernelSize, double weight);

    // Separable filtering with K = weight * (G(sigma1) - G(sigma2)) + unit
    // impulse, scaled to sum 1 (the mean brightness stays; structures finer
    // than sigma2 are sharpened). A negative kernel size takes
    // dogKernelSize(sigma2); a given size must be odd and positive.
    // Output depth as src's, reflect-101 border.
    static void differenceOfGaussian2(const cv::Mat& src, cv::Mat& dst, double sigma1, double sigma2, double weight,
                                      int kernelSize);

    // The kernel size differenceOfGaussian2 takes for a negative size: 3 up to
    // sigma 0.8, else 2 * ceil((sigma - 0.801) * 10 / 3) + 3.
    static int dogKernelSize(double sigma2);

    // OpenCV's bilateral filter with these arguments and the reflect-101 border.
    static void bilateralFilter(const cv::Mat& src, cv::Mat& dst, int diameter, double colorSigma,
                                double spaceSigma);
};

} // namespace Kyr::Edges

// What the frame images take from the line-feature code: the settings of the
// tracking pyramid and the difference-of-Gaussian pre-filters of the tracking
// image. The line-feature subsystem implements it (src/Edges/FrameFilters.h)
// and the plug-in installs that (ServiceSlot<FrameImageFilters>). Without it
// the defaults of FrameImageOps::PyramidSettings hold and no pre-filter runs.
#pragma once

#include "src/DataStructures/FrameImageOps.h"

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class FrameImageFilters {
public:
    // The pre-filter weight, contrast mode, window side and pyramid levels in effect.
    virtual FrameImageOps::PyramidSettings pyramidSettings() const = 0;
    // dst = src + weight * (src - GaussianBlur(src, kernelSize x kernelSize, sigma 2)),
    // the scaled difference saturated to src's element type before the sum.
    virtual void differenceOfGaussian(const cv::Mat& src, cv::Mat& dst, int kernelSize, double weight) const = 0;
    // src filtered in x and y with weight * (G(sigma1) - G(sigma2)) + unit
    // impulse, scaled to sum 1; a negative kernel size is chosen from sigma2.
    virtual void differenceOfGaussian2(const cv::Mat& src, cv::Mat& dst, double sigma1, double sigma2, double weight,
                                       int kernelSize) const = 0;

    // The installed filters; null without them.
    static const FrameImageFilters* installed();

protected:
    ~FrameImageFilters() = default;
};

} // namespace Tamv6m2p4i30t0

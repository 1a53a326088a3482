// The frame images' pyramid settings and pre-filters as this subsystem
// provides them to the data model: the edge options and the preprocessing filters.
#pragma once

#include "src/DataStructures/FrameImageFilters.h"

namespace Kyr::Edges {

class FrameFilters final : public Tamv6m2p4i30t0::FrameImageFilters {
public:
    Tamv6m2p4i30t0::FrameImageOps::PyramidSettings pyramidSettings() const override;
    void differenceOfGaussian(const cv::Mat& src, cv::Mat& dst, int kernelSize, double weight) const override;
    void differenceOfGaussian2(const cv::Mat& src, cv::Mat& dst, double sigma1, double sigma2, double weight,
                               int kernelSize) const override;

    // The one instance the plug-in installs.
    static const FrameFilters& instance();
};

} // namespace Kyr::Edges

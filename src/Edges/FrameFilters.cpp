/*
 * Carries the data model's filter interface over to this subsystem by plain forwarding: the
 * settings are put together anew at each call from the current options and parameters, and both
 * filters pass their arguments on unchanged.
 */
#include "src/Edges/FrameFilters.h"

#include "src/Edges/EdgeOptions.h"
#include "src/Edges/Preprocessing.h"

namespace Kyr::Edges {

Tamv6m2p4i30t0::FrameImageOps::PyramidSettings FrameFilters::pyramidSettings() const
{
    Tamv6m2p4i30t0::FrameImageOps::PyramidSettings settings;
    settings.dogWeight = EdgeOptions::dogWeight();
    settings.contrastMode = Preprocessing::currParams().contrastMode;
    settings.winSide = EdgeOptions::kltWinSide();
    settings.maxLevel = EdgeOptions::kltMaxPyramidLevel();
    return settings;
}

void FrameFilters::differenceOfGaussian(const cv::Mat& src, cv::Mat& dst, int kernelSize, double weight) const
{
    Preprocessing::differenceOfGaussian(src, dst, kernelSize, weight);
}

void FrameFilters::differenceOfGaussian2(const cv::Mat& src, cv::Mat& dst, double sigma1, double sigma2,
                                         double weight, int kernelSize) const
{
    Preprocessing::differenceOfGaussian2(src, dst, sigma1, sigma2, weight, kernelSize);
}

const FrameFilters& FrameFilters::instance()
{
    // Constant initialisation means no constructor runs at first use; the reference stays valid
    // for the whole run.
    static constexpr FrameFilters filters;
    return filters;
}

} // namespace Kyr::Edges

// The grey image of a neutral board from a colour camera's raw Bayer mosaic:
// every pixel its own sample, each of the four mosaic sites scaled so that
// its mean over the image equals the mean of the two green sites. No pixel
// is interpolated from its neighbours, as a demosaiced channel would be.
#pragma once

#include <opencv2/core.hpp>

namespace FactoryCalib {

// An 8-bit one-channel mosaic in; the same size and type out. Anything else
// comes back unchanged.
cv::Mat balancedMosaicGrey(const cv::Mat& mosaic);

} // namespace FactoryCalib

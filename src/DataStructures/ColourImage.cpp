/*
 * Turns single-channel colour camera images into BGR by demosaicking them and passes other images
 * through.
 */
#include "src/DataStructures/ColourImage.h"

#include <opencv2/imgproc.hpp>

namespace RenderTools {

void demosaicColour(const cv::Mat& raw, cv::Mat& bgr)
{
    cv::cvtColor(raw, bgr, cv::COLOR_BayerBG2BGR_EA);
}

cv::Mat colourToBgr(const cv::Mat& image)
{
    // The returned image shares its pixels with the input.
    if (image.channels() != 1 || image.empty())
        return image;
    cv::Mat bgr;
    demosaicColour(image, bgr);
    return bgr;
}

} // namespace RenderTools

/*
 * Stateless steps that turn a frame's colour and depth images into its derived ones.
 * undistortedGrey yields the image that buildTrackingPyramid passes through enhanced before
 * splitting it into levels; exclusionMask works separately, from depth and optionally colour.
 * Missing input gives an empty result instead of an error, which lets callers test for emptiness.
 */
#include "src/DataStructures/FrameImageOps.h"

#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/FrameImageFilters.h"

#include "KyrCore/EdgeDetection.h"
#include "KyrCore/KyrCore.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tamv6m2p4i30t0 {

const FrameImageFilters* FrameImageFilters::installed() { return ServiceSlot<FrameImageFilters>::get(); }

namespace FrameImageOps {

cv::Mat undistortedGrey(const cv::Mat& colour, const cv::Mat& map1, const cv::Mat& map2)
{
    if (colour.empty() || map1.empty()) {
        return {};
    }
    cv::Mat grey;
    if (colour.channels() == 1) {
        grey = colour;
    } else {
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    }
    cv::Mat out;
    cv::remap(grey, out, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return out;
}

cv::Mat enhanced(const cv::Mat& grey, const PyramidSettings& settings)
{
    cv::Mat filtered;
    const FrameImageFilters* filters = FrameImageFilters::installed();
    // A weight of practically zero counts as no filter. The assignment shares pixels with grey, so
    // with contrast mode 0 as well the returned image is the input's own buffer, not a copy.
    if (!filters || std::abs(settings.dogWeight) < std::numeric_limits<double>::epsilon()) {
        filtered = grey;
    } else if (settings.dogWeight > 0.0) {
        filters->differenceOfGaussian2(grey, filtered, 0.275, 1.1, settings.dogWeight, -1);
    } else {
        filters->differenceOfGaussian(grey, filtered, 5, std::abs(settings.dogWeight));
    }
    cv::Mat out;
    if (settings.contrastMode == 0) {
        out = filtered;
    } else if (settings.contrastMode == 1) {
        EdgeDetection::clahe(filtered, out);
    } else {
        cv::equalizeHist(filtered, out);
    }
    return out;
}

void buildTrackingPyramid(const cv::Mat& grey, const PyramidSettings& settings, std::vector<cv::Mat>& pyramid)
{
    pyramid.clear();
    if (grey.empty()) {
        return;
    }
    // With derivatives on, level k lies at index 2k and its gradient at 2k + 1, so maxLevel 3
    // gives up to 8 entries; a small image can end the pyramid sooner.
    cv::buildOpticalFlowPyramid(enhanced(grey, settings), pyramid, cv::Size(settings.winSide, settings.winSide),
                                settings.maxLevel, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
}

cv::Mat exclusionMask(const cv::Mat& depth, const cv::Mat& colour, const MaskSettings& settings)
{
    if (depth.empty()) {
        return {};
    }
    const cv::Size size = depth.size();
    cv::Mat mask(size, CV_8UC1, cv::Scalar(0));
    // Nonzero marks an excluded pixel. Each step is ORed in, so no later step can bring a pixel
    // back.
    cv::bitwise_or(mask, KyrCore::length(depth, settings.maxDistance), mask);
    cv::bitwise_or(mask, KyrCore::crop(size, settings.cropBorder), mask);
    cv::bitwise_or(mask, KyrCore::circle(size, std::max(size.width, size.height) / 2), mask);
    if (settings.criticalColor < 0 || colour.empty()) {
        return mask;
    }
    cv::Mat colourEdges = KyrCore::edges(colour, settings.criticalColor);
    if (colourEdges.size() != size) {
        // The AND below needs equal sizes; nearest neighbour copies edge values without blending
        // them into intermediate ones.
        cv::resize(colourEdges, colourEdges, size, 0.0, 0.0, cv::INTER_NEAREST);
    }
    cv::Mat critical;
    // Only pixels marked in both edge images are excluded; an edge in colour alone, such as
    // printed texture on a flat surface, adds nothing.
    cv::bitwise_and(colourEdges, KyrCore::edges(depth, settings.criticalColor, 0.0, 3.5), critical);
    cv::bitwise_or(mask, critical, mask);
    return mask;
}

} // namespace FrameImageOps

} // namespace Tamv6m2p4i30t0

// Binary descriptors of image key points behind one small interface, so the
// matchers can take our own triplet descriptor (LatchDescriptor.h) or
// OpenCV's ORB descriptor alike. Descriptors are rows of bytes (CV_8U), one
// row per key point, compared by Hamming distance.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <memory>
#include <vector>

namespace Tamv6m2p4i30t0 {

class DescriptorExtractor {
public:
    virtual ~DescriptorExtractor() = default;

    // Bytes per descriptor row.
    virtual int descriptorSize() const = 0;

    // Describes the key points (positions in pixels of `image`, OpenCV's
    // pixel-centre convention; angles in degrees where the extractor uses
    // them). `image` is 8-bit, one channel or three in blue-green-red order
    // (taken as grey). Key points the extractor cannot describe (too near the
    // border) are removed from the list; `descriptors` gets one row per key
    // point left, in their order, and is empty when none is left. An image of
    // another type, or an empty one, describes nothing.
    virtual void compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keyPoints, cv::Mat& descriptors) const = 0;
};

// OpenCV's ORB descriptor (32 bytes) of the given detector's settings; like
// the ORB object itself, for one thread at a time.
std::unique_ptr<DescriptorExtractor> makeOrbExtractor(const cv::Ptr<cv::ORB>& orb);

// The pyramid the descriptor matchers detect on: the contrast-enhanced grey
// colour image (`enhancement` as KyrCore::enhance takes it) as entry 0 and,
// for an even `level` above 0, its halvings up to entry `level` (entry 2k
// the image reduced k times, odd entries empty). Empty for an empty image.
// The frame's own colour pyramid is left alone.
std::vector<cv::Mat> descriptorPyramid(const cv::Mat& colour, int enhancement, int level);

} // namespace Tamv6m2p4i30t0

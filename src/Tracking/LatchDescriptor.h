// A binary descriptor of triplet patch comparisons, after the method of
// "LATCH: Learned Arrangements of Three Patch Codes" (Levi and Hassner,
// 2016): each bit compares a small anchor patch with two companion patches
// of the key point's window and tells which companion is more like the
// anchor (the smaller sum of squared grey differences). Comparing patches
// instead of single pixels makes the bits robust to noise without smoothing
// the image first.
//
// Our arrangement: the window is kWindow x kWindow pixels about the key
// point; the mini patches are (2 * halfPatch + 1) pixels square; the triplets'
// centres are drawn once, from a fixed seed, from a Gaussian about the
// window's centre (sigma kWindow / 5), kept inside the window and rejected
// when the two companions nearly coincide (less than halfPatch apart). Every
// instance with the same settings has the same arrangement, so descriptors
// of different instances and runs compare. The bits follow their triplets:
// bit i is bit (i mod 8) of byte i / 8, set when the first companion differs
// more from the anchor than the second.
//
// With rotation invariance the window is sampled (bilinear) turned by the
// key point's angle (degrees, the direction (cos a, sin a) in image
// coordinates, as ORB gives it; a negative angle counts as 0), so the bits of
// a rotated view agree. The window is not scaled: key points should come
// from one scale of the image, as the frame-to-frame matcher's do.
//
// A key point is described only when its whole window (when turned, the
// circle around it) lies inside the image; others are dropped.
//
// Thread use: the arrangement is fixed at construction; compute is const and
// describes the key points in parallel (src/Base/ParallelLoop.h).
#pragma once

#include "src/Tracking/DescriptorExtractor.h"

namespace Tamv6m2p4i30t0 {

class LatchDescriptor : public DescriptorExtractor {
public:
    static constexpr int kWindow = 48;

    struct Triplet {
        cv::Point anchor, first, second; // offsets from the window's centre, pixels
    };

    // `bytes` from 1 to 64 (8 bits each), `halfPatch` from 1 to 8; values
    // outside are clamped into the range.
    explicit LatchDescriptor(int bytes = 64, bool rotationInvariance = true, int halfPatch = 3);

    int descriptorSize() const override { return m_bytes; }
    void compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keyPoints, cv::Mat& descriptors) const override;

    const std::vector<Triplet>& triplets() const { return m_triplets; }
    int halfPatch() const { return m_halfPatch; }
    bool rotationInvariance() const { return m_rotationInvariance; }

private:
    void describe(const cv::Mat& grey, const cv::KeyPoint& keyPoint, float* window, std::uint8_t* row) const;

    int m_bytes;
    bool m_rotationInvariance;
    int m_halfPatch;
    std::vector<Triplet> m_triplets;
};

} // namespace Tamv6m2p4i30t0

// The blob detector's last refinement of a blob's ellipse: a least-squares
// fit of a blurred-ellipse intensity model to the grey values of the pixels
// along its outline,
//     grey(p) = inner + (outer - inner) * Phi(d(p) / sigma),
// d the signed distance of the pixel centre p from the ellipse (positive
// outside, to first order: the implicit function over its gradient), Phi the
// standard normal distribution. Every pixel of the band counts with its own
// value, so the fit has no crossing interpolation and no quantisation step of
// its own; a smooth symmetric blur of any width (the fitted sigma takes in the
// lens blur and the pixel's area) leaves the centre where it is (blurred
// discs: within 0.002 px). A blur by a sampled kernel is no smooth profile at
// every sub-pixel phase: some 0.002 px of centre error per blob remain.
//
// Units: pixels of the image given, centres at integer coordinates; grey
// levels of that image. Thread-safe (no state).
#pragma once

#include <optional>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0::blobdetail {

struct EdgeModelStart {
    cv::RotatedRect ellipse; // the ellipse of the sub-pixel edge points
    double inner = 0.0;      // grey inside the blob
    double outer = 0.0;      // grey of the ring around it
};

// The refined ellipse; empty when the band has too few pixels inside the
// image, the normal equations are singular, the fit does not settle, or it
// runs off the start (centre more than half a pixel away, an axis more than
// a tenth longer or shorter, the contrast reversed): the caller keeps its
// start then.
std::optional<cv::RotatedRect> fitBlurredEllipse(const cv::Mat& grey, const EdgeModelStart& start);

} // namespace Tamv6m2p4i30t0::blobdetail

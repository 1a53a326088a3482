// The camera-calibration library's circle blob detector: finds round blobs
// of one brightness over a sweep of grey thresholds, fits an ellipse to the
// outline of each with sub-pixel edge points and, for dark blobs, reads the
// code ring of coded ring markers (RingMarkerCode.h) around it.
//
// Contract
//   - Input: an 8-bit image, one channel (grey) or three (blue-green-red,
//     taken as grey); anything else, or an empty image, finds nothing. The
//     mask, when not empty, is an 8-bit one-channel image of the same size:
//     a blob counts only where the mask is non-zero at its centre.
//   - Output: one CircularMarker per blob, in image pixels of the input
//     (pixel centres at integer coordinates), ordered by their centres (top
//     to bottom, then left to right). The list is cleared first.
//   - Areas (minArea, maxArea) are in square pixels of the input image,
//     whatever the working scale; the distance between blobs in its pixels too.
//   - A detector is immutable after construction: `detect` may run on
//     several threads at once. It throws nothing for bad input; bad
//     parameters (see Params) throw std::invalid_argument when it is built.
#pragma once

#include "VekCamCal/CircularMarker.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class VgOrvandineBlobDetector {
public:
    // The leading fields follow OpenCV's blob-detector parameters (the
    // thresholds as integers); the detector's own follow them.
    struct Params {
        std::int32_t thresholdStep = 10;  // > 0
        std::int32_t minThreshold = 50;   // thresholds minThreshold, +step, ... below maxThreshold
        std::int32_t maxThreshold = 220;
        std::size_t minRepeatability = 2; // thresholds at which a blob must be found (>= 1)
        float minDistBetweenBlobs = 10.f; // blobs of different thresholds closer than this are one
        bool filterByColor = true;
        std::uint8_t blobColor = 0;       // 0 dark blobs, 255 light blobs
        bool filterByArea = true;
        float minArea = 25.f;
        float maxArea = 5000.f;
        bool filterByCircularity = true;
        float minCircularity = 0.5f;      // 4 pi area / perimeter^2 (an ellipse of axes 1 : 0.3 has 0.6)
        float maxCircularity = FLT_MAX;
        bool filterByInertia = true;
        float minInertiaRatio = 0.1f;     // minor over major second moment
        float maxInertiaRatio = FLT_MAX;
        bool filterByConvexity = true;
        float minConvexity = 0.7f;        // area over hull area (of the pixel outline: thin ellipses fall to 0.8)
        float maxConvexity = FLT_MAX;

        // Smallest grey difference between a blob and the ring around it.
        double minContrast = 30.0;
        // Largest root mean square distance of the outline's edge points from
        // the fitted ellipse, in working-image pixels: a printed dot stays near
        // 0.06, code-ring sectors and texture spots lie well above. <= 0 keeps all.
        double maxFitResidual = 0.25;
        std::int32_t whiteCircleId = 0;   // id of light plain circles
        std::int32_t blackCircleId = 1;   // id of dark plain circles
        // Radii at which the code ring is sampled, spread over its width (1:
        // its middle only). 1 to 9.
        std::int32_t codeReadRadii = 1;
        bool readCodes = true;            // read the code ring of dark blobs
        bool refineEdges = true;          // sub-pixel edge points and the outline's grey (else the contour)
        // Scale of the image the blobs are searched in (0 < scale <= 1); the
        // ellipses are refined there too and handed back in input pixels.
        double scale = 1.0;
    };

    VgOrvandineBlobDetector();
    explicit VgOrvandineBlobDetector(const Params& params);

    void detect(const cv::Mat& image, std::vector<CircularMarker>& markers, const cv::Mat& mask = cv::Mat()) const;
    const Params& params() const { return m_params; }

private:
    Params m_params;
};

} // namespace Tamv6m2p4i30t0

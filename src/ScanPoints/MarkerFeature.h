// One ring-marker detection in one frame, and how the detector's results
// become detections: the detector settings for an image size and the
// selection of coded markers.
//
// Units: image positions in pixels of the frame's colour image (distorted,
// pixel centres at integer coordinates); normalised positions undistorted
// by the colour camera's model, (x/z, y/z) in the colour camera's frame;
// 3-D positions in metres (see DetectMarkers.h for their frames).
#pragma once

#include "VekCamCal/CameraSensor.h"
#include "VekCamCal/CircularMarker.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"

#include <opencv2/core.hpp>

#include <vector>

namespace Tamv6m2p4i30t0 {

struct MarkerFeature {
    int code = 0;                      // at least 1000
    cv::RotatedRect ellipse;           // the detected dot, image pixels
    float extentFactor = 0.f;          // the marker covers the ellipse's size times this
    double fitResidual = 0.0;          // the detector's, then the plane fit's (metres)
    double validity = 0.0;             // the detector's reading quality, carried
    cv::Point2d imagePosition;         // ellipse centre, possibly corrected for perspective
    cv::Point2d normalisedPosition;
    cv::Vec3d position3D{0, 0, 0};     // frame coordinates; sequence coordinates when known
    bool known = false;                // taken over from the reference object
};

// Images above this many pixels (640 x 480) get the large-image settings.
constexpr int kLargeImagePixels = 307200;

// The detector settings for a colour image of `size`: thresholds 50 to 200
// in steps of 20, repeatability 1, blob areas 15 to 2500 square pixels (50
// to 10000 for large images), the code ring read at one radius, sub-pixel
// edges, and working scale 1 (0.5 for large images in fast mode).
VgOrvandineBlobDetector::Params ringMarkerDetectorParams(cv::Size size, bool fastMode);

// Detections of the coded markers among `markers`, in their order: those
// with a code number of at least 1000 (plain circles carry smaller ids).
// Their normalised positions come from `camera`'s undistortion.
std::vector<MarkerFeature> ringMarkerFeatures(const std::vector<CircularMarker>& markers, const CameraSensor& camera);

} // namespace Tamv6m2p4i30t0

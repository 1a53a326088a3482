// One circular blob found in an image by the circle blob detector
// (VgOrvandineBlobDetector.h): the ellipse of its outline and its number.
//
// Coded ring markers: a dark centre dot inside a light gap ring, a code ring
// of 16 sectors and a light quiet zone (RingMarkerCode.h). The ellipse is the
// dot's outline; `id` is the decoded code number (>= 1000). Blobs without a
// readable code carry the detector's circle numbers instead (white and black
// circle ids of its parameters, 0 and 1 by default), so id < 1000 tells a
// plain circle from a coded marker.
//
// Units: image pixels of the image given to the detector, pixel centres at
// integer coordinates; the angle of the ellipse in degrees (cv::RotatedRect).
#pragma once

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0 {

class CircularMarker {
public:
    cv::RotatedRect ellipse;          // outline of the dot (its centre is the raw centre)
    int id = 0;                       // code number, or the white/black circle id
    cv::Point2f correction{0.f, 0.f}; // added to the raw centre by correctedCenter (set by callers)
    // The printed marker covers the ellipse's width and height times this
    // factor (3.2 for ring markers, 1 for plain circles).
    double extentFactor = 1.0;
    // Root mean square distance of the outline's edge points from the ellipse (pixels).
    double fitResidual = 0.0;
    // How clearly the code ring was read: the smallest distance of a sector's
    // mean grey from the reading threshold, over the dot-to-gap contrast
    // (0 for plain circles; up to 0.5 for an ideal print).
    double validity = 0.0;

    cv::Point2f correctedCenter() const { return ellipse.center + correction; }
    cv::RotatedRect correctedEllipse() const
    {
        return cv::RotatedRect(correctedCenter(), ellipse.size, ellipse.angle);
    }
    bool isCoded() const { return id >= 1000; }
};

} // namespace Tamv6m2p4i30t0

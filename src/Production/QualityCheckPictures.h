// The pictures of the quality-check report, drawn from the run's own
// figures: each marker pair's distance error against its tolerance, the
// frame-wise distance errors of each pair over the sequence, and a wall's
// distances from its fitted plane as a coloured map.
//
// Units: millimetres in the plots (the report keys ending "-mm"); the wall
// map takes points in metres and shows millimetres. Pure functions that
// return BGR images; any thread may use them.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Production {

// One marker pair of the distance check.
struct DistanceBar {
    std::string label;     // "Marker_001001 - Marker_001004"
    double errorMm = 0.0;  // |measured - nominal|
    bool measured = true;  // false: a marker of the pair was not measured
};

// A bar per pair, green within `limitMm` and red beyond, with the limit
// (and, when above 0, the X variant's `xLimitMm`) as vertical lines.
cv::Mat drawDistanceErrors(const std::vector<DistanceBar>& pairs, double limitMm, double xLimitMm);

// The signed distance errors of one pair in the frames that saw both markers.
struct FrameSeries {
    std::string label;
    std::vector<std::pair<int, double>> errorsMm;  // frame index, error
};

// One line per pair over the frame index, with the band of +-`limitMm`; the
// axis ends at five times the limit, points beyond it sit on its edges.
cv::Mat drawFrameWiseErrors(const std::vector<FrameSeries>& series, double limitMm);

// A wall's points (metres) and the plane fitted through them.
struct WallPoints {
    std::vector<cv::Point3d> points;
    cv::Point3d position;  // a point of the plane
    cv::Vec3d normal;      // unit normal
    std::vector<cv::Point3d> corners;  // the marker polygon, in order
};

// The wall seen along its normal: each cell the mean signed distance of its
// points from the plane, blue below and red above, white on the plane,
// saturated at +-`scaleMm`; cells without points grey; the marker polygon
// drawn over it; a colour bar beside it. A short note instead of the map
// when the wall has fewer than three points.
cv::Mat drawWallResiduals(const WallPoints& wall, const std::string& title, double scaleMm);

} // namespace Production

// Point lists of the optical-flow routines of tracking and the marker of a
// lost point.
//
// Positions are single-precision image pixels (x right, y down, pixel centres
// at whole numbers, OpenCV's convention). A lost position is INVALID_POINT,
// (FLT_MAX, FLT_MAX); a point counts as lost when either coordinate equals
// FLT_MAX. Routines that take lists of points also treat points that are not
// finite as lost and never hand them to OpenCV.
#pragma once

#include <cfloat>
#include <cmath>
#include <vector>

#include <opencv2/core/types.hpp>

namespace Tamv6m2p4i30t0 {

using PointList = std::vector<cv::Point2f>;

inline const cv::Point2f INVALID_POINT(FLT_MAX, FLT_MAX);

inline bool isInvalidPoint(const cv::Point2f& p) { return p.x == FLT_MAX || p.y == FLT_MAX; }

// Usable as a flow position: not lost and finite.
inline bool isUsablePoint(const cv::Point2f& p)
{
    return !isInvalidPoint(p) && std::isfinite(p.x) && std::isfinite(p.y);
}

// A double-precision position as a flow point; INVALID_POINT when it does not
// fit a float (a point mapped onto a transform's vanishing line, a NaN).
inline cv::Point2f toFlowPoint(double x, double y)
{
    if (!(std::abs(x) < FLT_MAX) || !(std::abs(y) < FLT_MAX)) return INVALID_POINT;
    return {static_cast<float>(x), static_cast<float>(y)};
}

} // namespace Tamv6m2p4i30t0

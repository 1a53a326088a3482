/*
 * Provides two stateless helpers for the board search: a fixed set of detector settings, and the
 * x/y bounds of a marker map, whose z values are ignored.
 */
#include "src/Calibration/CodedBoardSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace CodedBoardSearch {

Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params blobParams()
{
    Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 20;
    p.minThreshold = 40;
    p.maxThreshold = 200;
    p.minRepeatability = 2;
    p.minDistBetweenBlobs = 5.f;
    p.blobColor = 0;
    p.minArea = 10.f;
    p.maxArea = 40000.f;
    p.minContrast = 30.0;
    p.codeReadRadii = 3;
    p.scale = 0.5;
    return p;
}

void outline(const std::map<int, cv::Point3d>& board, cv::Point2d& min, cv::Point2d& max)
{
    const double inf = std::numeric_limits<double>::infinity();
    min = {inf, inf};
    max = {-inf, -inf};
    double pitch = inf;
    for (const auto& [id, p] : board) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y)};
        for (const auto& [other, q] : board)
            if (other != id)
                pitch = std::min(pitch, std::hypot(p.x - q.x, p.y - q.y));
    }
    // With a single marker the pitch is still infinite, and half of it would stretch the rectangle
    // without end. Markers at x 0, 0.04 and 0.10 on one row give pitch 0.04 and margin 0.02, so x
    // runs from -0.02 to 0.12.
    const double margin = std::isfinite(pitch) ? 0.5 * pitch : 0.0;
    min -= cv::Point2d(margin, margin);
    max += cv::Point2d(margin, margin);
}

} // namespace CodedBoardSearch

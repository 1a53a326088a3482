// How differently a made camera and the true one project the points the true
// camera sees: device-frame points on the true viewing rays of a pixel grid
// over the whole image (edges and corners included) at the scanner's working
// depths, 0.3 to 1.2 m. The made camera's pixel for each point against the
// grid pixel it came from, in pixels.
#pragma once

#include "VekCamCal/CameraSensor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace factory_accuracy_test {

namespace Tam = Tamv6m2p4i30t0;

struct ProjectionDifference {
    double rms = 0, max = 0; // pixels
    int points = 0;
};

// The grid: `columns` x `rows` pixels from the first to the last pixel centre
// of each axis. The window: the old interior grid at 1/16 to 15/16 of the
// width and 1/12 to 11/12 of the height, for comparison.
struct PixelGrid {
    int columns = 33, rows = 27;
    bool window = false;
};

inline std::vector<cv::Point2d> gridPixels(cv::Size size, const PixelGrid& grid)
{
    std::vector<cv::Point2d> pixels;
    if (grid.window) {
        for (int gy = 1; gy < 12; ++gy)
            for (int gx = 1; gx < 16; ++gx)
                pixels.emplace_back(size.width * gx / 16.0, size.height * gy / 12.0);
        return pixels;
    }
    for (int j = 0; j < grid.rows; ++j)
        for (int i = 0; i < grid.columns; ++i)
            pixels.emplace_back((size.width - 1.0) * i / (grid.columns - 1), (size.height - 1.0) * j / (grid.rows - 1));
    return pixels;
}

inline ProjectionDifference projectionDifference(const Tam::CameraSensor& made, const Tam::CameraSensor& truth,
                                                 const PixelGrid& grid = {})
{
    const std::vector<cv::Point2d> pixels = gridPixels(truth.imageSize(), grid);
    std::vector<cv::Point2d> normalised;
    truth.undistortPoints(pixels, normalised);
    const cv::Matx33d Rt = truth.rotation().t();
    const cv::Vec3d centre = truth.center();
    std::vector<cv::Point3d> points;
    std::vector<cv::Point2d> expected;
    for (double depth = 0.3; depth <= 1.2001; depth += 0.15)
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            const cv::Vec3d p = Rt * (cv::Vec3d(normalised[k].x, normalised[k].y, 1.0) * depth) + centre;
            points.emplace_back(p[0], p[1], p[2]);
            expected.push_back(pixels[k]);
        }
    std::vector<cv::Point2d> projected;
    made.projectPoints(points, projected);
    ProjectionDifference out;
    double sum = 0;
    for (std::size_t k = 0; k < projected.size() && k < expected.size(); ++k) {
        const double d = cv::norm(projected[k] - expected[k]);
        sum += d * d;
        out.max = std::max(out.max, d);
        ++out.points;
    }
    out.rms = out.points ? std::sqrt(sum / out.points) : 0;
    return out;
}

} // namespace factory_accuracy_test

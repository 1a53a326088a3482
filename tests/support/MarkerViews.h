// Views of the simulated world for ring-marker tests: a rig pose looking at
// a point, the colour camera's pose for a rig pose, and the sparse depth dots
// a colour frame gets (one per 8 x 8 pixel cell at a seeded random pixel of
// the cell, about the laser pattern's density; the true surface point in
// the colour camera's coordinates moved along its ray by Gaussian noise of
// 0.5 mm, the laser-dot triangulation's depth noise near 1 m). Rows of the
// dots: pixel x, pixel y, camera x, y, z (metres). Poses: X_to = R X_from + t.
#pragma once

#include "sim/world/ColourRenderer.h"
#include "sim/world/ScannerRig.h"

#include "VekCamCal/CameraSensor.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <random>

namespace marker_views {

// A rig at `eye` looking at `target` (world y down, rig y down).
inline sim::Pose lookingAt(const cv::Vec3d& eye, const cv::Vec3d& target)
{
    const cv::Vec3d z = cv::normalize(target - eye);
    const cv::Vec3d x = cv::normalize(cv::Vec3d(0, 1, 0).cross(z));
    const cv::Vec3d y = z.cross(x);
    const cv::Matx33d R(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
    return {R, -(R * eye)};
}

// World to colour camera for the rig at `rig` (world to rig).
inline sim::Pose cameraPose(const sim::Pose& rig, const Tamv6m2p4i30t0::CameraSensor& colour)
{
    const cv::Matx33d Rc = colour.rotation();
    const cv::Vec3d tc = colour.translation();
    return {Rc * rig.R, Rc * rig.t + tc};
}

inline cv::Mat sampledDots(const sim::ColourFrame& view, const sim::Pose& camera, unsigned seed)
{
    constexpr int kCell = 8;
    constexpr double kDepthNoise = 0.0005;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> offset(0, kCell - 1);
    std::normal_distribution<double> noise(0.0, kDepthNoise);
    cv::Mat rows(0, 5, CV_32F);
    for (int y0 = 0; y0 + kCell <= view.truth.points.rows; y0 += kCell)
        for (int x0 = 0; x0 + kCell <= view.truth.points.cols; x0 += kCell) {
            const int x = x0 + offset(random), y = y0 + offset(random);
            const cv::Vec3f w = view.truth.points.at<cv::Vec3f>(y, x);
            if (!std::isfinite(w[0]))
                continue;
            const cv::Vec3d p = camera.apply(cv::Vec3d(w[0], w[1], w[2]));
            const cv::Vec3d q = p + noise(random) * cv::normalize(p);
            const cv::Mat row = (cv::Mat_<float>(1, 5) << x, y, q[0], q[1], q[2]);
            rows.push_back(row);
        }
    return rows;
}

} // namespace marker_views

/*
 * Gives the pose of a camera that rests at listed poses and glides between them, and draws random
 * poses that keep a whole board in the image. heldPose() sorts a path time into a hold or a move;
 * at() then returns the stored pose plus tremor, or a blend of two neighbours. boardViewPoses() is
 * independent of the class, but its result has the form the constructor takes.
 */
#include "sim/video/StillPosePath.h"

#include "sim/calibration/PoseTools.h"

#include "VekCamCal/CameraSensor.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace KyrSim {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

double smoothStep(double x)
{
    // The clamp keeps rounding at the ends of a move from overshooting a pose. x = 0.25 gives
    // 0.0625 * 2.5 = 0.156.
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

cv::Vec3d centre(const sim::Pose& p) { return -(p.R.t() * p.t); }

sim::Pose fromCentre(const cv::Matx33d& R, const cv::Vec3d& c) { return {R, -(R * c)}; }

// From a to b by the fraction f: the centre on the line, the rotation about the one axis.
sim::Pose between(const sim::Pose& a, const sim::Pose& b, double f)
{
    cv::Vec3d turn;
    // The turn from a to b as axis times angle, so scaling it by f turns evenly; f = 1 gives a.R *
    // a.R^T * b.R = b.R.
    cv::Rodrigues(cv::Mat(a.R.t() * b.R), turn);
    cv::Matx33d partial;
    cv::Rodrigues(turn * f, partial);
    return fromCentre(a.R * partial, centre(a) + f * (centre(b) - centre(a)));
}

} // namespace

StillPosePath::StillPosePath(std::vector<sim::Pose> poses, double holdS, double moveS, double tremorM)
    : m_poses(std::move(poses)), m_hold(holdS), m_move(moveS), m_tremor(tremorM)
{
    // The form !(x > 0) rejects NaN as well.
    if (m_poses.empty() || !(holdS > 0) || !(moveS > 0))
        throw std::invalid_argument("a still-pose path needs poses and a hold and a move above 0 s");
}

int StillPosePath::heldPose(double s) const
{
    const double cycle = m_hold + m_move;
    const int last = static_cast<int>(m_poses.size()) - 1;
    // With three poses, a hold of 2 s and a move of 1 s, s = 4 lies 1 s into cycle 1 and gives 1,
    // while s = 5.5 lies 2.5 s into it and gives -1. Times before the start count as 0.
    const int i = std::clamp(static_cast<int>(std::floor(std::max(s, 0.0) / cycle)), 0, last);
    return i == last || std::max(s, 0.0) - holdStart(i) < m_hold ? i : -1;
}

sim::Pose StillPosePath::at(double s) const
{
    const int held = heldPose(s);
    if (held < 0) {
        // heldPose() gives -1 only before the last pose, so i + 1 exists here.
        const int i = static_cast<int>(std::floor(s / (m_hold + m_move)));
        const double f = smoothStep((s - holdStart(i) - m_hold) / m_move);
        return between(m_poses[static_cast<std::size_t>(i)], m_poses[static_cast<std::size_t>(i) + 1], f);
    }
    const sim::Pose& p = m_poses[static_cast<std::size_t>(held)];
    const double w = 2.0 * std::numbers::pi * s;
    // Three unrelated frequencies (1.3, 1.7 and 0.9 Hz) keep the wobble from tracing one line;
    // each axis stays within m_tremor.
    const cv::Vec3d wobble(std::sin(1.3 * w), std::sin(1.7 * w + 1.0), std::sin(0.9 * w + 2.0));
    return fromCentre(p.R, centre(p) + m_tremor * wobble);
}

std::vector<sim::Pose> boardViewPoses(const BoardViewPlan& plan, const sim::Pose& boardToWorld,
                                      const cv::Rect2d& outline, const Tamv6m2p4i30t0::CameraSensor& camera)
{
    const cv::Point2d middle(outline.x + outline.width / 2, outline.y + outline.height / 2);
    const std::vector<cv::Point3d> corners{{outline.x, outline.y, 0},
                                           {outline.x + outline.width, outline.y, 0},
                                           {outline.x, outline.y + outline.height, 0},
                                           {outline.x + outline.width, outline.y + outline.height, 0}};
    const cv::Size size = camera.imageSize();
    const sim::Pose worldToBoard = boardToWorld.inverse();
    std::vector<sim::Pose> poses;
    for (int i = 0; i < plan.views; ++i) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // Hashed from seed, view, attempt and k, so retries in one view leave the others
            // unchanged. Each quantity needs its own k, or two would vary together.
            const auto u = [&](double lo, double hi, int k) { return sim::uniformIn(lo, hi, plan.seed, i, attempt, k); };
            const double z = u(plan.nearM, plan.farM, 0);
            const double axisAngle = u(0.0, 2.0 * std::numbers::pi, 1);
            const double tilt = plan.maxTiltDeg * kDeg * u(0.0, 1.0, 2);
            const cv::Matx33d R = sim::axisAngle({0, 0, 1}, u(-10.0, 10.0, 3) * kDeg) *
                                  sim::axisAngle({std::cos(axisAngle), std::sin(axisAngle), 0}, tilt);
            const cv::Vec3d at(u(-0.35, 0.35, 4) * z, u(-0.25, 0.25, 5) * z, z);
            // This translation puts the board's middle exactly at `at`, whatever R is: R * middle
            // + at - R * middle = at.
            const sim::Pose boardToCamera{R, at - R * cv::Vec3d(middle.x, middle.y, 0)};
            std::vector<cv::Point3d> inCamera;
            for (const cv::Point3d& c : corners) {
                const cv::Vec3d p = boardToCamera.apply({c.x, c.y, c.z});
                inCamera.emplace_back(p[0], p[1], p[2]);
            }
            std::vector<cv::Point2d> pixels;
            camera.projectPoints(inCamera, pixels, true, true);
            const bool inside = std::all_of(pixels.begin(), pixels.end(), [&](const cv::Point2d& q) {
                return q.x >= 4 && q.y >= 4 && q.x <= size.width - 5 && q.y <= size.height - 5;
            });
            if (!inside)
                continue;
            // The first attempt that fits ends the view. A view with no fit in 1000 attempts adds
            // nothing, so the result can be shorter than plan.views.
            poses.push_back(sim::compose(boardToCamera, worldToBoard));
            break;
        }
    }
    return poses;
}

} // namespace KyrSim

// A synthetic multi-board capture for the multi-camera calibration: the
// simulated rig's three cameras (channels 10, 20, 21) before the first
// boards of the factory's multi-board wall, in frames where every camera
// sees two boards or more. Per frame, camera and visible mark an
// observation as the capture loop makes it: the mark's true image ellipse
// (perspective and lens distortion, so its centre carries the real bias)
// with Gaussian noise on its centre; coded markers carry their code and
// board (what the board detector identifies), plain and grid circles the
// detector's dark-circle id 1 and no board.
//
// Frames: world metres (sim), rig poses world to rig; the calibration
// truth is the device calibration of the rig (colour camera at the
// origin). Noise: `sigma` is the RMS length of the 2-D centre error (each
// axis sigma / sqrt 2).
#pragma once

#include "src/Calibration/ExtendedBoardDetector.h"

#include "VekCamCal/CameraCalibrationFit.h"
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"
#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace multiboard_test {

namespace Tam = Tamv6m2p4i30t0;

inline constexpr int kChannels[3] = {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1};

struct RigCapture {
    sim::RigTruth truth;
    std::vector<sim::BoardLayout> layouts;
    std::vector<sim::Pose> placement; // board to world, by layout
    std::vector<sim::Pose> rigPoses;  // world to rig, by frame
    std::vector<Vek_1_1::SmartPtr<ExtendedBoardDetector>> detectors;
    Tam::CameraCalibrationFit::Observations observations;
    // Per observation: its true board and marker id (the board file's id)
    // and the exact image of the marker's centre.
    struct Truth {
        int board, marker;
        cv::Point2d centre;
    };
    std::vector<Truth> truthOf;
    VgCaptureCalibration trueCalibration, startCalibration;

    std::shared_ptr<const Tam::CameraSensor> sensor(int channel) const { return truth.rig.sensor(channel); }
};

// Rig poses before the boards where every camera sees `minBoards` boards with six marks or more.
inline std::vector<sim::Pose> rigPoses(const sim::RigTruth& truth, const std::vector<sim::BoardLayout>& layouts,
                                       const std::vector<sim::Pose>& placement, int frames, std::uint64_t seed,
                                       int minBoards = 2)
{
    std::vector<sim::Pose> poses;
    for (int k = 0; k < frames; ++k) {
        bool found = false;
        for (int attempt = 0; attempt < 2000 && !found; ++attempt) {
            using sim::uniformIn;
            const cv::Vec3d eye(uniformIn(-0.8, 0.6, seed, k, attempt, 1), uniformIn(-0.4, 0.4, seed, k, attempt, 2),
                                uniformIn(-0.25, 0.3, seed, k, attempt, 3));
            const cv::Vec3d target(uniformIn(-0.55, 0.45, seed, k, attempt, 4), uniformIn(-0.12, 0.12, seed, k, attempt, 5),
                                   1.0);
            const double roll = uniformIn(-40, 40, seed, k, attempt, 7) * std::numbers::pi / 180.0;
            const sim::Pose look = sim::lookAt(eye, target);
            const sim::Pose rig{sim::axisAngle({0, 0, 1}, roll) * look.R, sim::axisAngle({0, 0, 1}, roll) * look.t};
            found = true;
            for (int channel : kChannels) {
                int boardsSeen = 0;
                for (std::size_t b = 0; b < layouts.size(); ++b) {
                    int seen = 0;
                    for (const sim::MarkImage& m : sim::observeMarks(*truth.rig.sensor(channel), {&layouts[b], placement[b]}, rig))
                        seen += m.seen ? 1 : 0;
                    boardsSeen += seen >= 6 ? 1 : 0;
                }
                found = found && boardsSeen >= minBoards;
            }
            if (found)
                poses.push_back(rig);
        }
        if (!found)
            throw std::runtime_error("no rig pose shows the boards to every camera");
    }
    return poses;
}

// The board file's id of a mark: codes and grid ids as printed; the
// additional and then the plain circles (as the board file lists them)
// from the detector's uncoded start id.
inline int fileIdOf(const ExtendedBoardDetector& detector, const sim::BoardLayout& layout, const sim::BoardMark& mark)
{
    using Role = sim::BoardMark::Role;
    if (mark.role != Role::Plain && mark.role != Role::Additional)
        return mark.id;
    std::vector<sim::BoardMark> uncoded = layout.marks(Role::Additional);
    const std::vector<sim::BoardMark> plain = layout.marks(Role::Plain);
    uncoded.insert(uncoded.end(), plain.begin(), plain.end());
    for (std::size_t i = 0; i < uncoded.size(); ++i)
        if (uncoded[i].role == mark.role && uncoded[i].id == mark.id)
            return detector.getUncodedMarkerStartId() + static_cast<int>(i);
    return -1;
}

// The capture: `boards` of the multi-board wall (1 to 3 side by side), board
// files written to `folder` and read by board detectors.
inline RigCapture makeCapture(int frames, double sigma, const std::filesystem::path& folder, std::uint64_t seed = 7,
                              int boards = 3)
{
    RigCapture c;
    c.truth = sim::makeRigTruth();
    std::vector<sim::BoardLayout> all = sim::multiBoardLayouts();
    std::vector<sim::Pose> placement = sim::multiBoardPlacement();
    c.layouts.assign(all.begin(), all.begin() + boards);
    c.placement.assign(placement.begin(), placement.begin() + boards);
    c.rigPoses = rigPoses(c.truth, c.layouts, c.placement, frames, seed);
    for (const sim::BoardLayout& layout : c.layouts) {
        char name[32];
        std::snprintf(name, sizeof name, "board_%02d.cpd", layout.id);
        const std::string path = (folder / name).string();
        sim::writeBoardFile(path, layout);
        Vek_1_1::SmartPtr<ExtendedBoardDetector> d(new ExtendedBoardDetector);
        if (d->loadFromFile(Vek_1_1::String(path.c_str())) != 0)
            throw std::runtime_error("board file not read: " + path);
        c.detectors.push_back(d);
    }
    c.trueCalibration = c.truth.calibration("SIM");
    c.startCalibration = sim::perturbCalibration(c.trueCalibration, sim::perturbationPreset("factoryStart"));

    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, sigma / std::sqrt(2.0));
    for (std::size_t f = 0; f < c.rigPoses.size(); ++f)
        for (int channel : kChannels) {
            const auto camera = c.truth.rig.sensor(channel);
            for (std::size_t b = 0; b < c.layouts.size(); ++b) {
                const sim::Pose rigFromBoard = sim::compose(c.rigPoses[f], c.placement[b]);
                const Tam::EllipseDetectionDistortionCorrection lens(cv::Mat(rigFromBoard.R), cv::Mat(rigFromBoard.t), camera);
                for (const sim::MarkImage& m : sim::observeMarks(*camera, {&c.layouts[b], c.placement[b]}, c.rigPoses[f])) {
                    if (!m.seen)
                        continue;
                    const sim::BoardMark* mark = c.layouts[b].find(m.role, m.id);
                    Tam::EllipseDetectionDistortionCorrection::Circle circle;
                    circle.centre = {mark->centre.x, mark->centre.y, 0.0};
                    circle.radius = static_cast<float>(mark->radius);
                    std::vector<cv::RotatedRect> ellipses;
                    lens.getCorrections({circle}, &ellipses, nullptr);
                    Tam::CircularMarker marker;
                    marker.ellipse = ellipses[0];
                    marker.ellipse.center += cv::Point2f(static_cast<float>(noise(random)), static_cast<float>(noise(random)));
                    const bool coded = m.role == sim::BoardMark::Role::Coded;
                    c.truthOf.push_back({c.layouts[b].id, fileIdOf(*c.detectors[b], c.layouts[b], *mark), m.pixel});
                    marker.id = coded ? m.id : 1;
                    Tam::CameraCalibrationFit::addObservation(c.observations, static_cast<int>(f), channel, marker,
                                                              coded ? c.layouts[b].id : -1, coded ? m.id : -1);
                }
            }
        }
    return c;
}

// Rotation angle (degrees) and centre distance (mm) between two camera poses
// relative to the colour camera.
struct PoseError {
    double degrees = 0, millimetres = 0;
};
inline PoseError relativePoseError(const Tam::CameraSensor& a, const Tam::CameraSensor& b)
{
    const cv::Matx33d dR = a.rotation() * b.rotation().t();
    const double c = std::clamp((cv::trace(dR) - 1.0) / 2.0, -1.0, 1.0);
    return {std::acos(c) * 180.0 / std::numbers::pi, 1000.0 * cv::norm(a.center() - b.center())};
}

} // namespace multiboard_test

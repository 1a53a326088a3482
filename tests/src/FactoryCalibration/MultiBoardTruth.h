// The observation level of the calibration world's multi-board station and
// the scoring of a solved camera against the truth, for the multi-board
// run's tests and benchmark.
//
// TruthMarkers: the marker lists a perfect detector hands out at each
// position of a capture (its "off" frames): every mark's true image ellipse
// through the true lens (so its centre carries the perspective bias of a real
// image) with Gaussian noise of `sigma` pixels per axis on every centre;
// coded markers with their code, grid circles with their grid id (101 to
// 120), plain circles with the dark-circle id 1. Marks beyond the lens's
// field are left out: past the radius where the radial polynomial stops
// growing it folds back, and marks far outside the view (the side boards
// seen from behind their edge) would land in the image as slivers hundreds
// of pixels long that no detector finds.
#pragma once

#include "src/FactoryCalibration/FactoryDefaultSensor.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"
#include "sim/calibration/RigTruth.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace multiboard_run_test {

namespace fs = std::filesystem;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

inline constexpr int kChannels[3] = {10, 20, 21};

inline sim::MultiBoardPlan plan(int positions, std::uint64_t seed = 1)
{
    sim::MultiBoardPlan p;
    p.positions = positions;
    p.settings.seed = seed;
    p.settings.perturbations = sim::perturbationPreset("factoryStart");
    return p;
}

inline std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The normalised radius where the radial mapping r (1 + k1 r^2 + k2 r^4 + k3 r^6)
// of a sensor's lens stops growing (10 when it does not within 10).
inline double foldRadius(const Tam::CameraSensor& camera)
{
    cv::Mat K, D;
    camera.getBestFitCVModel(K, D);
    const double k1 = D.at<double>(0), k2 = D.at<double>(1), k3 = D.total() > 4 ? D.at<double>(4) : 0.0;
    for (double r = 0.0; r < 10.0; r += 1e-3) {
        const double r2 = r * r;
        if (1.0 + r2 * (3.0 * k1 + r2 * (5.0 * k2 + r2 * 7.0 * k3)) <= 0.0)
            return r;
    }
    return 10.0;
}

class TruthMarkers {
public:
    TruthMarkers(const sim::CaptureFiles& files, double sigma, std::uint64_t seed = 11)
        : m_truth(sim::makeRigTruth()), m_layouts(sim::multiBoardLayouts()), m_sigma(sigma), m_seed(seed)
    {
        for (sim::FrameTruth& frame : sim::readCaptureTruth(files.truth.string()).frames)
            if (frame.label == "off")
                m_positions.push_back(std::move(frame));
    }

    void operator()(int position, int channel, const cv::Mat&, std::vector<Tam::CircularMarker>& markers) const
    {
        markers.clear();
        if (position < 0 || position >= static_cast<int>(m_positions.size()))
            return;
        const sim::FrameTruth& frame = m_positions[static_cast<std::size_t>(position)];
        const auto camera = m_truth.rig.sensor(channel);
        const double fold = foldRadius(*camera);
        std::mt19937_64 random(m_seed * 1000003u + static_cast<std::uint64_t>(position) * 101u +
                               static_cast<std::uint64_t>(channel));
        std::normal_distribution<double> noise(0.0, m_sigma);
        using Role = sim::BoardMark::Role;
        for (const auto& [id, boardToWorld] : frame.boards) {
            const auto layout = std::find_if(m_layouts.begin(), m_layouts.end(),
                                             [id = id](const sim::BoardLayout& l) { return l.id == id; });
            if (layout == m_layouts.end())
                continue;
            const sim::Pose rigFromBoard = sim::compose(frame.worldToRig, boardToWorld);
            const Tam::EllipseDetectionDistortionCorrection lens(cv::Mat(rigFromBoard.R), cv::Mat(rigFromBoard.t), camera);
            for (const sim::MarkImage& m : sim::observeMarks(*camera, {&*layout, boardToWorld}, frame.worldToRig)) {
                if (!m.seen || m.role == Role::Frame)
                    continue;
                const sim::BoardMark* mark = layout->find(m.role, m.id);
                const cv::Vec3d local =
                    camera->rotation() * rigFromBoard.apply({mark->centre.x, mark->centre.y, 0.0}) + camera->translation();
                if (std::hypot(local[0], local[1]) >= fold * local[2])
                    continue;
                Tam::EllipseDetectionDistortionCorrection::Circle circle;
                circle.centre = {mark->centre.x, mark->centre.y, 0.0};
                circle.radius = static_cast<float>(mark->radius);
                std::vector<cv::RotatedRect> ellipses;
                lens.getCorrections({circle}, &ellipses, nullptr);
                Tam::CircularMarker marker;
                marker.ellipse = ellipses[0];
                marker.ellipse.center += cv::Point2f(static_cast<float>(noise(random)), static_cast<float>(noise(random)));
                marker.id = m.role == Role::Coded || m.role == Role::Grid ? m.id : 1;
                markers.push_back(marker);
            }
        }
    }

    FactoryCalib::MarkerFinder finder() const
    {
        auto self = std::make_shared<const TruthMarkers>(*this);
        return [self](int position, int channel, const cv::Mat& image, std::vector<Tam::CircularMarker>& markers) {
            (*self)(position, channel, image, markers);
        };
    }

private:
    sim::RigTruth m_truth;
    std::vector<sim::BoardLayout> m_layouts;
    std::vector<sim::FrameTruth> m_positions;
    double m_sigma;
    std::uint64_t m_seed;
};

// Image points on a regular grid of `cols` x `rows` cells' centres over an image.
inline std::vector<cv::Point2f> imageGrid(cv::Size image, int cols = 20, int rows = 16)
{
    std::vector<cv::Point2f> points;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            points.emplace_back(static_cast<float>((i + 0.5) * image.width / cols),
                                static_cast<float>((j + 0.5) * image.height / rows));
    return points;
}

// The largest projection difference (pixels) of a solved camera against the true one on the 20 x 16 grid.
inline double largestProjectionDifference(const VgCaptureCalibration& solved, const VgCaptureCalibration& truth,
                                          int channel)
{
    const auto s = solved.calibration(channel), t = truth.calibration(channel);
    if (!s || !t)
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (const cv::Point2f& d : FactoryCalibrationHelpers::getProjectionDifferences(imageGrid(t->imageSize()), s, t))
        largest = std::max(largest, std::hypot(static_cast<double>(d.x), static_cast<double>(d.y)));
    return largest;
}

} // namespace multiboard_run_test

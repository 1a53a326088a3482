// Shared set-up of the reconstructor tests: the simulated rig and pattern,
// and dots computed by projecting the beams' scene hits into both cameras.
#pragma once

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "src/Reconstruction/Reconstructor_laserdots_3D.h"
#include "sim/world/DotPattern.h"
#include "sim/world/IrRenderer.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/Scene.h"

namespace recon_test {

// Log lines up to level 1000 go to standard error, where tests read them.
inline const bool kLogsToStderr = (setenv("KYR_LOG_STDERR", "1000", 0), true);

inline bool logged(const std::string& text, const std::string& needle)
{
    return text.find(needle) != std::string::npos;
}

struct Frame {
    std::vector<cv::Point2f> dots0, dots1;
    std::vector<int> beam0, beam1;      // true beam of each dot
    std::vector<cv::Point3d> world0;    // true surface point of each camera-0 dot
};

struct World {
    sim::ScannerRig rig = sim::makeScannerRig();
    sim::DotPattern pattern = sim::makeDotPattern();
    // In rig coordinates: these tests score the reconstruction against the rig's truth.
    VgCaptureCalibration calibration = sim::makeRigCalibration(rig, pattern, Vek_1_1::String(L"T000001"), false);
    sim::IrRenderer renderer{rig, pattern};

    // Dots of every beam hit that both cameras see, in beam order, with
    // Gaussian noise of `noise` pixels.
    Frame project(const sim::Scene& scene, const sim::PatternState& state = {}, double noise = 0.0,
                  unsigned seed = 7) const
    {
        Frame f;
        std::mt19937 rng(seed);
        std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
        const auto hits = renderer.castBeams(scene, sim::Pose{}, state);
        std::vector<cv::Point3d> world;
        std::vector<int> beams;
        for (const auto& h : hits) {
            if (!h.hit)
                continue;
            const cv::Vec3d toCam0 = cv::normalize(rig.ir0->center() - h.world);
            const cv::Vec3d toCam1 = cv::normalize(rig.ir1->center() - h.world);
            if (scene.occluded(h.world + 1e-6 * toCam0, rig.ir0->center()) ||
                scene.occluded(h.world + 1e-6 * toCam1, rig.ir1->center()))
                continue;
            world.emplace_back(h.world);
            beams.push_back(h.beam);
        }
        std::vector<cv::Point2d> p0, p1;
        rig.ir0->projectPoints(world, p0);
        rig.ir1->projectPoints(world, p1);
        const cv::Rect2d inside(8, 8, 1280 - 16, 1024 - 16);
        for (std::size_t i = 0; i < world.size(); ++i) {
            if (!inside.contains(p0[i]) || !inside.contains(p1[i]))
                continue;
            const double n0x = noise > 0 ? gauss(rng) : 0, n0y = noise > 0 ? gauss(rng) : 0;
            const double n1x = noise > 0 ? gauss(rng) : 0, n1y = noise > 0 ? gauss(rng) : 0;
            f.dots0.emplace_back(static_cast<float>(p0[i].x + n0x), static_cast<float>(p0[i].y + n0y));
            f.dots1.emplace_back(static_cast<float>(p1[i].x + n1x), static_cast<float>(p1[i].y + n1y));
            f.beam0.push_back(beams[i]);
            f.beam1.push_back(beams[i]);
            f.world0.push_back(world[i]);
        }
        return f;
    }

    Reconstructor_laserdots_3D makeReconstructor(ReconstructorSettings settings = {}, bool beams = true) const
    {
        Reconstructor_laserdots_3D r(settings);
        r.hasLaserBeams = beams;
        r.setCalibrationAndPrepare(calibration);
        if (beams)
            r.set_LaserBeamsFromCalib(calibration.getCustomMatrix(Vek_1_1::String(L"laser_beams")));
        return r;
    }
};

// A shared world: building the pattern and rig once keeps the tests fast.
inline const World& world()
{
    static const World w;
    return w;
}

inline sim::Scene planeAt(double z)
{
    sim::Scene s;
    s.addPlane({0, 0, z}, {0, 0, -1}, 0.8);
    return s;
}

// The dots of a frame whose triples are unique, so that every one of them
// gives a point (for exact point counts).
inline Frame uniqueDots(const Frame& frame)
{
    ReconstructorSettings s;
    s.projectorAutoCompensation = 0;
    auto r = world().makeReconstructor(s);
    r.set_coordinates(frame.dots0, frame.dots1);
    r.calculate_3D_data();
    Frame out;
    for (std::size_t i = 0; i < r.getPoints().size(); ++i) {
        const auto& t = r.getTripleCorrespondences()[r.getUsedCorrespondence(static_cast<int>(i))];
        out.dots0.push_back(frame.dots0[t.idx0]);
        out.dots1.push_back(frame.dots1[t.idx1]);
        out.beam0.push_back(frame.beam0[t.idx0]);
        out.beam1.push_back(frame.beam1[t.idx1]);
    }
    return out;
}

// Fraction of triangulated points whose triple joins the true dots of one beam.
inline double correctFraction(const Reconstructor_laserdots_3D& r, const Frame& f, int* correct = nullptr)
{
    int good = 0;
    const auto& pts = r.getPoints();
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto& t = r.getTripleCorrespondences()[r.getUsedCorrespondence(static_cast<int>(i))];
        good += f.beam0[t.idx0] == t.idx2 && f.beam1[t.idx1] == t.idx2;
    }
    if (correct)
        *correct = good;
    return pts.empty() ? 0.0 : static_cast<double>(good) / static_cast<double>(pts.size());
}

} // namespace recon_test

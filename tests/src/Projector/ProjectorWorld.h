// The projector calibration capture of the simulated calibration world at
// observation level: the truth's dots of every frame, moved into the device
// frame (the frame the scanner's calibration triangulates in) with a
// triangulation-like noise, and the records the calibration loop would hand
// over. The scanner holds the true calibration with its projector moved and
// turned (the run starts from a wrong projector); the truth is read only to
// score the run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "KyrDevice/VgCaptureCalibration.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/Perturbation.h"
#include "src/Projector/VgProjector.h"

namespace projector_test {

using Kyr::Projector::VgProjector;

struct Frame {
    std::string label;
    int captureMode = 0;
    std::vector<cv::Point3f> points;           // device frame, metres
    std::vector<VgProjector::DotInfoType> infos;
    std::vector<int> beam;                      // the true beam of each dot (scoring only)
};

struct World {
    std::filesystem::path folder;
    VgCaptureCalibration device; // what the scanner holds (the projector perturbed)
    VgCaptureCalibration truth;  // the truth, for scoring
    cv::Mat trueBeams;           // the true beam table, for scoring
    std::string doeFile;
    std::vector<Frame> frames;
    int beamCount = 0;
};

// The perturbation of the scanner's projector: turned by (2, -1.5, 1) mrad
// and moved by (2, -1.5) mm.
inline std::vector<sim::Perturbation> projectorStart()
{
    return {sim::parsePerturbation("projectorPose=0.002,-0.0015,0.001,0.002,-0.0015")};
}

inline World makeWorld(const std::filesystem::path& folder, bool full, double noiseMmAt1m = 0.15)
{
    sim::ProjectorPlan plan = full ? sim::ProjectorPlan::full() : sim::ProjectorPlan();
    plan.settings.images = false;
    plan.settings.perturbations = projectorStart();
    const sim::CaptureFiles files = sim::writeProjectorCapture(plan, folder);
    World w;
    w.folder = folder;
    if (!w.device.loadFile(Vek_1_1::String(files.deviceCalibration.string())) ||
        !w.truth.loadFile(Vek_1_1::String(files.trueCalibration.string())))
        throw std::runtime_error("the capture's calibrations do not load");
    w.trueBeams = w.truth.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    w.beamCount = w.trueBeams.rows;
    for (const auto& f : files.otherFiles)
        if (f.filename() == "doe.yml")
            w.doeFile = f.string();
    const sim::CaptureTruth t = sim::readCaptureTruth(files.truth.string());
    const sim::RigTruth rig = sim::makeRigTruth(plan.settings.rig);
    const sim::Pose toDevice = rig.rigToDevice();
    cv::RNG rng(plan.settings.seed * 7919 + 17);
    for (const sim::FrameTruth& ft : t.frames) {
        Frame f;
        f.label = ft.label;
        f.captureMode = ft.captureMode;
        for (const sim::DotPairTruth& d : ft.dots) {
            if (!d.seenBy(20) || !d.seenBy(21))
                continue;
            const cv::Vec3d x = toDevice.apply(ft.worldToRig.apply(cv::Vec3d(d.world.x, d.world.y, d.world.z)));
            const double s = noiseMmAt1m * 1e-3 * x[2] * x[2];
            f.points.emplace_back(static_cast<float>(x[0] + rng.gaussian(s)), static_cast<float>(x[1] + rng.gaussian(s)),
                                  static_cast<float>(x[2] + rng.gaussian(3 * s)));
            const bool bright = w.trueBeams.at<double>(d.beam, 0) > 0.5;
            const float b = static_cast<float>((bright ? 0.52 : 0.26) * (1.0 + rng.gaussian(0.05)));
            f.infos.push_back({-1, 1.0f, b});
            f.beam.push_back(d.beam);
        }
        w.frames.push_back(std::move(f));
    }
    return w;
}

// The device's option store as the scanner's set-up fills it for a run.
inline VgProjector::OptionsPtr deviceOptions()
{
    VgProjector::OptionsPtr o(new Tamv6m2p4i30t0::AttrContainer());
    return o;
}

} // namespace projector_test

// Renders infrared camera images of the projected laser dots on a scene, with
// the ground truth of every visible dot. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/world/DotPattern.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/Scene.h"

namespace sim {

struct IrExposure {
    bool laserOn = true;
    double laserPower = 150.0; // potentiometer value of the laser power, 0..255
    double exposureMs = 5.0;
    double pulseMs = 0.0;      // laser pulse length; 0 = the whole exposure
    double ambient = 0.4;      // grey levels per millisecond on albedo 1 (behind the infrared filter)
    double readNoise = 1.0;    // grey levels, standard deviation
    double shotNoise = 0.02;   // noise variance per grey level of signal
    double psfSigma = 1.9;     // pixels (the quadratic peak fit locks onto whole pixels for narrower spots)
    // Peak grey level of a beam of brightness 1 on albedo 1 at 1 m, power 150, 5 ms.
    double dotGain = 850.0;
    PatternState pattern;
    std::uint64_t seed = 1;
};

// Where a beam meets the scene.
struct BeamHit {
    int beam = -1;
    bool hit = false;
    cv::Vec3d world{0, 0, 0};
    cv::Vec3d normal{0, 0, 0};
    double albedo = 0.0;
};

struct DotTruth {
    int beam = -1;
    cv::Point2d image;   // pixel centres at integer coordinates
    cv::Point3d world;
    double peak = 0.0;   // grey level of the spot's centre before noise and saturation
    bool bright = false;
};

struct IrImage {
    cv::Mat image;               // CV_8UC1
    std::vector<DotTruth> dots;  // visible dots with their centre inside the image, in beam order
};

class IrRenderer {
public:
    IrRenderer(ScannerRig rig, DotPattern pattern);

    // Beam hits for the rig at `rigPose` (world to rig); shared by both cameras of a frame.
    std::vector<BeamHit> castBeams(const Scene& scene, const Pose& rigPose, const PatternState& state) const;

    // Image of camera channel 20 or 21.
    IrImage render(int channel, const Scene& scene, const Pose& rigPose, const IrExposure& exposure) const;
    IrImage render(int channel, const Scene& scene, const Pose& rigPose, const IrExposure& exposure,
                   const std::vector<BeamHit>& beams) const;

    const ScannerRig& rig() const { return m_rig; }
    const DotPattern& pattern() const { return m_pattern; }

private:
    struct CoarseRays {
        int step = 4;
        cv::Size size;
        std::vector<cv::Vec3d> directions; // sensor frame, unit
    };
    const CoarseRays& coarseRays(int channel) const;
    cv::Mat ambientImage(int channel, const Scene& scene, const Pose& rigPose, const IrExposure& exposure) const;

    ScannerRig m_rig;
    DotPattern m_pattern;
    CoarseRays m_rays0, m_rays1;
};

} // namespace sim

// The scanner rig's ground truth for the calibration world: the three
// cameras and the projector of the simulated scanner (ScannerRig.h), the
// DOE design pattern (DoePattern.h) and the true beam table, and the device
// calibration that holds exactly this truth.
//
// Frames and units: the rig frame of ScannerRig.h (metres, x right, y down,
// z forward). The device calibration puts the colour camera at the origin
// (ScannerRig.h), so its "device frame" is the colour camera's frame; a rig
// point X maps to the device frame as colourToRig().inverse().apply(X).
// Beam positions are projector image pixels relative to the image centre
// (focal 1000, DoePattern.h).
//
// The true beams differ from the design: turned by `beamRotation`, scaled by
// `beamScale` about the central beam and moved by a small quadratic field
// (a paraboloid in x and y, which the projector calibration compensates).
// The central beam stays at (0, 0): the true projector looks along it.
//
// The device calibration's custom matrix "laser_beams" holds one row per
// design beam: [bright flag, x, y, 1000] (column 0 above 0.5 marks a bright
// beam); the beam table's rows are those of the DOE design.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "KyrDevice/VgCaptureCalibration.h"
#include "sim/calibration/DoePattern.h"
#include "sim/world/DotPattern.h"
#include "sim/world/ScannerRig.h"

namespace sim {

struct RigTruthConfig {
    RigConfig cameras;
    DoeConfig doe;
    double beamScale = 1.003;
    double beamRotation = 0.003; // radians, about the central beam (x towards y)
    // Quadratic field in pixels per pixel squared: coefficients of x^2, y^2, x*y.
    cv::Vec3d beamQuadraticX{6e-7, -2e-7, 1e-7};
    cv::Vec3d beamQuadraticY{-2e-7, 4e-7, 1.5e-7};
    // Brightness of the dots in the infrared renderer (IrRenderer.h); bright
    // beams twice as bright as the others, as the design marks them.
    double dimBrightness = 0.26;
    double brightBrightness = 0.52;
};

// A dot pattern for the infrared renderer: the lit beams, the central beam
// first so that a PatternState (DotPattern.h) acts about it, and which beam
// of the beam table each row is.
struct LitPattern {
    DotPattern pattern;
    std::vector<int> beamOfRow;
};

struct RigTruth {
    RigTruthConfig config;
    ScannerRig rig;
    DoePattern doe;
    cv::Mat beams; // N x 4, CV_64F: bright flag, true x, true y, 1000

    int beamCount() const { return beams.rows; }
    cv::Point2d beam(int k) const { return {beams.at<double>(k, 1), beams.at<double>(k, 2)}; }
    // Every beam, or only the bright ones (capture mode 4).
    LitPattern litPattern(bool brightOnly) const;
    // The calibration the device would hold if it knew the truth: channels
    // 10, 11, 20, 21 and 31 relative to the colour camera, "laser_beams" and
    // the serial number.
    VgCaptureCalibration calibration(const std::string& serial) const;
    // World (or rig) point to the device frame.
    Pose rigToDevice() const { return rig.colourToRig().inverse(); }
};

RigTruth makeRigTruth(const RigTruthConfig& config = {});

} // namespace sim

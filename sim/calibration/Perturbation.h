// Named perturbations of a device calibration: how the calibration a
// scanner holds differs from its truth (RigTruth.h), for calibration runs
// that start from a wrong model and are scored against the truth.
//
// A sensor's pose T is its camera-to-device transform (the inverse of its
// extrinsics, device to camera); "T then A" applies A in the camera's own
// frame first: T' = T * A. Angles in radians, lengths in metres, pixels in
// image pixels. Per-camera perturbations name a channel (10, 20, 21, 31);
// one on channel 10 changes channel 11 (the colour camera without its table
// correction) the same way.
//
//   ySymmRotation = a        E20' = E20 * Ry(a), E21' = E21 * Ry(-a), E being
//   xSymmRotation = a        a sensor's extrinsics (device to camera): the two
//                            infrared cameras turn in opposite senses about
//                            the device's origin, exactly as the in-field
//                            calibration's symmetric rotations (its
//                            modifiers) turn them, so that the correction
//                            that undoes the drift is -a
//   xTranslationRel = d      the translation of E20 changes by -d/2, that of
//   yTranslationRel = d      E21 by +d/2 along the axis: the cameras move
//   zTranslationRel = d      along their own axes, as the in-field relative
//                            translation moves them (correction -d; with
//                            camera 20 at +x, xTranslationRel = d widens the
//                            baseline by about d)
//   projectorPose = rx,ry,rz,tx,ty   T31' = T31 * D, D turning by Rz Ry Rx
//                            (x first) and shifting by (tx, ty, 0)
//   rotation:<ch> = rx,ry,rz T' = T * (Rz Ry Rx)
//   shift:<ch> = dx,dy,dz    the camera's centre moves by d (device frame)
//   focalScale:<ch> = s[,sy] fx and fy times s (fy times sy when given)
//   principalPoint:<ch> = dx,dy      cx += dx, cy += dy
//   distortion:<ch> = dk1[,dk2,dp1,dp2,dk3]   added to the five coefficients
//   wavelengthScale = s      the true pattern is the device's beam table
//   patternRotation = a      with this pattern state applied (DotPattern.h:
//   patternShift = dx,dy     the sine of each beam's angle about the central
//                            beam scaled by s, then turned by a, then shifted),
//                            so the device's "laser_beams" holds the inverse
//                            of that state applied to the true table
//
// Text form: "name[:channel]=v1[,v2...]", e.g. "rotation:20=0,0.001,0".
#pragma once

#include <string>
#include <vector>

#include "KyrDevice/VgCaptureCalibration.h"

namespace sim {

struct Perturbation {
    std::string name;
    int channel = 0; // per-camera perturbations only
    std::vector<double> values;
};

// Throws std::invalid_argument for text that is not of the form above, an
// unknown name, a wrong number of values or a missing or needless channel.
Perturbation parsePerturbation(const std::string& text);
std::string perturbationText(const Perturbation& perturbation);

// Named sets:
//   "infield"       symmetric y rotation 2 mrad, xTranslationRel 0.3 mm,
//                   wavelength scale 1.002, pattern shift (0.5, -0.3) px;
//   "infieldSmall"  y 0.4 mrad, x -0.3 mrad symmetric rotations,
//                   xTranslationRel 0.15 mm, projector turned (0.5, -0.3, 0.2) mrad and
//                   shifted (0.2, -0.1) mm;
//   "factoryStart"  each camera's focal length 1 % short, its principal point
//                   6 px off and k1 0.1 higher, cameras 20 and 21 turned by
//                   0.5 degrees and moved by 3 mm: a nominal model to start
//                   a factory calibration from.
// Throws std::invalid_argument for another name.
std::vector<Perturbation> perturbationPreset(const std::string& name);

// The calibration with every perturbation applied, in order. Throws
// std::invalid_argument for an invalid perturbation or a channel the
// calibration lacks.
VgCaptureCalibration perturbCalibration(const VgCaptureCalibration& truth, const std::vector<Perturbation>& perturbations);

} // namespace sim

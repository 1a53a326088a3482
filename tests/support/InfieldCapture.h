// An in-field capture record from the simulator's board observations
// (sim/calibration/InfieldObservations.h), the rig's true calibration and a
// perturbed one, for the in-field fit's tests and benchmark. The record and
// the perturbed calibration are all a fit sees; the truth is for scoring.
#pragma once

#include "src/Infield/InFieldCalibrationData.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "sim/calibration/InfieldObservations.h"
#include "sim/calibration/Perturbation.h"
#include "sim/calibration/RigTruth.h"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <vector>

namespace infield_test {

inline const sim::RigTruth& rigTruth()
{
    static const sim::RigTruth truth = sim::makeRigTruth();
    return truth;
}

inline VgCaptureCalibration trueCalibration() { return rigTruth().calibration("1B000042"); }

// The record of the observed frames: board pose as rvec/tvec, the three dot
// lists, frame keys 0, 1, ... and four board corners as markers.
inline InFieldCalibrationDataAll captureRecord(const std::vector<sim::InfieldObservedFrame>& frames, bool brightOnly = false)
{
    InFieldCalibrationDataAll record;
    record.brightOnly = brightOnly;
    record.boardMarkers = {{1, {-0.5, -0.4, 0}}, {2, {0.5, -0.4, 0}}, {3, {0.5, 0.4, 0}}, {4, {-0.5, 0.4, 0}}};
    int key = 0;
    for (const sim::InfieldObservedFrame& f : frames) {
        InFieldCalibrationDataFrame r;
        cv::Vec3d rvec;
        cv::Rodrigues(f.boardToDevice.R, rvec);
        r.rvec = cv::Mat(rvec).clone();
        r.tvec = cv::Mat(f.boardToDevice.t).clone();
        for (const sim::InfieldObservedDot& d : f.dots) {
            r.dots0.emplace_back(d.ir0.x, d.ir0.y);
            r.dots1.emplace_back(d.ir1.x, d.ir1.y);
            r.dotsProj.emplace_back(d.projector.x, d.projector.y);
        }
        r.mappedKey = key;
        r.frameIndex = 10 * key + 3;
        r.wavelengthCompInfo.scale = 1.0;
        r.poseRMS = 0.05 + 0.01 * key;
        r.poseQuality = 0.001 * key;
        record.frames.emplace(key++, std::move(r));
    }
    return record;
}

inline sim::InfieldObservationPlan plan(int frames, int dotsPerFrame, std::uint64_t seed = 7)
{
    sim::InfieldObservationPlan p;
    p.frames = frames;
    p.dotsPerFrame = dotsPerFrame;
    p.seed = seed;
    return p;
}

inline VgCaptureCalibration perturbed(const std::vector<std::string>& perturbations)
{
    std::vector<sim::Perturbation> list;
    for (const std::string& p : perturbations) list.push_back(sim::parsePerturbation(p));
    return sim::perturbCalibration(trueCalibration(), list);
}

// The angle of the rotation between two sensors' orientations, radians.
inline double rotationError(const Tamv6m2p4i30t0::CameraSensor& a, const Tamv6m2p4i30t0::CameraSensor& b)
{
    cv::Vec3d r;
    cv::Rodrigues(cv::Mat(a.rotation() * b.rotation().t()), r);
    return cv::norm(r);
}

} // namespace infield_test

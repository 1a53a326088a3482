// What the scanner device asks of its laser-dot reconstructor: take a
// calibration, prepare, set the compensation passes and limit, and read or
// carry over the projector wavelength scale.
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"

class Reconstructor_laserdots_3D;

class VgOrvandineReconstruction {
public:
    virtual ~VgOrvandineReconstruction() = default;

    // Takes the cameras and, when present, the beams of "laser_beams".
    virtual void setCalibration(const VgCaptureCalibration& calibration) = 0;
    virtual bool preparation() = 0;
    virtual void setAutoCompensation(int passes) = 0;
    virtual void setProjectorAutoCompensationLimit(double limit) = 0;
    // The scale of the accumulated compensation.
    virtual double wavelengthScale() const = 0;
    // The accumulated compensation with its scale replaced (shift and
    // rotation kept), applied to the projector points.
    virtual bool setWavelengthScale(double scale) = 0;
    // The laser-dot reconstructor that triangulates the sparse 3-D points;
    // null when there is none (the sparse channel then stays empty).
    virtual Reconstructor_laserdots_3D* laserdots() { return nullptr; }
};

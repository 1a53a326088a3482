// What the scanner device asks of its laser-dot reconstructor: take a
// calibration, prepare, set the compensation passes and limit, and read or
// carry over the projector wavelength scale.
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"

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
};

// Stands in while no reconstructor is attached: preparation fails with a
// clear message, so a device never reports itself ready without one.
class VgOrvandineNoReconstruction final : public VgOrvandineReconstruction {
public:
    void setCalibration(const VgCaptureCalibration&) override {}
    bool preparation() override;
    void setAutoCompensation(int) override {}
    void setProjectorAutoCompensationLimit(double) override {}
    double wavelengthScale() const override { return 1.0; }
    bool setWavelengthScale(double) override;
};

// The scanner device's reconstructor: the laser-dot reconstructor behind the
// device's reconstruction interface, with its settings read from the options.
#pragma once

#include "TamLib/AttrContainer.h"
#include "src/Reconstruction/VgOrvandineReconstruction.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

class VgOrvandineLaserdotReconstruction final : public VgOrvandineReconstruction {
public:
    // Without options the settings keep their defaults.
    explicit VgOrvandineLaserdotReconstruction(Tamv6m2p4i30t0::AttrContainer* options = nullptr);

    // The cameras and projector of the calibration and, when it has a
    // "laser_beams" matrix with at least one row, the beams from it.
    void setCalibration(const VgCaptureCalibration& calibration) override;
    bool preparation() override { return m_reconstructor.preparation(); }
    void setAutoCompensation(int passes) override { m_reconstructor.setAutoCompensation(passes); }
    void setProjectorAutoCompensationLimit(double limit) override
    {
        m_reconstructor.setProjectorAutoCompensationLimit(limit);
    }
    double wavelengthScale() const override { return m_reconstructor.accumulatedScaleCorrection(); }
    bool setWavelengthScale(double scale) override;
    // Reads the settings that are taken at their point of use again.
    Reconstructor_laserdots_3D* laserdots() override;

    // The settings read once, when a reconstructor is built.
    static ReconstructorSettings buildSettings(Tamv6m2p4i30t0::AttrContainer& options);
    // The settings read at their point of use, into settings.
    static void readUseSettings(Tamv6m2p4i30t0::AttrContainer& options, ReconstructorSettings& settings);

private:
    Tamv6m2p4i30t0::AttrContainer* m_options;
    Reconstructor_laserdots_3D m_reconstructor;
};

// The scanner device's reconstructor: the laser-dot reconstructor behind the
// device's reconstruction interface, with its settings read from the options.
#pragma once

#include "TamLib/AttrContainer.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"
#include "src/Reconstruction/VgOrvandineReconstruction.h"

class VgOrvandineLaserdotReconstruction final : public VgOrvandineReconstruction,
                                                private VgOrvandineReconstruction::Laserdots {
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
    VgOrvandineReconstruction::Laserdots* laserdots() override;

    // The reconstructor behind the interface.
    Reconstructor_laserdots_3D& reconstructor() { return m_reconstructor; }

    // The settings read once, when a reconstructor is built.
    static ReconstructorSettings buildSettings(Tamv6m2p4i30t0::AttrContainer& options);
    // The settings read at their point of use, into settings.
    static void readUseSettings(Tamv6m2p4i30t0::AttrContainer& options, ReconstructorSettings& settings);

private:
    int triangulatePoints(const std::vector<cv::Point2f>& dots0, const std::vector<cv::Point2f>& dots1,
                          std::vector<cv::Point3f>& points, std::vector<std::int32_t>& flags, bool forceDeep) override
    {
        return m_reconstructor.triangulatePoints(dots0, dots1, points, flags, forceDeep);
    }
    bool brightOnly() const override { return m_reconstructor.getBrightOnly(); }
    bool hasGoodWavelengthScale() const override { return m_reconstructor.hasGoodAccumulatedScaleCorrection(); }
    void markUnsafePoints(const UnsafeChecks& checks, const cv::Mat& ir0, const cv::Mat& ir1,
                          const std::vector<cv::Vec6f>& values0, const std::vector<cv::Vec6f>& values1,
                          std::vector<std::int32_t>& flags) override;
    std::vector<PointDots> pointDots() const override;

    Tamv6m2p4i30t0::AttrContainer* m_options;
    Reconstructor_laserdots_3D m_reconstructor;
};

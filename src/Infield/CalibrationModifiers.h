// Calibration modifiers of the in-field optimisation. A modifier owns a copy
// of a scanner calibration, taken when it is built (the caller's calibration
// is never changed), and the error analyser that measures its correction; it
// turns a short vector of fit parameters into modified camera sensors of that
// copy. Each drives one kind of correction: the projector pose
// (ProjectorModifier), the cameras' relative translation along one axis
// (TranslationModifierRel) or a symmetric rotation of the two infrared cameras
// about x or y (XSymmRotation, YSymmRotation).
//
// Modifiers are held through SmartPtr (the last reference deletes them). A
// copy has its own calibration copy and shares the analyser (one more
// reference). Building a modifier from a null calibration throws
// std::invalid_argument.
//
// What is built here is construction, ownership and the parameters each
// modifier reports; getModifiedCalibs of the concrete modifiers is not
// available yet (it throws std::logic_error).
#pragma once

#include "src/Infield/ErrorAnalyzers.h"
#include "src/Infield/InFieldFitParameters.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekBase/BaseNode.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ParameterToModifiedCalib : public Vek_1_1::BaseNode {
public:
    using SensorMap = std::map<int, std::shared_ptr<Tamv6m2p4i30t0::CameraSensor>>;
    using Points3 = std::vector<Vek_1_1::Vec3d<double>>;

    ~ParameterToModifiedCalib() override = default;

    // How many parameters the modifier takes and which fit parameter each is.
    virtual int getNumParameters() const = 0;
    virtual std::vector<InFieldFitHelper::FitParameters> getFitParameters() const = 0;
    // The modified sensors (by sensor number) for getNumParameters() values.
    virtual SensorMap getModifiedCalibs(const Eigen::VectorXd& parameters) const = 0;
    // Whether the modifier takes part (true here; a chain asks its members) and
    // how many modifiers it stands for (1; a chain: its members).
    virtual bool isActive(int) const { return true; }
    virtual int getNumModifiers() const { return 1; }

    // True when the plane-based fit measures this modifier by image residuals.
    bool imageResidualFlag() const { return m_imageResidualFlag; }
    const VgCaptureCalibration& baseCalibration() const { return m_baseCalibration; }
    // A chain hands each member the calibration its earlier members produced.
    void setBaseCalibration(const VgCaptureCalibration& calibration) { m_baseCalibration = calibration; }
    const Vek_1_1::SmartPtr<ErrorAnalyzer>& errorAnalyzer() const { return m_errorAnalyzer; }

protected:
    ParameterToModifiedCalib(const VgCaptureCalibration& calibration, Vek_1_1::SmartPtr<ErrorAnalyzer> analyzer,
                             bool imageResidualFlag);
    ParameterToModifiedCalib(const ParameterToModifiedCalib&) = default;
    // The calibration behind a constructor's pointer; throws for null.
    static const VgCaptureCalibration& checked(const VgCaptureCalibration* calibration);

private:
    bool m_imageResidualFlag;
    VgCaptureCalibration m_baseCalibration;
    Vek_1_1::SmartPtr<ErrorAnalyzer> m_errorAnalyzer;
};

// The projector's pose: rotations about x, y, z and translations along x, y.
// Measured by RayPointDistanceErrorAnalyzer.
class ProjectorModifier : public ParameterToModifiedCalib {
public:
    explicit ProjectorModifier(const VgCaptureCalibration* calibration);
    int getNumParameters() const override { return 5; }
    std::vector<InFieldFitHelper::FitParameters> getFitParameters() const override;
    SensorMap getModifiedCalibs(const Eigen::VectorXd& parameters) const override;
};

// A translation along one axis. Measured against the board plane through a
// DistanceToPlaneErrorAnalyzer over a copy of the plane points when `usePlane`
// is set, else by RayRayDistanceErrorAnalyzer.
class TranslationModifier : public ParameterToModifiedCalib {
public:
    enum TransAxis : std::int32_t { AxisX = 1, AxisY = 2, AxisZ = 4 };

    TransAxis axis() const { return m_axis; }

protected:
    TranslationModifier(const VgCaptureCalibration* calibration, TransAxis axis, bool usePlane,
                        const Points3& planePoints, bool imageResidualFlag);
    TranslationModifier(const TranslationModifier&) = default;
    // 0, 1, 2 for the x, y, z axis; 0 for any other value.
    std::size_t getAxisIndex() const;

private:
    TransAxis m_axis;
};

// The change of the two infrared cameras' relative translation along the axis.
class TranslationModifierRel : public TranslationModifier {
public:
    TranslationModifierRel(const VgCaptureCalibration* calibration, TransAxis axis, bool usePlane,
                           const Points3& planePoints);
    int getNumParameters() const override { return 1; }
    // xTranslationRel, yTranslationRel or zTranslationRel; none for another axis value.
    std::vector<InFieldFitHelper::FitParameters> getFitParameters() const override;
    SensorMap getModifiedCalibs(const Eigen::VectorXd& parameters) const override;
};

// The two infrared cameras turned by +p and -p about their x axes. Measured by
// RayRayDistanceErrorAnalyzer.
class XSymmRotation : public ParameterToModifiedCalib {
public:
    explicit XSymmRotation(const VgCaptureCalibration* calibration);
    int getNumParameters() const override { return 1; }
    std::vector<InFieldFitHelper::FitParameters> getFitParameters() const override;
    SensorMap getModifiedCalibs(const Eigen::VectorXd& parameters) const override;
};

// The same about their y axes, measured against the board plane
// (DistanceToPlaneErrorAnalyzer over a copy of the plane points).
class YSymmRotation : public ParameterToModifiedCalib {
public:
    YSymmRotation(const VgCaptureCalibration* calibration, const Points3& planePoints);
    int getNumParameters() const override { return 1; }
    std::vector<InFieldFitHelper::FitParameters> getFitParameters() const override;
    SensorMap getModifiedCalibs(const Eigen::VectorXd& parameters) const override;
};

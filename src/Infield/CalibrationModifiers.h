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
// Transforms are the sensors' world-to-sensor transforms (CameraSensor::
// getTrafo). getModifiedCalibs returns new sensors and leaves the modifier as
// it was, except in a chain (ParameterModifierCombiner), which hands each
// member the calibration its earlier members produced. It takes exactly
// getNumParameters() values (std::invalid_argument otherwise) and a base
// calibration that holds the sensors the modifier changes (std::out_of_range
// otherwise). The elementary modifiers may serve several threads at once; a
// chain may not.
#pragma once

#include "src/Infield/ErrorAnalyzers.h"
#include "src/Infield/InFieldFitHelper.h"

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

// A chain: each member works on the calibration the members before it
// produced, so the result is their corrections composed in list order. Its
// parameters are the members' in order; it returns sensors 20 and 21 only,
// and a member whose result lacks one of them (a ProjectorModifier) makes
// getModifiedCalibs throw std::out_of_range. Every call overwrites the
// members' base calibrations; one thread at a time.
class ParameterModifierCombiner : public ParameterToModifiedCalib {
public:
    using Members = std::vector<Vek_1_1::SmartPtr<ParameterToModifiedCalib>>;

    // `boardPoints` is not used; null members are refused (std::invalid_argument).
    ParameterModifierCombiner(const VgCaptureCalibration* calibration, const Points3& boardPoints, Members modifiers);
    int getNumParameters() const override;
    std::vector<InFieldFitHelper::FitParameters> getFitParameters() const override;
    SensorMap getModifiedCalibs(const Eigen::VectorXd& parameters) const override;
    bool isActive(int x) const override;
    int getNumModifiers() const override { return static_cast<int>(m_modifiers.size()); }
    const Members& modifiers() const { return m_modifiers; }

private:
    Members m_modifiers;
};

// The analysers of a chain's members, one after the other: their errors,
// points and flags concatenated in member order; false as soon as one
// member's analyser answers false (what earlier members gave stays).
class ErrorAnalyzerCombiner : public ErrorAnalyzer {
public:
    explicit ErrorAnalyzerCombiner(const ParameterModifierCombiner::Members& modifiers)
        : ErrorAnalyzer(false), m_modifiers(modifiers)
    {
    }
    bool evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                  std::vector<double>& errors, std::vector<Vec3>& points, std::vector<bool>& flags) const override;
    bool appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1, const Vec3& direction1,
                          std::vector<double>& errors, std::vector<Vec3>& points,
                          std::vector<bool>& flags) const override;

private:
    ParameterModifierCombiner::Members m_modifiers;
};

namespace KyrInfield {
// The rotation block of m set to the right-handed rotation by `angle` about
// `axis` (identity when the axis cannot be normalised); elements 3, 7, 11
// become 0, the translation stays.
void axisAngleToTransform(Vek_1_1::Mat4d<double>& m, Vek_1_1::Vec3d<double> axis, double angle);
// The rotation block of m set to Rz(z) Ry(y) Rx(x) (x first, fixed axes);
// element 15 becomes 1, the translation stays.
void setRotationXYZ(Vek_1_1::Mat4d<double>& m, const Vek_1_1::Vec3d<double>& angles);
} // namespace KyrInfield

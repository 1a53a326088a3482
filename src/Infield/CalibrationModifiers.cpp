#include "src/Infield/CalibrationModifiers.h"

#include <stdexcept>
#include <utility>

using Vek_1_1::SmartPtr;

namespace {

SmartPtr<ErrorAnalyzer> translationAnalyzer(bool usePlane, const ParameterToModifiedCalib::Points3& planePoints)
{
    if (usePlane) return SmartPtr<ErrorAnalyzer>(new DistanceToPlaneErrorAnalyzer(planePoints));
    return SmartPtr<ErrorAnalyzer>(new RayRayDistanceErrorAnalyzer());
}

} // namespace

ParameterToModifiedCalib::ParameterToModifiedCalib(const VgCaptureCalibration& calibration,
                                                   SmartPtr<ErrorAnalyzer> analyzer, bool imageResidualFlag)
    : m_imageResidualFlag(imageResidualFlag), m_baseCalibration(calibration), m_errorAnalyzer(std::move(analyzer))
{
}

const VgCaptureCalibration& ParameterToModifiedCalib::checked(const VgCaptureCalibration* calibration)
{
    if (!calibration) throw std::invalid_argument("a calibration modifier needs a calibration");
    return *calibration;
}

ProjectorModifier::ProjectorModifier(const VgCaptureCalibration* calibration)
    : ParameterToModifiedCalib(checked(calibration), SmartPtr<ErrorAnalyzer>(new RayPointDistanceErrorAnalyzer()), true)
{
}

std::vector<InFieldFitHelper::FitParameters> ProjectorModifier::getFitParameters() const
{
    return {InFieldFitHelper::xProjRotation, InFieldFitHelper::yProjRotation, InFieldFitHelper::zProjRotation,
            InFieldFitHelper::xProjTranslation, InFieldFitHelper::yProjTranslation};
}

ParameterToModifiedCalib::SensorMap ProjectorModifier::getModifiedCalibs(const Eigen::VectorXd&) const
{
    KyrInfield::notAvailableYet("ProjectorModifier::getModifiedCalibs");
}

TranslationModifier::TranslationModifier(const VgCaptureCalibration* calibration, TransAxis axis, bool usePlane,
                                         const Points3& planePoints, bool imageResidualFlag)
    : ParameterToModifiedCalib(checked(calibration), translationAnalyzer(usePlane, planePoints), imageResidualFlag),
      m_axis(axis)
{
}

std::size_t TranslationModifier::getAxisIndex() const
{
    switch (m_axis) {
    case AxisY: return 1;
    case AxisZ: return 2;
    default: return 0;
    }
}

TranslationModifierRel::TranslationModifierRel(const VgCaptureCalibration* calibration, TransAxis axis, bool usePlane,
                                               const Points3& planePoints)
    : TranslationModifier(calibration, axis, usePlane, planePoints, false)
{
}

std::vector<InFieldFitHelper::FitParameters> TranslationModifierRel::getFitParameters() const
{
    switch (axis()) {
    case AxisX: return {InFieldFitHelper::xTranslationRel};
    case AxisY: return {InFieldFitHelper::yTranslationRel};
    case AxisZ: return {InFieldFitHelper::zTranslationRel};
    default: return {};
    }
}

ParameterToModifiedCalib::SensorMap TranslationModifierRel::getModifiedCalibs(const Eigen::VectorXd&) const
{
    KyrInfield::notAvailableYet("TranslationModifierRel::getModifiedCalibs");
}

XSymmRotation::XSymmRotation(const VgCaptureCalibration* calibration)
    : ParameterToModifiedCalib(checked(calibration), SmartPtr<ErrorAnalyzer>(new RayRayDistanceErrorAnalyzer()), false)
{
}

std::vector<InFieldFitHelper::FitParameters> XSymmRotation::getFitParameters() const
{
    return {InFieldFitHelper::xSymmRotation};
}

ParameterToModifiedCalib::SensorMap XSymmRotation::getModifiedCalibs(const Eigen::VectorXd&) const
{
    KyrInfield::notAvailableYet("XSymmRotation::getModifiedCalibs");
}

YSymmRotation::YSymmRotation(const VgCaptureCalibration* calibration, const Points3& planePoints)
    : ParameterToModifiedCalib(checked(calibration), SmartPtr<ErrorAnalyzer>(new DistanceToPlaneErrorAnalyzer(planePoints)),
                               true)
{
}

std::vector<InFieldFitHelper::FitParameters> YSymmRotation::getFitParameters() const
{
    return {InFieldFitHelper::ySymmRotation};
}

ParameterToModifiedCalib::SensorMap YSymmRotation::getModifiedCalibs(const Eigen::VectorXd&) const
{
    KyrInfield::notAvailableYet("YSymmRotation::getModifiedCalibs");
}

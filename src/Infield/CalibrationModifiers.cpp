/*
 * Turns the parameter vector of a fit into changed copies of the sensors of a base calibration.
 * Each modifier names its fit parameters in the order in which getModifiedCalibs reads them, and
 * pairs them with an error analyzer that rates the result. The combiner runs several modifiers in
 * sequence, each on the calibration its predecessors left, and splits one long vector among them.
 * Its analyzer joins the errors of the members in the same order.
 */
#include "src/Infield/CalibrationModifiers.h"

#include "src/Infield/InfieldGeometry.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

using Vek_1_1::SmartPtr;
using Mat4 = Vek_1_1::Mat4d<double>;
using Vec3 = Vek_1_1::Vec3d<double>;

// Builds cos I + (1 - cos) a aT and then adds the sine terms off the diagonal. Only the rotation
// part and the first three entries of the bottom row are written, so the translation and m(3, 3)
// must be set by the caller. A quarter turn about z gives the rows (0, -1, 0), (1, 0, 0), (0, 0,
// 1). An axis that cannot be normalised gives the identity rotation.
void KyrInfield::axisAngleToTransform(Mat4& m, Vec3 axis, double angle)
{
    if (!normalizeVec3(axis)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m(r, c) = r == c ? 1.0 : 0.0;
    } else {
        const double c = std::cos(angle), s = std::sin(angle);
        const double a[3] = {axis.x, axis.y, axis.z};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) m(r, k) = (r == k ? c : 0.0) + (1 - c) * a[r] * a[k];
        m(0, 1) -= s * a[2], m(0, 2) += s * a[1];
        m(1, 0) += s * a[2], m(1, 2) -= s * a[0];
        m(2, 0) -= s * a[1], m(2, 1) += s * a[0];
    }
    m(3, 0) = m(3, 1) = m(3, 2) = 0.0;
}

void KyrInfield::setRotationXYZ(Mat4& m, const Vec3& angles)
{
    Mat4 rx = Mat4::identity(), ry = Mat4::identity(), rz = Mat4::identity();
    axisAngleToTransform(rx, {1, 0, 0}, angles.x);
    axisAngleToTransform(ry, {0, 1, 0}, angles.y);
    axisAngleToTransform(rz, {0, 0, 1}, angles.z);
    // The turn about x acts first and the one about z last. With quarter turns about x and z, (0,
    // 1, 0) goes to (0, 0, 1); the reverse order would give (-1, 0, 0). The translation of `m` is
    // kept.
    const Mat4 r = rz * ry * rx;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) m(row, c) = r(row, c);
    m(3, 0) = m(3, 1) = m(3, 2) = 0.0;
    m(3, 3) = 1.0;
}

namespace {

// The modifiers index the vector directly, so its length must match exactly before the first
// access.
void checkLength(const Eigen::VectorXd& parameters, int expected, const char* modifier)
{
    if (parameters.size() != expected)
        throw std::invalid_argument(std::string(modifier) + " takes " + std::to_string(expected) + " parameters, not " +
                                    std::to_string(parameters.size()));
}

// An independent copy of a sensor of the calibration; std::out_of_range without it.
std::shared_ptr<Tamv6m2p4i30t0::CameraSensor> duplicateOf(const VgCaptureCalibration& calibration, int channel)
{
    // Callers set a new transform on the sensor they get; working on a duplicate keeps the base
    // calibration unchanged from one trial of the fit to the next.
    const auto sensor = calibration.calibration(channel);
    if (!sensor) throw std::out_of_range("the calibration has no sensor " + std::to_string(channel));
    return sensor->duplicate();
}

Mat4 rotationXYZ(const Vec3& angles)
{
    Mat4 m = Mat4::identity();
    KyrInfield::setRotationXYZ(m, angles);
    return m;
}

// Cameras 20 and 21 with their transforms T20 * a and T21 * b (a and b act first).
ParameterToModifiedCalib::SensorMap turnedCameras(const VgCaptureCalibration& calibration, const Mat4& a, const Mat4& b)
{
    auto s20 = duplicateOf(calibration, VgCaptureCalibration::kIr0);
    auto s21 = duplicateOf(calibration, VgCaptureCalibration::kIr1);
    // Multiplying a pure rotation from the right changes the rotation part only: the translation
    // column of T * a is that of T.
    s20->fromTrafo(s20->getTrafo() * a);
    s21->fromTrafo(s21->getTrafo() * b);
    return {{VgCaptureCalibration::kIr0, s20}, {VgCaptureCalibration::kIr1, s21}};
}

// The plane points matter only with `usePlane`; otherwise they are ignored and the distance
// between the two rays is the error.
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

// Runs inside the constructors' initialiser lists, so a null pointer throws before it is
// dereferenced for the base class.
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
    // The order must match the indices in getModifiedCalibs: three angles, then the x and y shift.
    return {InFieldFitHelper::xProjRotation, InFieldFitHelper::yProjRotation, InFieldFitHelper::zProjRotation,
            InFieldFitHelper::xProjTranslation, InFieldFitHelper::yProjTranslation};
}

ParameterToModifiedCalib::SensorMap ProjectorModifier::getModifiedCalibs(const Eigen::VectorXd& p) const
{
    checkLength(p, 5, "ProjectorModifier");
    Mat4 d = rotationXYZ({p[0], p[1], p[2]});
    // The z shift is held at zero and is no fit parameter. As d stands on the right of the
    // transform T = (R, t), the shift is turned by R: the new translation is R (p3, p4, 0) + t.
    d(0, 3) = p[3], d(1, 3) = p[4], d(2, 3) = 0.0;
    auto sensor = duplicateOf(baseCalibration(), VgCaptureCalibration::kProjector);
    sensor->fromTrafo(sensor->getTrafo() * d);
    return {{VgCaptureCalibration::kProjector, sensor}};
}

TranslationModifier::TranslationModifier(const VgCaptureCalibration* calibration, TransAxis axis, bool usePlane,
                                         const Points3& planePoints, bool imageResidualFlag)
    : ParameterToModifiedCalib(checked(calibration), translationAnalyzer(usePlane, planePoints), imageResidualFlag),
      m_axis(axis)
{
}

// The row of the translation column that the shift changes; AxisX takes the default branch.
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

ParameterToModifiedCalib::SensorMap TranslationModifierRel::getModifiedCalibs(const Eigen::VectorXd& p) const
{
    checkLength(p, 1, "TranslationModifierRel");
    const int i = static_cast<int>(getAxisIndex());
    SensorMap out;
    // Each camera takes half of the parameter with opposite sign, so the difference changes by
    // p[0] while the mean stays. Entries 0.5 and 0.7 with p[0] = 0.2 become 0.4 and 0.8. The shift
    // is added to the translation column itself, so the rotation of the sensor does not turn it.
    for (const auto& [channel, shift] : {std::pair{VgCaptureCalibration::kIr0, -0.5}, std::pair{VgCaptureCalibration::kIr1, 0.5}}) {
        auto sensor = duplicateOf(baseCalibration(), channel);
        Mat4 t = sensor->getTrafo();
        cv::Mat column;
        KyrInfield::vec3ToColumnMat({t(0, 3), t(1, 3), t(2, 3)}, column);
        column.at<double>(i) += shift * p[0];
        for (int r = 0; r < 3; ++r) t(r, 3) = column.at<double>(r);
        sensor->fromTrafo(t);
        out.emplace(channel, sensor);
    }
    return out;
}

XSymmRotation::XSymmRotation(const VgCaptureCalibration* calibration)
    : ParameterToModifiedCalib(checked(calibration), SmartPtr<ErrorAnalyzer>(new RayRayDistanceErrorAnalyzer()), false)
{
}

std::vector<InFieldFitHelper::FitParameters> XSymmRotation::getFitParameters() const
{
    return {InFieldFitHelper::xSymmRotation};
}

ParameterToModifiedCalib::SensorMap XSymmRotation::getModifiedCalibs(const Eigen::VectorXd& p) const
{
    checkLength(p, 1, "XSymmRotation");
    // Opposite angles, so one parameter turns the cameras against each other: 0.01 gives +0.01 for
    // the first and -0.01 for the second, each before its own transform.
    return turnedCameras(baseCalibration(), rotationXYZ({p[0], 0, 0}), rotationXYZ({-p[0], 0, 0}));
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

ParameterToModifiedCalib::SensorMap YSymmRotation::getModifiedCalibs(const Eigen::VectorXd& p) const
{
    checkLength(p, 1, "YSymmRotation");
    // The same opposite turn as in XSymmRotation, about y; the translation columns of both cameras
    // stay.
    return turnedCameras(baseCalibration(), rotationXYZ({0, p[0], 0}), rotationXYZ({0, -p[0], 0}));
}

namespace {

// Called while the base class is being built, so a null member throws before a method of the chain
// can call through it.
const ParameterModifierCombiner::Members& checkedMembers(const ParameterModifierCombiner::Members& members)
{
    for (const auto& m : members)
        if (!m) throw std::invalid_argument("a chain of calibration modifiers cannot hold a null modifier");
    return members;
}

} // namespace

// The base class is initialised before `m_modifiers`, so the analyzer is built from the full list
// and only then is the list moved from. The plane points are not used here; members that need them
// receive them in their own constructors.
ParameterModifierCombiner::ParameterModifierCombiner(const VgCaptureCalibration* calibration, const Points3&,
                                                     Members modifiers)
    : ParameterToModifiedCalib(checked(calibration),
                               SmartPtr<ErrorAnalyzer>(new ErrorAnalyzerCombiner(checkedMembers(modifiers))), true),
      m_modifiers(std::move(modifiers))
{
}

int ParameterModifierCombiner::getNumParameters() const
{
    int n = 0;
    for (const auto& m : m_modifiers) n += m->getNumParameters();
    return n;
}

std::vector<InFieldFitHelper::FitParameters> ParameterModifierCombiner::getFitParameters() const
{
    // The concatenation order is the order in which getModifiedCalibs cuts up the vector, so entry
    // n of this list describes p[n].
    std::vector<InFieldFitHelper::FitParameters> out;
    for (const auto& m : m_modifiers) {
        const auto own = m->getFitParameters();
        out.insert(out.end(), own.begin(), own.end());
    }
    return out;
}

bool ParameterModifierCombiner::isActive(int x) const
{
    for (const auto& m : m_modifiers)
        if (m->isActive(x)) return true;
    return false;
}

ParameterToModifiedCalib::SensorMap ParameterModifierCombiner::getModifiedCalibs(const Eigen::VectorXd& p) const
{
    checkLength(p, getNumParameters(), "ParameterModifierCombiner");
    VgCaptureCalibration working = baseCalibration();
    Eigen::Index offset = 0;
    for (const auto& m : m_modifiers) {
        // Hands the member the result of its predecessors, so that the changes add up; from the
        // plain base, each member would discard the earlier ones. It acts on the shared members
        // although this method is const.
        m->setBaseCalibration(working);
        const int n = m->getNumParameters();
        // For members that take 1, 1 and 1 parameters, p = (0.2, 0.01, 0.02) is cut at offsets 0,
        // 1 and 2. The length check above ensures that the segments stay inside p.
        const Eigen::VectorXd q = p.segment(offset, n);
        offset += n;
        const SensorMap changed = m->getModifiedCalibs(q);
        // Every member has to return both infrared cameras, as at() throws std::out_of_range for a
        // missing one. ProjectorModifier returns only the projector and so cannot be part of a
        // chain.
        working.setCameraCalibration(VgCaptureCalibration::kIr0, changed.at(VgCaptureCalibration::kIr0));
        working.setCameraCalibration(VgCaptureCalibration::kIr1, changed.at(VgCaptureCalibration::kIr1));
    }
    // An empty chain ends here with unchanged copies of both base cameras.
    return {{VgCaptureCalibration::kIr0, duplicateOf(working, VgCaptureCalibration::kIr0)},
            {VgCaptureCalibration::kIr1, duplicateOf(working, VgCaptureCalibration::kIr1)}};
}

bool ErrorAnalyzerCombiner::evaluate(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                     const Vec3& direction1, std::vector<double>& errors, std::vector<Vec3>& points,
                                     std::vector<bool>& flags) const
{
    errors.clear();
    points.clear();
    // Members are asked in chain order and each one appends its share, which is why the vectors
    // are cleared once, before the loop. The first member that fails ends the evaluation.
    for (const auto& m : m_modifiers)
        if (!m->errorAnalyzer()->appendEvaluation(origin0, direction0, origin1, direction1, errors, points, flags))
            return false;
    return true;
}

bool ErrorAnalyzerCombiner::appendEvaluation(const Vec3& origin0, const Vec3& direction0, const Vec3& origin1,
                                             const Vec3& direction1, std::vector<double>& errors,
                                             std::vector<Vec3>& points, std::vector<bool>& flags) const
{
    // The sizes on entry allow all or nothing: if errors holds 4 values, the first member adds one
    // and the second fails, it is cut back to 4. A chain can therefore be a member of another
    // chain without leaving half of its results behind.
    const std::size_t e = errors.size(), p = points.size(), f = flags.size();
    for (const auto& m : m_modifiers)
        if (!m->errorAnalyzer()->appendEvaluation(origin0, direction0, origin1, direction1, errors, points, flags)) {
            errors.resize(e);
            points.resize(p);
            flags.resize(f);
            return false;
        }
    return true;
}

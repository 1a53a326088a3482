// Construction of the calibration modifiers: which analyser each builds, who
// owns what, the parameters each reports.
#include "src/Infield/CalibrationModifiers.h"

#include "src/Infield/InfieldContainers.h"

#include "VekCamCal/CameraSensor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace {

using Vek_1_1::SmartPtr;
using Fit = InFieldFitHelper::FitParameters;
using Points3 = ParameterToModifiedCalib::Points3;

// Shared fixture: one pinhole sensor without distortion (focal length 800, principal point 320,
// 240) stored under kIr0. The serial number OV-1 is a mark: the tests read it back from a modifier
// to tell the calibration it holds from one that was changed or replaced later.
VgCaptureCalibration calibrationWithIr0()
{
    VgCaptureCalibration c;
    auto sensor = std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(cv::Matx33d(800, 0, 320, 0, 800, 240, 0, 0, 1), cv::noArray());
    c.setCameraCalibration(VgCaptureCalibration::kIr0, sensor);
    c.serialNumber(Vek_1_1::String(L"OV-1"));
    return c;
}

// Exposes the protected axis index.
struct ProbeTranslation : TranslationModifierRel {
    using TranslationModifierRel::TranslationModifierRel;
    using TranslationModifier::getAxisIndex;
};

} // namespace

// One table row per modifier or translation variant, all checked through the base class interface.
// The translation rows show that the boolean picks the analyser: true with AxisX gives distance to
// plane, false with AxisY and AxisZ gives ray to ray. The last row passes no plane points, which
// the ray variant does not need.
TEST(CalibrationModifiers, EachModifierBuildsItsAnalyser)
{
    const VgCaptureCalibration calibration = calibrationWithIr0();
    const Points3 plane{{0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}};
    struct Case {
        const char* what;
        SmartPtr<ParameterToModifiedCalib> modifier;
        // A reference is enough, since type_info objects live until the program ends.
        const std::type_info& analyser;
        // The two flags are independent. The rows for y rotation and x translation use the same
        // analyser class and so agree on the ray error flag, yet differ in this one, which the
        // modifier reports itself.
        bool imageResidualFlag;
        bool rayErrorFlag;
        int parameters;
        std::vector<Fit> fitParameters;
    };
    const Case cases[] = {
        {"projector", SmartPtr<ParameterToModifiedCalib>(new ProjectorModifier(&calibration)),
         typeid(RayPointDistanceErrorAnalyzer), true, true, 5,
         {InFieldFitHelper::xProjRotation, InFieldFitHelper::yProjRotation, InFieldFitHelper::zProjRotation,
          InFieldFitHelper::xProjTranslation, InFieldFitHelper::yProjTranslation}},
        {"x rotation", SmartPtr<ParameterToModifiedCalib>(new XSymmRotation(&calibration)),
         typeid(RayRayDistanceErrorAnalyzer), false, true, 1, {InFieldFitHelper::xSymmRotation}},
        {"y rotation", SmartPtr<ParameterToModifiedCalib>(new YSymmRotation(&calibration, plane)),
         typeid(DistanceToPlaneErrorAnalyzer), true, false, 1, {InFieldFitHelper::ySymmRotation}},
        {"x translation on the plane",
         SmartPtr<ParameterToModifiedCalib>(new TranslationModifierRel(&calibration, TranslationModifier::AxisX, true, plane)),
         typeid(DistanceToPlaneErrorAnalyzer), false, false, 1, {InFieldFitHelper::xTranslationRel}},
        {"y translation between rays",
         SmartPtr<ParameterToModifiedCalib>(new TranslationModifierRel(&calibration, TranslationModifier::AxisY, false, plane)),
         typeid(RayRayDistanceErrorAnalyzer), false, true, 1, {InFieldFitHelper::yTranslationRel}},
        {"z translation",
         SmartPtr<ParameterToModifiedCalib>(new TranslationModifierRel(&calibration, TranslationModifier::AxisZ, false, {})),
         typeid(RayRayDistanceErrorAnalyzer), false, true, 1, {InFieldFitHelper::zTranslationRel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParameterToModifiedCalib& m = *c.modifier;
        // Applying typeid to a dereferenced null pointer throws std::bad_typeid, so a missing
        // analyser has to end the test here.
        ASSERT_TRUE(m.errorAnalyzer());
        // The analyser is polymorphic, so typeid names its dynamic class; even a class derived
        // from the expected one would not pass.
        EXPECT_EQ(typeid(*m.errorAnalyzer()), c.analyser);
        EXPECT_EQ(m.errorAnalyzer()->refCount(), 1u);  // the modifier holds the only reference
        EXPECT_EQ(m.errorAnalyzer()->rayErrorFlag(), c.rayErrorFlag);
        EXPECT_EQ(m.imageResidualFlag(), c.imageResidualFlag);
        EXPECT_EQ(m.getNumParameters(), c.parameters);
        // Vector equality covers the order as well as the members: the projector must list its
        // three rotations before its two translations.
        EXPECT_EQ(m.getFitParameters(), c.fitParameters);
        EXPECT_TRUE(m.isActive(0));
        EXPECT_EQ(m.getNumModifiers(), 1);
        EXPECT_EQ(m.baseCalibration().serialNumber(), Vek_1_1::String(L"OV-1"));
        // The fitted sensors come with the in-field optimisation.
        EXPECT_THROW(m.getModifiedCalibs(Eigen::VectorXd::Zero(c.parameters)), std::logic_error);
    }
    // The fit parameters are the step record's tokens of the same names.
    SmartPtr<InfieldCalibrationOptimizationStep> step(new InfieldCalibrationOptimizationStep());
    step->init();
    // The casts compare bare numbers: the enumerators must stay equal to the tokens the record
    // hands out for the same names, so a change on one side has to be matched on the other. Three
    // of the names are sampled.
    EXPECT_EQ(step->getAttrToken(Vek_1_1::String(L"ySymmRotation")), static_cast<std::uint32_t>(InFieldFitHelper::ySymmRotation));
    EXPECT_EQ(step->getAttrToken(Vek_1_1::String(L"zProjRotation")), static_cast<std::uint32_t>(InFieldFitHelper::zProjRotation));
    EXPECT_EQ(step->getAttrToken(Vek_1_1::String(L"yTranslationRel")),
              static_cast<std::uint32_t>(InFieldFitHelper::yTranslationRel));
}

// The accepted axis values are single bits: 1, 2 and 4 give index 0, 1 and 2. The others tried,
// such as 3 with two bits set, fall back to index 0 with an empty parameter list. The index alone
// therefore cannot tell a bad axis from the value 1; the list can.
TEST(CalibrationModifiers, AxesOutsideTheEnumeration)
{
    const VgCaptureCalibration calibration = calibrationWithIr0();
    struct Case {
        int axis;
        std::size_t index;
        std::size_t fitParameters;
    };
    for (const Case c : {Case{1, 0, 1}, Case{2, 1, 1}, Case{4, 2, 1}, Case{3, 0, 0}, Case{0, 0, 0}, Case{8, 0, 0}}) {
        const ProbeTranslation m(&calibration, static_cast<TranslationModifier::TransAxis>(c.axis), false, {});
        EXPECT_EQ(m.getAxisIndex(), c.index) << c.axis;
        EXPECT_EQ(m.getFitParameters().size(), c.fitParameters) << c.axis;
    }
}

TEST(CalibrationModifiers, CopiesShareTheAnalyserAndOwnTheirCalibration)
{
    VgCaptureCalibration calibration = calibrationWithIr0();
    Points3 plane{{0, 0, 0}, {0.2, 0.1, 0}};
    SmartPtr<TranslationModifierRel> source(
        new TranslationModifierRel(&calibration, TranslationModifier::AxisY, true, plane));

    // The caller's calibration and plane points may change afterwards.
    calibration.serialNumber(Vek_1_1::String(L"changed"));
    calibration.setCameraCalibration(VgCaptureCalibration::kIr0, nullptr);
    // Two points were there at construction and this is the third, so a size of 2 below proves
    // that the analyser keeps its own list.
    plane.push_back({9, 9, 9});
    EXPECT_EQ(source->baseCalibration().serialNumber(), Vek_1_1::String(L"OV-1"));
    EXPECT_NE(source->baseCalibration().calibration(VgCaptureCalibration::kIr0), nullptr);
    const auto* analyser = dynamic_cast<const DistanceToPlaneErrorAnalyzer*>(source->errorAnalyzer().get());
    ASSERT_NE(analyser, nullptr);
    EXPECT_EQ(analyser->boardPoints().size(), 2u);

    // A copy: one more reference to the same analyser, its own calibration.
    SmartPtr<ErrorAnalyzer> watch = source->errorAnalyzer();
    EXPECT_EQ(watch->refCount(), 2u);
    {
        // The copy lives in an inner block so that its destruction shows in the analyser's count:
        // 2 for the source and the watch, 3 while the copy exists, 2 again after the brace.
        SmartPtr<TranslationModifierRel> copy(new TranslationModifierRel(*source));
        // A copied modifier starts its own count at 1. Taking over the source's count with the
        // other members would leave it wrong for the copy's owner.
        EXPECT_EQ(copy->refCount(), 1u);
        EXPECT_EQ(copy->errorAnalyzer().get(), watch.get());
        EXPECT_EQ(watch->refCount(), 3u);
        EXPECT_EQ(copy->axis(), TranslationModifier::AxisY);
        copy->setBaseCalibration(VgCaptureCalibration());
        EXPECT_EQ(source->baseCalibration().serialNumber(), Vek_1_1::String(L"OV-1"));
    }
    EXPECT_EQ(watch->refCount(), 2u);
    source.reset();
    EXPECT_EQ(watch->refCount(), 1u);  // the modifiers let go; the analyser goes with `watch`

    // A null calibration is refused during construction, so these constructors never yield a
    // modifier without a calibration to report.
    EXPECT_THROW(ProjectorModifier(nullptr), std::invalid_argument);
    EXPECT_THROW(YSymmRotation(nullptr, {}), std::invalid_argument);
    EXPECT_THROW(TranslationModifierRel(nullptr, TranslationModifier::AxisX, true, {}), std::invalid_argument);
}

// An analyser can be built without a modifier and still answers for its flag and its points, while
// evaluate() throws in the three classes.
TEST(CalibrationModifiers, AnalysersBeforeTheirEvaluationIsBuilt)
{
    const RayRayDistanceErrorAnalyzer rayRay;
    const RayPointDistanceErrorAnalyzer rayPoint;
    const DistanceToPlaneErrorAnalyzer plane({{1, 2, 3}});
    EXPECT_TRUE(rayRay.rayErrorFlag());
    EXPECT_TRUE(rayPoint.rayErrorFlag());
    EXPECT_FALSE(plane.rayErrorFlag());
    EXPECT_EQ(plane.boardPoints().size(), 1u);
    std::vector<double> errors;
    std::vector<Vek_1_1::Vec3d<double>> points;
    std::vector<bool> flags;
    const Vek_1_1::Vec3d<double> o(0, 0, 1), d(0, 0, -1);
    // The casts give the list one element type, which the range loop needs to deduce it from three
    // different classes.
    for (const ErrorAnalyzer* a : {static_cast<const ErrorAnalyzer*>(&rayRay), static_cast<const ErrorAnalyzer*>(&rayPoint),
                                   static_cast<const ErrorAnalyzer*>(&plane)})
        EXPECT_THROW(a->evaluate(o, d, o, d, errors, points, flags), std::logic_error);
}

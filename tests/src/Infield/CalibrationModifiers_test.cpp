// Construction of the calibration modifiers: which analyser each builds, who
// owns what, the parameters each reports.
#include "src/Infield/CalibrationModifiers.h"

#include "src/Infield/InfieldContainers.h"

#include "VekCamCal/CameraSensor.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace {

using Vek_1_1::SmartPtr;
using Fit = InFieldFitHelper::FitParameters;
using Points3 = ParameterToModifiedCalib::Points3;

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

TEST(CalibrationModifiers, EachModifierBuildsItsAnalyser)
{
    const VgCaptureCalibration calibration = calibrationWithIr0();
    const Points3 plane{{0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}};
    struct Case {
        const char* what;
        SmartPtr<ParameterToModifiedCalib> modifier;
        const std::type_info& analyser;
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
        ASSERT_TRUE(m.errorAnalyzer());
        EXPECT_EQ(typeid(*m.errorAnalyzer()), c.analyser);
        EXPECT_EQ(m.errorAnalyzer()->refCount(), 1u);  // the modifier holds the only reference
        EXPECT_EQ(m.errorAnalyzer()->rayErrorFlag(), c.rayErrorFlag);
        EXPECT_EQ(m.imageResidualFlag(), c.imageResidualFlag);
        EXPECT_EQ(m.getNumParameters(), c.parameters);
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
    EXPECT_EQ(step->getAttrToken(Vek_1_1::String(L"ySymmRotation")), static_cast<std::uint32_t>(InFieldFitHelper::ySymmRotation));
    EXPECT_EQ(step->getAttrToken(Vek_1_1::String(L"zProjRotation")), static_cast<std::uint32_t>(InFieldFitHelper::zProjRotation));
    EXPECT_EQ(step->getAttrToken(Vek_1_1::String(L"yTranslationRel")),
              static_cast<std::uint32_t>(InFieldFitHelper::yTranslationRel));
}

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
        SmartPtr<TranslationModifierRel> copy(new TranslationModifierRel(*source));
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

    EXPECT_THROW(ProjectorModifier(nullptr), std::invalid_argument);
    EXPECT_THROW(YSymmRotation(nullptr, {}), std::invalid_argument);
    EXPECT_THROW(TranslationModifierRel(nullptr, TranslationModifier::AxisX, true, {}), std::invalid_argument);
}

namespace {

using Mat4 = Vek_1_1::Mat4d<double>;
using Vec3 = Vek_1_1::Vec3d<double>;

// Cameras 20, 21 and the projector 31 at distinct, turned poses.
VgCaptureCalibration rig()
{
    VgCaptureCalibration c;
    const cv::Matx33d K(1100, 0, 640, 0, 1100, 512, 0, 0, 1);
    const struct {
        int channel;
        cv::Vec3d r, t;
    } poses[] = {{20, {0.01, -0.026, 0.003}, {-0.04, 0.04, 0.001}},
                 {21, {-0.008, 0.026, -0.002}, {-0.19, 0.04, -0.002}},
                 {31, {0.002, 0.001, 0.004}, {-0.035, 0.08, 0.0}}};
    for (const auto& p : poses)
        c.setCameraCalibration(p.channel, std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(K, cv::noArray(), cv::Mat(p.r), cv::Mat(p.t)));
    return c;
}

Mat4 trafoOf(const VgCaptureCalibration& c, int channel) { return c.calibration(channel)->getTrafo(); }

cv::Vec3d apply(const Mat4& m, const cv::Vec3d& x)
{
    const Vec3 y = m.transform({x[0], x[1], x[2]});
    return {y.x, y.y, y.z};
}

// x -> R x + t from OpenCV, independent of the modifiers' own rotations.
cv::Vec3d rodrigues(const cv::Vec3d& r, const cv::Vec3d& x)
{
    cv::Matx33d R;
    cv::Rodrigues(r, R);
    return R * x;
}

void expectSameTrafo(const Mat4& a, const Mat4& b, double tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

const cv::Vec3d kProbes[] = {{0.1, -0.2, 0.9}, {-0.3, 0.05, 1.4}, {0.0, 0.0, 0.5}};

} // namespace

TEST(CalibrationModifiers, ZeroParametersChangeNothing)
{
    const VgCaptureCalibration c = rig();
    const SmartPtr<ParameterToModifiedCalib> modifiers[] = {
        SmartPtr<ParameterToModifiedCalib>(new ProjectorModifier(&c)),
        SmartPtr<ParameterToModifiedCalib>(new XSymmRotation(&c)),
        SmartPtr<ParameterToModifiedCalib>(new YSymmRotation(&c, {})),
        SmartPtr<ParameterToModifiedCalib>(new TranslationModifierRel(&c, TranslationModifier::AxisZ, false, {})),
    };
    for (const auto& m : modifiers) {
        const auto sensors = m->getModifiedCalibs(Eigen::VectorXd::Zero(m->getNumParameters()));
        for (const auto& [channel, sensor] : sensors) {
            SCOPED_TRACE(channel);
            EXPECT_NE(sensor.get(), c.calibration(channel).get()) << "a new sensor";
            expectSameTrafo(sensor->getTrafo(), trafoOf(c, channel), 1e-15, "unchanged");
        }
    }
}

TEST(CalibrationModifiers, TransformsOfEachModifier)
{
    const VgCaptureCalibration c = rig();
    const Mat4 t20 = trafoOf(c, 20), t21 = trafoOf(c, 21), t31 = trafoOf(c, 31);

    const XSymmRotation x(&c);
    const auto turned = x.getModifiedCalibs(Eigen::VectorXd::Constant(1, 0.1));
    ASSERT_EQ(turned.size(), 2u);
    const YSymmRotation y(&c, {});
    const auto turnedY = y.getModifiedCalibs(Eigen::VectorXd::Constant(1, -0.05));
    for (const cv::Vec3d& p : kProbes) {
        // x -> T20(Rx(0.1) x) and T21(Rx(-0.1) x); Rx(t) maps (0, 1, 0) to (0, cos t, sin t).
        EXPECT_LT(cv::norm(apply(turned.at(20)->getTrafo(), p) - apply(t20, rodrigues({0.1, 0, 0}, p))), 1e-14);
        EXPECT_LT(cv::norm(apply(turned.at(21)->getTrafo(), p) - apply(t21, rodrigues({-0.1, 0, 0}, p))), 1e-14);
        EXPECT_LT(cv::norm(apply(turnedY.at(20)->getTrafo(), p) - apply(t20, rodrigues({0, -0.05, 0}, p))), 1e-14);
        EXPECT_LT(cv::norm(apply(turnedY.at(21)->getTrafo(), p) - apply(t21, rodrigues({0, 0.05, 0}, p))), 1e-14);
    }
    EXPECT_NEAR(rodrigues({0.1, 0, 0}, {0, 1, 0})[2], std::sin(0.1), 1e-15) << "the sense of Rx";

    const TranslationModifierRel shift(&c, TranslationModifier::AxisY, true, {});
    const auto moved = shift.getModifiedCalibs(Eigen::VectorXd::Constant(1, 2.0));
    const Mat4 m20 = moved.at(20)->getTrafo(), m21 = moved.at(21)->getTrafo();
    for (int i = 0; i < 16; ++i) {
        const double d20 = i == 13 ? -1.0 : 0.0, d21 = i == 13 ? 1.0 : 0.0;
        EXPECT_NEAR(m20[i] - t20[i], d20, 1e-15) << i;
        EXPECT_NEAR(m21[i] - t21[i], d21, 1e-15) << i;
    }

    const ProjectorModifier projector(&c);
    Eigen::VectorXd p(5);
    p << 0, 0, 0, 1, 2;
    const auto shifted = projector.getModifiedCalibs(p);
    ASSERT_EQ(shifted.size(), 1u);
    ASSERT_EQ(shifted.count(31), 1u);
    for (const cv::Vec3d& q : kProbes)
        EXPECT_LT(cv::norm(apply(shifted.at(31)->getTrafo(), q) - apply(t31, q + cv::Vec3d(1, 2, 0))), 1e-13);
    // Rotations about x first, then y, then z, all about fixed axes.
    p << 0.02, -0.03, 0.05, 0, 0;
    const auto rotated = projector.getModifiedCalibs(p);
    for (const cv::Vec3d& q : kProbes) {
        const cv::Vec3d expected = rodrigues({0, 0, 0.05}, rodrigues({0, -0.03, 0}, rodrigues({0.02, 0, 0}, q)));
        EXPECT_LT(cv::norm(apply(rotated.at(31)->getTrafo(), q) - apply(t31, expected)), 1e-14);
    }
    EXPECT_THROW(projector.getModifiedCalibs(Eigen::VectorXd::Zero(2)), std::invalid_argument);
}

TEST(CalibrationModifiers, AChainAppliesItsMembersInOrder)
{
    const VgCaptureCalibration c = rig();
    const double a = 0.004, b = 0.003;
    SmartPtr<ParameterToModifiedCalib> turn(new XSymmRotation(&c));
    SmartPtr<ParameterToModifiedCalib> shift(new TranslationModifierRel(&c, TranslationModifier::AxisY, false, {}));
    const ParameterModifierCombiner chain(&c, {}, {turn, shift});
    EXPECT_EQ(chain.getNumParameters(), 2);
    EXPECT_EQ(chain.getNumModifiers(), 2);
    EXPECT_EQ(chain.getFitParameters(), (std::vector<Fit>{InFieldFitHelper::xSymmRotation, InFieldFitHelper::yTranslationRel}));
    EXPECT_TRUE(chain.isActive(0));
    EXPECT_TRUE(chain.imageResidualFlag());
    EXPECT_NE(dynamic_cast<const ErrorAnalyzerCombiner*>(chain.errorAnalyzer().get()), nullptr);

    Eigen::VectorXd p(2);
    p << a, b;
    const auto chained = chain.getModifiedCalibs(p);
    ASSERT_EQ(chained.size(), 2u);
    // By hand: turn, put the turned cameras into a calibration, shift that.
    VgCaptureCalibration step = c;
    for (const auto& [channel, sensor] : XSymmRotation(&c).getModifiedCalibs(Eigen::VectorXd::Constant(1, a)))
        step.setCameraCalibration(channel, sensor);
    const auto byHand = TranslationModifierRel(&step, TranslationModifier::AxisY, false, {}).getModifiedCalibs(Eigen::VectorXd::Constant(1, b));
    for (int channel : {20, 21}) expectSameTrafo(chained.at(channel)->getTrafo(), byHand.at(channel)->getTrafo(), 0, "chain");
    // The shift member now holds the turned calibration; the turn member the original.
    expectSameTrafo(shift->baseCalibration().calibration(20)->getTrafo(), step.calibration(20)->getTrafo(), 0, "member");
    expectSameTrafo(turn->baseCalibration().calibration(20)->getTrafo(), trafoOf(c, 20), 0, "first member");

    // The chain's analyser: its members' errors in order.
    std::vector<double> errors;
    std::vector<Vek_1_1::Vec3d<double>> points;
    std::vector<bool> flags;
    ASSERT_TRUE(chain.errorAnalyzer()->evaluate({0, 0, 10}, {0, 0, -1}, {3, 4, 10}, {0, 0, -1}, errors, points, flags));
    EXPECT_EQ(errors, (std::vector<double>{5.0, 5.0}));
    EXPECT_EQ(flags, (std::vector<bool>{true, true}));
    EXPECT_EQ(points.size(), 2u);
}

TEST(CalibrationModifiers, EmptyChainsAndChainsThatCannotWork)
{
    const VgCaptureCalibration c = rig();
    const ParameterModifierCombiner empty(&c, {}, {});
    EXPECT_EQ(empty.getNumParameters(), 0);
    EXPECT_TRUE(empty.getFitParameters().empty());
    EXPECT_FALSE(empty.isActive(0));
    EXPECT_EQ(empty.getNumModifiers(), 0);
    const auto copies = empty.getModifiedCalibs(Eigen::VectorXd());
    ASSERT_EQ(copies.size(), 2u);
    for (int channel : {20, 21}) {
        EXPECT_NE(copies.at(channel).get(), c.calibration(channel).get());
        expectSameTrafo(copies.at(channel)->getTrafo(), trafoOf(c, channel), 0, "copy");
    }
    std::vector<double> errors{1.0};
    std::vector<Vek_1_1::Vec3d<double>> points{{1, 1, 1}};
    std::vector<bool> flags;
    EXPECT_TRUE(empty.errorAnalyzer()->evaluate({0, 0, 1}, {0, 0, -1}, {0, 0, 1}, {0, 0, -1}, errors, points, flags));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(flags.empty());

    // The projector hands on no cameras: a chain holding it fails.
    const ParameterModifierCombiner withProjector(
        &c, {}, {SmartPtr<ParameterToModifiedCalib>(new XSymmRotation(&c)), SmartPtr<ParameterToModifiedCalib>(new ProjectorModifier(&c))});
    EXPECT_EQ(withProjector.getNumParameters(), 6);
    EXPECT_THROW(withProjector.getModifiedCalibs(Eigen::VectorXd::Zero(6)), std::out_of_range);
    EXPECT_THROW(ParameterModifierCombiner(&c, {}, {SmartPtr<ParameterToModifiedCalib>()}), std::invalid_argument);
    // A calibration without the cameras.
    const VgCaptureCalibration bare = calibrationWithIr0();
    EXPECT_THROW(XSymmRotation(&bare).getModifiedCalibs(Eigen::VectorXd::Zero(1)), std::out_of_range);
}

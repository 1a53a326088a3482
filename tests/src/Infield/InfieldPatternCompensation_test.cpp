// The projector pattern compensation fit on the simulated in-field capture:
// the scanner's beam table is the truth's with a known pattern drift
// injected (scale, shift), the fit starts from the neutral state and is
// scored against the injected drift; and the accumulation of two states.
#include "src/Infield/InfieldPatternCompensation.h"

#include "tests/support/InfieldFieldCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KyrInfield::CompInfo;

// The fit needs no more than a small capture, one steady frame for each of four targets.
infield_test::FieldCapture captureWith(const std::vector<std::string>& perturbations, const char* name)
{
    scratch_test::ScratchFolder scratch(name);
    sim::InfieldPlan plan;
    plan.targets = 4;
    plan.transitFrames = 0;
    plan.steadyFrames = 1;
    // Empties the plan's own list first, so the drift consists of just the perturbations the case
    // names.
    plan.settings.perturbations.clear();
    for (const std::string& p : perturbations) plan.settings.perturbations.push_back(sim::parsePerturbation(p));
    return infield_test::makeFieldCapture(plan, scratch.path());
}

} // namespace

TEST(InfieldPatternCompensation, FitRecoversTheInjectedScaleAndShift)
{
    // One row pairs the perturbations to inject with the state the fit should return. The shifts
    // are in pixels.
    struct Case {
        const char* what;
        std::vector<std::string> drift;
        double scale, tx, ty;
    };
    // The fit reports the drift itself, not its inverse: a pattern shifted by (2, -1) is expected
    // back with the same signs.
    const Case cases[] = {
        {"no drift", {}, 1.0, 0.0, 0.0},
        {"shift (2, -1)", {"patternShift=2,-1"}, 1.0, 2.0, -1.0},
        {"scale 1.002 and shift (2, -1)", {"wavelengthScale=1.002", "patternShift=2,-1"}, 1.002, 2.0, -1.0},
    };
    for (const Case& k : cases) {
        const infield_test::FieldCapture c = captureWith(k.drift, "compensation");
        std::size_t dots = 0;
        for (const auto& [key, f] : c.record.frames) dots += f.dots0.size();
        const CompInfo fit = KyrInfield::fitWavelengthCompensation(c.device, c.record);
        std::printf("%s (%zu dots): scale %.6f, shift (%.4f, %.4f) px, angle %.2e rad\n", k.what, dots, fit.scale,
                    fit.translation[0], fit.translation[1], fit.rotation);
        // The tolerance is a tenth of the injected 0.002, so an unscaled result of 1.0 fails the
        // last case.
        EXPECT_NEAR(fit.scale, k.scale, 2e-4) << k.what;
        EXPECT_NEAR(fit.translation[0], k.tx, 0.05) << k.what;
        EXPECT_NEAR(fit.translation[1], k.ty, 0.05) << k.what;
        EXPECT_NEAR(fit.rotation, 0.0, 1e-4) << k.what;
        // No case injects a turn, so the angle is near zero; the matrix must still belong to that
        // same angle, and its lower left element is the sine.
        EXPECT_NEAR(fit.rotationMatrix(1, 0), std::sin(fit.rotation), 1e-15) << k.what;
    }
}

TEST(InfieldPatternCompensation, TooFewDotsGiveTheNeutralStateAndBadInputIsRefused)
{
    // The shift is injected on purpose: the neutral result expected below then cannot be confused
    // with a fit that ran, which would give about 2 px.
    const infield_test::FieldCapture c = captureWith({"patternShift=2,-1"}, "compensationbad");
    InFieldCalibrationDataAll one;
    InFieldCalibrationDataFrame f = c.record.frames.begin()->second;
    f.dots0.resize(1), f.dots1.resize(1), f.dotsProj.resize(1);
    one.frames.emplace(0, f);
    const CompInfo neutral = KyrInfield::fitWavelengthCompensation(c.device, one);
    EXPECT_EQ(neutral.scale, 1.0);
    EXPECT_EQ(neutral.translation[0], 0.0);
    EXPECT_EQ(neutral.rotationMatrix, cv::Matx22d::eye()) << "the neutral state's matrix is the identity";

    // Now the projector dots are missing while the camera lists still hold one. Unequal lengths
    // have to be refused before the rule for too few dots can return the neutral state.
    one.frames.begin()->second.dotsProj.clear();
    EXPECT_THROW(KyrInfield::fitWavelengthCompensation(c.device, one), std::invalid_argument);
    VgCaptureCalibration noBeams = c.device;
    // An empty beam table leaves the fit nothing to compare the dots with, even though the capture
    // itself is complete.
    noBeams.setCustomMatrix(Vek_1_1::String(L"laser_beams"), cv::Mat());
    EXPECT_THROW(KyrInfield::fitWavelengthCompensation(noBeams, c.record), std::invalid_argument);
}

TEST(InfieldPatternCompensation, AccumulationAddsShiftsAndAnglesAndMultipliesScales)
{
    CompInfo a, b;
    a.translation[0] = 0.5, a.translation[1] = -0.25;
    // Set through the method, not the field, so that the matrix follows the angle.
    a.setRotation(0.01);
    a.scale = 1.01;
    b.translation[0] = 1.5, b.translation[1] = 0.75;
    b.setRotation(0.02);
    b.scale = 0.99;
    // The first argument is changed, the second one added to it. Shifts are summed as they stand,
    // without being turned or scaled by the other state: 0.5 + 1.5 = 2 and -0.25 + 0.75 = 0.5. The
    // scales give 1.01 * 0.99 = 0.9999.
    KyrInfield::accumulateCompInfo(a, b);
    EXPECT_DOUBLE_EQ(a.translation[0], 2.0);
    EXPECT_DOUBLE_EQ(a.translation[1], 0.5);
    EXPECT_DOUBLE_EQ(a.rotation, 0.03);
    EXPECT_DOUBLE_EQ(a.scale, 0.9999);
    // The matrix follows the summed angle: it turns (1, 0) to (cos 0.03, sin 0.03).
    const cv::Vec2d turned = a.rotationMatrix * cv::Vec2d(1.0, 0.0);
    EXPECT_NEAR(turned[0], 0.99955003374898754, 1e-15);
    EXPECT_NEAR(turned[1], 0.029995500202495660, 1e-15);

    CompInfo neutral;
    KyrInfield::accumulateCompInfo(neutral, CompInfo::identity());
    EXPECT_EQ(neutral.rotationMatrix, cv::Matx22d::eye());
}

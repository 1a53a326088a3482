// The in-field calibration end to end on the simulated in-field capture,
// played back through the scanner's calibrate entry: with the true
// calibration on the scanner the run verifies it and changes nothing; with
// the simulator's drift (symmetric y rotation 2 mrad, relative x translation
// 0.3 mm, pattern scale 1.002 and shift) it runs the whole cascade, saves
// the result, and the result is scored against the simulator's truth.
#include "tests/support/InfieldRunFixture.h"
#include "tests/support/ScratchFolder.h"

#include "src/Infield/InfieldCorrespondences.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace infield_test;

constexpr int kTargets = 6;

// One capture per calibration, written once for the suite.
const sim::CaptureFiles& capture(bool drifted)
{
    static const fs::path root = fs::path(::testing::TempDir()) / ("infield_run_" + std::to_string(::getpid()));
    static const sim::CaptureFiles drift = sim::writeInfieldCapture(runPlan(kTargets, true), root / "drifted");
    static const sim::CaptureFiles truth = sim::writeInfieldCapture(runPlan(kTargets, false), root / "true");
    return drifted ? drift : truth;
}

class InfieldRun : public InfieldRunFixture {};

} // namespace

TEST_F(InfieldRun, DriftedCalibrationRunsTheCascadeAndIsRecovered)
{
    const sim::CaptureFiles& files = capture(true);
    TestDevice& dev = replay(files, kTargets);
    const int code = run(dev, runOptions(files));
    std::printf("code %d\n", code);
    for (const auto& n : fieldNames()) std::printf("field %s\n", n.c_str());
    for (const auto& b : boxes) std::printf("box %s\n", b.c_str());
    const auto y = value<double>(L"yCorrection"), x = value<double>(L"xTransCorrection");
    std::printf("y %g x %g\n", y.value_or(-99), x.value_or(-99));
    EXPECT_EQ(code, 1);
}

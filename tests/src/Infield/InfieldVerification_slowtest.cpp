// The in-field run's verdict on the scanner's calibration when its capture
// cannot judge it: frames whose dots no longer triangulate onto the board
// say nothing in the analysis, so a calibration that loses them is never
// "successfully verified" and is only replaced by one that passes on its own.
// Runs on a short capture of the true rig (three distances); the scanner holds
// the truth or the truth with its projector (and a camera) changed.
#include "tests/support/InfieldRunFixture.h"

#include "tests/src/Calibration/ReportFiles.h"

#include "src/Infield/InfieldContainers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace infield_test;

const fs::path& captureRoot()
{
    static const fs::path root = fs::path(::testing::TempDir()) / ("infield_verify_" + std::to_string(::getpid()));
    return root;
}
class RemoveCaptures : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(captureRoot(), ec);
    }
};
::testing::Environment* const g_removeCaptures = ::testing::AddGlobalTestEnvironment(new RemoveCaptures);

constexpr int kTargets = 3;

const sim::CaptureFiles& trueCapture()
{
    static const sim::CaptureFiles files = sim::writeInfieldCapture(runPlan(kTargets, false), captureRoot() / "true");
    return files;
}

class InfieldVerification : public InfieldRunFixture {
protected:
    // The mean distance to the board of the analysis filed under `label` (metres).
    double meanDistance(const char* label) const
    {
        for (const auto& f : results->fields())
            if (f.name.stringAnsi() == label)
                if (const auto* a = dynamic_cast<InfieldCalibrationReliabilityAnalysis*>(f.container.get()))
                    return a->meanDistToPlane();
        ADD_FAILURE() << "no analysis " << label;
        return NAN;
    }
};

} // namespace

TEST_F(InfieldVerification, ACalibrationThatLosesTheCapturesDotsIsNeverReportedVerified)
{
    const sim::CaptureFiles& files = trueCapture();
    enum class Outcome { Verified, Recalibrated, Failed };
    struct Row {
        const char* what;
        std::vector<std::string> move; // perturbations of the true calibration the scanner holds
        Outcome outcome;
    };
    // Projector centres 1.5 px off are inside the bright dots' matching
    // window (3 px) and far outside that of all dots (0.4 px): the capture
    // is made on the bright dots, but frames lose their dots when all are
    // triangulated again, and an analysis of nothing is within every limit.
    const std::vector<Row> rows = {
        {"the true calibration", {}, Outcome::Verified},
        {"projector centre 1.5 px off in x", {"principalPoint:31=1.5,0"}, Outcome::Recalibrated},
        {"projector centre 1.5 px off in y", {"principalPoint:31=0,-1.5"}, Outcome::Recalibrated},
        // With a focal length 1 % long besides, the cascade cannot bring the dots back.
        {"projector centre off and camera 20 focal length 1 % long", {"principalPoint:31=1.5,0", "focalScale:20=1.01"},
         Outcome::Failed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestDevice& dev = replay(files, kTargets);
        VgCaptureCalibration held;
        dev.getCalibration(held);
        std::vector<sim::Perturbation> move;
        for (const std::string& m : r.move) move.push_back(sim::parsePerturbation(m));
        held = sim::perturbCalibration(held, move);
        dev.setCalibration(held);
        setAttrValue<int>(*dev.parameters(), String(L"OnsiteCalNumSteps"), kTargets); // the family's plan came back with it
        const int unjudged = report_test::logged(L"the calibration cannot be verified: too few correspondences");
        ASSERT_EQ(run(dev, runOptions(files)), 1) << "the capture completes";
        const std::string message = value<String>(L"CalibrationResultMessage").value_or(String(L"")).stringAnsi();
        std::printf("%s: %s\n", r.what, message.c_str());
        VgCaptureCalibration now;
        dev.getCalibration(now);
        const bool replaced = cv::norm(now.calibration(31)->translation() - held.calibration(31)->translation()) > 0 ||
                              cv::norm(now.calibration(20)->translation() - held.calibration(20)->translation()) > 0;
        if (r.outcome == Outcome::Verified) {
            EXPECT_EQ(message, "Orvandine '20123456' calibration successfully verified.");
            EXPECT_FALSE(value<double>(L"yCorrection")) << "nothing of the cascade";
            EXPECT_FALSE(replaced);
            continue;
        }
        EXPECT_EQ(report_test::logged(L"the calibration cannot be verified: too few correspondences") - unjudged, 1)
            << "frames lost their dots";
        EXPECT_TRUE(value<double>(L"yCorrection")) << "the cascade ran";
        if (r.outcome == Outcome::Recalibrated) {
            EXPECT_EQ(message, "Orvandine '20123456' successfully recalibrated.\nNew calibration will be applied.");
            EXPECT_EQ(value<bool>(L"OptimizationSuccesful"), true);
            EXPECT_TRUE(replaced) << "the new calibration is the device's";
            // The in-field aim: the dots, with the new calibration, within 0.2 mm of the board the colour camera sees.
            EXPECT_LT(std::abs(meanDistance("Stats at end of calibration.")), 0.2e-3);
        } else {
            EXPECT_EQ(value<bool>(L"OptimizationSuccesful"), false);
            EXPECT_EQ(message.rfind("On site calibration failed.", 0), 0u) << message;
            EXPECT_NE(message.find("(the calibration could not be verified: too few correspondences: "), std::string::npos)
                << "the reason, shown to developers: " << message;
            EXPECT_FALSE(replaced) << "the device keeps its calibration";
        }
    }
}

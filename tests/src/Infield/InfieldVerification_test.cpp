// The in-field run's verdict on the scanner's calibration when its capture
// cannot judge it: frames whose dots no longer triangulate onto the board
// say nothing in the analysis, so a calibration that loses them is never
// "successfully verified" and is only replaced by one that passes on its own.
// Runs on a short capture of the true rig (two distances); the scanner holds
// the truth or the truth with its projector moved.
#include "tests/support/InfieldRunFixture.h"

#include "src/Infield/InfieldJudgement.h"

#include <gtest/gtest.h>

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

constexpr int kTargets = 2;

const sim::CaptureFiles& trueCapture()
{
    static const sim::CaptureFiles files = sim::writeInfieldCapture(runPlan(kTargets, false), captureRoot() / "true");
    return files;
}

class InfieldVerification : public InfieldRunFixture {};

// A capture record of frames with the given keys (board pose only).
InFieldCalibrationDataAll framesWithKeys(std::initializer_list<int> keys)
{
    InFieldCalibrationDataAll all;
    for (int k : keys) all.frames[k].mappedKey = k;
    return all;
}

} // namespace

TEST(InfieldJudgement, ACalibrationIsJudgedOnlyWhenEveryCapturedFrameTriangulates)
{
    struct Row {
        const char* what;
        InFieldCalibrationDataAll captured, triangulated;
        const wchar_t* missing; // empty: judged
    };
    const std::vector<Row> rows = {
        {"every frame kept", framesWithKeys({1, 2, 3}), framesWithKeys({1, 2, 3}), L""},
        {"one frame lost", framesWithKeys({1, 2, 3}), framesWithKeys({1, 3}),
         L"too few correspondences: 1 of 3 frames keep fewer than 10 dots on the board"},
        {"every frame lost", framesWithKeys({1, 2}), framesWithKeys({}),
         L"too few correspondences: 2 of 2 frames keep fewer than 10 dots on the board"},
        {"a frame that was not captured does not stand in for a lost one", framesWithKeys({1, 2}), framesWithKeys({1, 7}),
         L"too few correspondences: 1 of 2 frames keep fewer than 10 dots on the board"},
        {"nothing captured", framesWithKeys({}), framesWithKeys({}), L"no captured frames to judge the calibration"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(KyrInfield::missingForJudgement(r.captured, r.triangulated), r.missing);
    }
}

TEST(InfieldJudgement, AnAnalysisWithoutFramesOrPointsIsWithinTheLimitsSoTheLimitsAloneCannotJudgeIt)
{
    // Why the frame check above is needed: nothing measured exceeds nothing.
    InFieldCalibrationReliability::AnalysisResults empty;
    EXPECT_FALSE(KyrInfield::exceedsLimits(empty));
    InFieldCalibrationReliability::AnalysisResults noPoints;
    noPoints.planeStats[1] = {0.3, InFieldCalibrationReliability::Statistic()};
    noPoints.meanDistToPlaneStats.add(0.0);
    EXPECT_FALSE(KyrInfield::exceedsLimits(noPoints));

    // A marker pair measured at its nominal length + 1 mm with 0.3 mm deviation reaches 1.6 mm: beyond 1.5 mm.
    InFieldCalibrationReliability::AnalysisResults marker;
    InFieldCalibrationReliability::Statistic s;
    for (double d : {0.1007, 0.1013}) s.add(d);
    marker.markerStats[{1, 2}] = {s, 0.1};
    EXPECT_TRUE(KyrInfield::exceedsLimits(marker));
}

TEST_F(InfieldVerification, ACalibrationThatLosesTheCapturesDotsIsNeverReportedVerified)
{
    const sim::CaptureFiles& files = trueCapture();
    const std::string verified = "Orvandine '20123456' calibration successfully verified.";
    struct Row {
        const char* what;
        std::vector<std::string> move; // perturbations of the true calibration the scanner holds
        bool judged;                   // the capture's frames all triangulate with it
    };
    const std::vector<Row> rows = {
        {"the true calibration", {}, true},
        // 1.5 px is inside the bright dots' matching window (3 px) and well
        // outside the window of all dots (0.4 px): the capture is made, but
        // no frame keeps its dots.
        {"projector centre 1.5 px off", {"principalPoint:31=1.5,0"}, false},
        {"projector centre 1.5 px off the other way", {"principalPoint:31=0,-1.5"}, false},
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
        ASSERT_EQ(run(dev, runOptions(files)), 1) << "the capture completes";
        const std::string message = value<String>(L"CalibrationResultMessage").value_or(String(L"")).stringAnsi();
        const std::string complete = value<String>(L"CompleteCalibrationResultMessage").value_or(String(L"")).stringAnsi();
        std::printf("%s: %s\n%s\n", r.what, message.c_str(), complete.c_str());
        if (r.judged) {
            EXPECT_EQ(message, verified);
            continue;
        }
        EXPECT_NE(message, verified);
        EXPECT_TRUE(value<double>(L"yCorrection")) << "the cascade ran";
        VgCaptureCalibration now;
        dev.getCalibration(now);
        const bool replaced = cv::norm(now.calibration(31)->translation() - held.calibration(31)->translation()) > 0 ||
                              cv::norm(now.calibration(20)->translation() - held.calibration(20)->translation()) > 0;
        if (value<bool>(L"OptimizationSuccesful") == true) {
            EXPECT_EQ(message, "Orvandine '20123456' successfully recalibrated.\nNew calibration will be applied.");
            EXPECT_TRUE(replaced);
        } else {
            EXPECT_EQ(message.rfind("On site calibration failed.", 0), 0u) << message;
            EXPECT_NE(message.find("(the calibration could not be verified: too few correspondences: 2 of 2 frames"),
                      std::string::npos)
                << message;
            EXPECT_FALSE(replaced) << "the device keeps its calibration";
        }
    }
}

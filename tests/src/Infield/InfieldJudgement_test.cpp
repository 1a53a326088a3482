// When an analysis of an in-field capture can judge a calibration: every
// captured frame must still triangulate with it; an analysis of nothing is
// within every limit, so the limits alone would pass it.
#include "src/Infield/InfieldJudgement.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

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

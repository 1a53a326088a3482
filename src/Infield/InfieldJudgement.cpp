/*
 * Tests analysis statistics against one shared limit and counts the captured frames that have no
 * triangulated counterpart. The two checks are independent: exceedsLimits does not look at whether
 * frames are absent, so a caller needs an empty text from missingForJudgement before relying on
 * its verdict.
 */
#include "src/Infield/InfieldJudgement.h"

#include "src/Infield/InfieldCorrespondences.h"

#include <cmath>

namespace KyrInfield {

bool exceedsLimits(const InFieldCalibrationReliability::AnalysisResults& a)
{
    // Both ends of the two-deviation band must lie within the limit: a mean of 0.0005 with
    // deviation 0.0006 reaches 0.0017 and fails, although the mean alone would pass.
    const auto outside = [](double mean, double deviation, double nominal) {
        return std::abs(mean + 2 * deviation - nominal) > kJudgementLimit ||
               std::abs(mean - 2 * deviation - nominal) > kJudgementLimit;
    };
    for (const auto& [key, e] : a.planeStats)
        if (e.second.set().stdDev > kJudgementLimit)
            return true;
    const auto dist = a.meanDistToPlaneStats.set();
    if (outside(dist.mean, dist.stdDev, 0.0))
        return true;
    for (const auto& [pair, e] : a.markerStats) {
        const auto s = e.first.set();
        if (s.count > 0 && outside(s.mean, s.stdDev, e.second))
            return true;
    }
    return false;
}

std::wstring missingForJudgement(const InFieldCalibrationDataAll& captured, const InFieldCalibrationDataAll& triangulated)
{
    if (captured.frames.empty())
        return L"no captured frames to judge the calibration";
    int lost = 0;
    // Compared by key, so additional frames in `triangulated` do not make up for a lost one.
    for (const auto& [key, frame] : captured.frames)
        lost += triangulated.frames.count(key) ? 0 : 1;
    if (lost == 0)
        return {};
    return L"too few correspondences: " + std::to_wstring(lost) + L" of " + std::to_wstring(captured.frames.size()) +
           L" frames keep fewer than " + std::to_wstring(kMinOnBoardPoints) + L" dots on the board";
}

} // namespace KyrInfield

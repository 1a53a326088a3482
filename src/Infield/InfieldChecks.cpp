/*
 * Filters out the frames with the worst board poses and judges whether enough good ones are left.
 * Each round recomputes the mean over the frames not yet excluded and drops a single one, so the
 * set of excluded keys is the only state that grows. The capture itself is not changed; the caller
 * removes the frames.
 */
#include "src/Infield/InfieldChecks.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/VgLogging.h"

#include <cmath>
#include <cstdint>

namespace {

struct QualityStats {
    double mean = 0.0;
    double deviation = 0.0;
};

// Mean and population deviation of the pose qualities of the frames not
// excluded, in ascending key; both 0 without frames.
QualityStats qualityStats(const InFieldCalibrationDataAll& capture, const std::set<int>& excluded)
{
    std::size_t count = 0;
    double sum = 0.0;
    double squares = 0.0;
    for (const auto& [key, frame] : capture.frames) {
        if (excluded.count(key)) continue;
        ++count;
        sum += frame.poseQuality;
        squares += frame.poseQuality * frame.poseQuality;
    }
    if (count == 0) return {};
    const double mean = sum / static_cast<double>(count);
    // Rounding can push the difference slightly below 0 when all qualities are equal, and the
    // clamp keeps the root from becoming NaN.
    return {mean, std::sqrt(std::max(0.0, squares / static_cast<double>(count) - mean * mean))};
}

// The key of the frame with the largest quality above 0 that is not excluded
// (the smallest key among equals); false when there is none.
bool worstFrame(const InFieldCalibrationDataAll& capture, const std::set<int>& excluded, int& key)
{
    double worst = 0.0;
    bool found = false;
    for (const auto& [k, frame] : capture.frames) {
        if (excluded.count(k) || !(frame.poseQuality > worst)) continue;
        worst = frame.poseQuality;
        key = k;
        found = true;
    }
    return found;
}

} // namespace

bool InfieldChecks::colorBoardConsistency(Vek_1_1::SmartPtr<Tam::AttrContainer> results,
                                          const InFieldCalibrationDataAll& capture, std::set<int>& excluded)
{
    excluded.clear();
    const std::size_t total = capture.frames.size();
    QualityStats stats;
    for (;;) {
        stats = qualityStats(capture, excluded);
        // Once every frame is excluded the mean is 0, so the loop ends here too. Example: nine
        // frames at 0.0004 and one at 0.0024 have a mean of 0.0006; dropping the worst gives
        // 0.0004 and stops.
        if (capture.frames.empty() || stats.mean < kQualityLimit) {
            KYR_LOG(1000, L"    board quality stats: mean %f  dev %f", stats.mean, stats.deviation);
            break;
        }
        int key = 0;
        // A NaN quality never compares as larger, so it is never picked; this exit then ends the
        // loop.
        if (!worstFrame(capture, excluded, key) || !excluded.insert(key).second) break;
    }
    const std::size_t kept = total - excluded.size();
    if (results) {
        setAttrValue<std::uint64_t>(*results, Vek_1_1::String(L"NumFramesBeforeColorSystemCheck"), total);
        setAttrValue<std::uint64_t>(*results, Vek_1_1::String(L"NumFramesAfterColorSystemCheck"), kept);
        setAttrValue<double>(*results, Vek_1_1::String(L"MeanQualityColorSystemCheck"), stats.mean);
    }
    KYR_LOG(1000, L"board quality use  %d out of %d  stats: mean %f  dev: %f", static_cast<int>(kept),
            static_cast<int>(total), stats.mean, stats.deviation);
    // Seven of ten frames pass, six do not. Without frames this is 0/0, a NaN that fails both
    // comparisons below and so returns false.
    const double share = static_cast<double>(kept) / static_cast<double>(total);
    if (share >= kMinKeptShare && stats.mean <= kQualityLimit) return true;
    if (share >= kMinKeptShare) {
        KYR_LOG(1, L"Mean value for pose quality exceeds 0.5mm.");
        return false;
    }
    KYR_LOG(1, L"Too many poses have been filtered due to bad quality ");
    return false;
}

/*
 * Tracks points from one image pyramid to the next and back, and keeps those whose return trip
 * ends near the start. Usable points are packed into dense lists, scaled to the pyramid's first
 * image, followed forward, filtered, then followed backward from where they landed. Survivors are
 * scaled back and written to their original slots; every other slot stays INVALID_POINT, so the
 * output keeps the input's length and order.
 */
#include "src/Tracking/ForwardBackwardFlow.h"

#include "src/Tracking/GuardedCall.h"

#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

namespace {

const cv::TermCriteria kCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.001);
constexpr double kMinEigThreshold = 1e-4;
constexpr float kMaxErrorDifference = 1.0f;

void lucasKanade(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, const PointList& start,
                 PointList& found, std::vector<std::uint8_t>& status, std::vector<float>& error, const FlowCheck& check)
{
    // The initial-flow flag makes OpenCV read `found` as starting guesses, so it must be filled
    // with one entry per start point before the call.
    cv::calcOpticalFlowPyrLK(from, to, start, found, status, error, check.window, check.maxLevel, kCriteria,
                             cv::OPTFLOW_USE_INITIAL_FLOW, kMinEigThreshold);
}

} // namespace

bool forwardBackwardFlow(const std::vector<cv::Mat>& prevPyramid, const std::vector<cv::Mat>& nextPyramid,
                         const PointList& prev, PointList& next, const FlowCheck& check)
{
    const std::size_t n = prev.size();
    const float inv = static_cast<float>(1.0 / check.scale);
    // The points OpenCV sees, in the lists' coordinates, and where they came from.
    std::vector<std::size_t> index;
    PointList from, to, offset;
    index.reserve(n);
    from.reserve(n);
    to.reserve(n);
    offset.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // `next` is read at the indices of `prev`, so it must be at least as long.
        if (!isUsablePoint(prev[i]) || !isUsablePoint(next[i])) continue;
        index.push_back(i);
        from.push_back(prev[i] * inv);
        to.push_back(next[i] * inv);
        // Saved now because the forward flow overwrites `to`, and the guess would be lost.
        offset.push_back(from.back() - to.back());
    }
    PointList result(n, INVALID_POINT);
    bool ok = true;
    if (!index.empty()) {
        ok = guardedCall("Forward-backward flow", [&] {
            std::vector<std::uint8_t> status, backStatus;
            std::vector<float> error, backError;
            lucasKanade(prevPyramid, nextPyramid, from, to, status, error, check);
            // The way back starts at the tracked point moved by the start offset reversed.
            std::vector<std::size_t> kept;
            PointList backFrom, back;
            std::vector<float> forwardError;
            for (std::size_t k = 0; k < index.size(); ++k) {
                // The negated comparison also drops a NaN error.
                if (!status[k] || !(error[k] <= check.maxTrackError)) continue;
                kept.push_back(k);
                backFrom.push_back(to[k]);
                // With start 100, guess 104 and tracked 106, the offset is -4 and the way back
                // begins at 102, not at the known answer 100, so the return must be found by the
                // flow.
                back.push_back(to[k] + offset[k]);
                forwardError.push_back(error[k]);
            }
            if (kept.empty()) return;
            lucasKanade(nextPyramid, prevPyramid, backFrom, back, backStatus, backError, check);
            const double maxDist2 = check.backwardsCheckDist * check.backwardsCheckDist;
            const float s = static_cast<float>(check.scale);
            for (std::size_t j = 0; j < kept.size(); ++j) {
                // Two mappings are undone here: j to the packed index, then to the caller's slot.
                const std::size_t i = index[kept[j]];
                const cv::Point2f p = backFrom[j] * s, b = back[j] * s;
                const float dx = prev[i].x - b.x, dy = prev[i].y - b.y;
                const float dist2 = dx * dx + dy * dy;
                const bool inside = p.x >= 0.0f && p.y >= 0.0f && p.x <= static_cast<float>(check.bounds.width) &&
                                    p.y <= static_cast<float>(check.bounds.height);
                if (backStatus[j] && inside && backError[j] <= check.maxTrackError &&
                    std::abs(forwardError[j] - backError[j]) <= kMaxErrorDifference &&
                    static_cast<double>(dist2) <= maxDist2)
                    result[i] = p;
            }
        });
    }
    if (!ok) result.assign(n, INVALID_POINT);
    next.swap(result);
    return ok;
}

} // namespace Tamv6m2p4i30t0

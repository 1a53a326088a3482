// The pose of a new frame predicted from the speed of the previous frames,
// and the known 3-D points projected into it as starting guesses of the flow.
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"

#include "TamLib/Models.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace Kyr::Tools {

using namespace Tamv6m2p4i30t0;

namespace {

// Milliseconds per step of the frame index that a plausible pair of frames
// lies strictly between (5 to 100 frames per second).
constexpr std::int64_t kMinMsPerStep = 10;
constexpr std::int64_t kMaxMsPerStep = 200;
constexpr double kDegrees = 180.0 / std::numbers::pi;

bool posed(const Frame* f) { return f && (f->flags() & PoseValid); }

// Strictly increasing indexes and times, with a plausible time per index step.
bool plausibleStep(std::int64_t fromIndex, std::int64_t toIndex, std::uint64_t fromMs, std::uint64_t toMs)
{
    if (!(fromIndex < toIndex) || !(fromMs < toMs)) return false;
    // The limits grow with the index gap, so dropped frames do not spoil the test. Two steps must
    // take more than 20 and less than 400 ms; exactly 20 ms is refused.
    const std::int64_t steps = toIndex - fromIndex;
    // The unsigned difference cannot wrap, because the check above has already refused times that
    // do not increase.
    const std::int64_t ms = static_cast<std::int64_t>(toMs - fromMs);
    return kMinMsPerStep * steps < ms && ms < kMaxMsPerStep * steps;
}

} // namespace

int Feature2dLocatorPyrLK_SEQ::predict3DPoseFromSpeed(const SequencePtr& sequence, const FramePtr& P,
                                                      const FramePtr& C) const
{
    // Extrapolation starts from P, so P needs an estimated pose and must not be a finder frame.
    // Answers 1 when nothing can be predicted and 0 when C has a pose, old or new.
    if (!sequence || !posed(P.get()) || (P->flags() & FinderFrame) || !C) return 1;
    // An estimated pose is never overwritten by a prediction.
    if (C->flags() & PoseValid) return 0;
    const Frame* R = sequence->predecessor(P.get());
    if (!posed(R)) return 1;
    // The speed is taken over two steps back when that older frame is posed, which gives a longer
    // time base; otherwise the direct predecessor serves.
    if (const Frame* further = sequence->predecessor(R); posed(further)) R = further;

    const std::int64_t iR = R->index(), iP = P->index(), iC = C->index();
    const std::uint64_t msR = R->timestamp(), msP = P->timestamp(), msC = C->timestamp();
    const double tR = static_cast<double>(msR) * 0.001, tP = static_cast<double>(msP) * 0.001,
                 tC = static_cast<double>(msC) * 0.001;
    // Both gaps must be plausible and of similar length. Indexes 10, 12, 13 give gaps of 2 and 1
    // and pass; 10, 12, 18 give 2 and 6, differ by 4 and are refused.
    if (!plausibleStep(iR, iP, msR, msP) || !plausibleStep(iP, iC, msP, msC) ||
        std::llabs((iP - iR) - (iC - iP)) > 3) {
        KYR_LOG(3, L"frame %d -> %d -> %d. Invalid timestamps %.3f - %.3f - %.3f", static_cast<int>(iR),
                static_cast<int>(iP), static_cast<int>(iC), tR, tP, tC);
        return 1;
    }
    const Vek_1_1::Vec3d<double> xP = P->position(), xR = R->position(), angP = P->angles(), angR = R->angles();
    const double aP[3] = {angP.x, angP.y, angP.z};
    // With P at 3.10 and R at -3.10 the raw difference is 6.20, nearly a full turn. R becomes
    // 3.18, and the real turn of -0.08 is carried on.
    double aR[3] = {angR.x, angR.y, angR.z};
    // Reference angles unwrapped towards P's, so a turn through +-180 degrees continues.
    for (int k = 0; k < 3; ++k)
        if (std::abs(aR[k] - aP[k]) > std::numbers::pi) aR[k] += aP[k] <= aR[k] ? -2.0 * std::numbers::pi : 2.0 * std::numbers::pi;
    // Time ahead over time behind, then damped. With R, P and C at 1.000, 1.066 and 1.099 s the
    // ratio is 0.5 before damping. The divisor is positive because plausibleStep demanded
    // increasing times.
    const double factor = (tC - tP) / (tP - tR) * timeStampDamping;
    const auto ahead = [factor](double p, double r) { return p + (p - r) * factor; };
    const Vek_1_1::Vec3d<double> xC(ahead(xP.x, xR.x), ahead(xP.y, xR.y), ahead(xP.z, xR.z));
    const Vek_1_1::Vec3d<double> aC(ahead(aP[0], aR[0]), ahead(aP[1], aR[1]), ahead(aP[2], aR[2]));
    {
        AllocMain lock(Models::instance().context(-1));
        C->position(xC.x, xC.y, xC.z, aC.x, aC.y, aC.z);
        // Sets PosePredicted and not PoseValid, so posed() goes on treating the frame as one
        // without an estimated pose, while predictFeaturesFrom3D accepts either flag.
        C->flags(C->flags() | PosePredicted);
    }
    KYR_LOG(1000,
            L"frame %3d -> %3d. x %+7.03f y %+7.03f z %+7.03f o %+8.03f p %+8.03f k %+8.03f x %+7.03f y %+7.03f "
            L"z %+7.03f o %+8.03f p %+8.03f k %+8.03f ",
            static_cast<int>(iP), static_cast<int>(iC), xP.x, xP.y, xP.z, aP[0] * kDegrees, aP[1] * kDegrees,
            aP[2] * kDegrees, xC.x, xC.y, xC.z, aC.x * kDegrees, aC.y * kDegrees, aC.z * kDegrees);
    return 0;
}

// Moves the features of C that are not yet valid to where their 3-D points project, and appends
// the target of each moved feature to the caller's list without clearing it. Answers 0 even when
// no feature could be placed.
int Feature2dLocatorPyrLK_SEQ::predictFeaturesFrom3D(const SequencePtr& sequence, const FramePtr& C,
                                                     TargetList& targets)
{
    if (!sequence) return 1;
    const Sequence::SensorPtr sensor = sequence->cameraSensor();
    if (!sensor || !sensor->sensor() || !C || !(C->flags() & (PoseValid | PosePredicted))) return 1;
    std::vector<Feature*> placed;
    std::vector<TargetPtr> seen;
    std::vector<cv::Point3d> points;
    for (const FeaturePtr& g : sequence->featuresOf(C)) {
        if (g->flags() & FeatureFlag::Valid) continue;
        Target* t = sequence->target(g->target());
        if (!t) continue;
        Vek_1_1::Vec3d<double> q;
        // The feature's own point wins over its target and needs no valid target. The target's
        // position has to go through the pose of C, valid or predicted.
        if (g->flags() & FeatureFlag::Has3D) q = g->position3D();
        else if (t->flags() & TargetFlag::Valid) q = C->to(t->position());
        else continue;
        // A point behind the camera has no image.
        if (!(q.z > 0.0)) continue;
        // The three lists grow together, so one index names the feature, its target and its point;
        // the write-back below relies on that.
        placed.push_back(g.get());
        seen.emplace_back(t);
        points.emplace_back(q.x, q.y, q.z);
    }
    if (!points.empty()) {
        std::vector<cv::Point2d> pixels;
        sensor->sensor()->projectPoints(points, pixels, true, true);
        for (std::size_t i = 0; i < placed.size() && i < pixels.size(); ++i) {
            placed[i]->position({pixels[i].x, pixels[i].y});
            targets.push_back(seen[i]);
        }
    }
    return 0;
}

} // namespace Kyr::Tools

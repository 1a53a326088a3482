// Coarse registration and loop closing of a finished recording. One call of
// loopClosing is one pass:
//   1. the bundle key frames are selected (stage 1);
//   2. pairs of them that tracking does not connect but whose views overlap
//      are found (common targets, distance, target boxes, viewing
//      direction and, on request, the frustum test), without testing
//      every pair (OverlapSearch.h);
//   3. each frame is matched against its overlaps by the loop-candidate
//      matcher, which adds shared loop targets and features; of a frame's
//      overlaps only the 8 that come back to its place after the longest
//      way round are matched, so the work per frame stays bounded on a
//      densely sampled path; a target's
//      later observations are placed by the flow from its first view
//      (LoopFeatureRefinement.h) and the new features get depth from the
//      depth images there;
//   4. the targets are cleaned, a denser set of frames is selected (stage 2,
//      "LoopStepping") and bundle-adjusted over all targets with one frame
//      (depth recordings: the middle one) or two (the first and the last)
//      held fixed;
//   5. the frames left out are registered again gap by gap, anchored on the
//      two registration frames around each gap;
//   6. markers and the overlap display are refreshed.
// The caller may run several passes on one object; the statistics add up.
//
// Results (ResultCode): Ok; UserStopped when the user stopped the pass
// through the progress channel; MissingInput for missing or insufficient
// input (no sequence, fewer than 10 targets or features, fewer than 3 frames
// in a stage); otherwise the result of the global adjustment.
//
// A gap whose frames cannot be registered keeps them: they lose frame flag
// 0x1 (no trusted pose) and stay in the sequence with their features, are
// listed in `unregisteredFrames`, and the pass says so on the progress
// channel ("message:") and in the log (level 3). "LoopStepping" below 1 is
// refused (logged, the default 3 used). Frames that hold their images
// already need no image loader, and keep those images after the pass.
//
// Options (read at each use): "LoopWithOverlaps" (true),
// "LoopUpdateUndistortion" (true), "LoopStepping" (3),
// "LoopMaxFrameDistance" (10.0 m), "LoopBoxTest" (true), "LoopMaxFrameAngle"
// (60 degrees), "LoopFrustumCheck" (true: the frustum test is skipped),
// "LoopShowOverlaps" (false); the Options attributes bundleLoopMaxIt and
// bundleMaxIt (in its place when 0).
//
// Thread use: the pipeline's worker thread, one pass at a time; the
// sequence's containers lock themselves, flag 0x2 changes on the fixed
// frames are made under the host's model allocation lock.
#pragma once

#include "src/Bundler/ResultCode.h"

#include "VekBase/SmartPtr.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr {

class CoarseRegistration {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
    using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;
    using FrameList = std::vector<FramePtr>;

    using ResultCode = Tamv6m2p4i30t0::ResultCode;
    static constexpr ResultCode kStopped = ResultCode::UserStopped;
    static constexpr ResultCode kMissingInput = ResultCode::MissingInput;

    // One pass (see above). Its callers may go by the figures below alone.
    ResultCode loopClosing(SequencePtr sequence);

    // A posed frame (flag 0x1) that is a key frame (0x20), a dense scan frame
    // (0x100) or the reference itself.
    static bool isBundleKeyFrame(const Tamv6m2p4i30t0::Frame* frame, const Tamv6m2p4i30t0::Frame* reference);

    // Depth range (near, far) of a frame from its features' depth.
    static std::pair<double, double> depthRange(const SequencePtr& sequence, const FramePtr& frame);

    // Whether registration frame b is an overlap candidate of a (the test of
    // one pair, OverlapSearch::candidate): no common
    // valid target but a ring marker, or, without common valid targets, the
    // distance, target-box, viewing-direction and (on request) frustum tests.
    // tanX, tanY: half-field tangents of the camera.
    static bool overlapCandidate(const SequencePtr& sequence, const FramePtr& a, const FramePtr& b,
                                 const std::pair<double, double>& rangeA, double tanX, double tanY);

    double initialError = 0.0;        // largest initial error of all global adjustments
    double finalError = 0.0;          // error of the latest global adjustment
    double finalUnweightedError = 0.0; // its unweighted error
    std::uint32_t iterations = 0;     // iterations of all global adjustments
    std::int32_t overlapFrames = 0;   // frames with confirmed overlaps, latest successful pass
    SequencePtr sequence;
    FrameList frames;                            // registration frames of the current stage
    std::map<const Tamv6m2p4i30t0::Frame*, FrameList> overlaps; // later frames overlapping a frame (matched ones after the matching)
    FrameList unregisteredFrames;                // frames of gaps that could not be registered, latest pass

    // Wall time (seconds) of the stages of the latest pass.
    struct StageSeconds {
        double selection = 0.0;      // both frame selections, the clean-up and the linearisation
        double images = 0.0;         // loading and releasing the images
        double overlaps = 0.0;       // the overlap search
        double matching = 0.0;       // matching, depth of the loop features, loop target estimation
        double adjustment = 0.0;     // the global bundle adjustment
        double reRegistration = 0.0; // the left-out frames
    };
    StageSeconds stageSeconds;

private:
    [[nodiscard]] ResultCode initRegistration(const SequencePtr& seq, int mode, int stepping);
    [[nodiscard]] ResultCode loadFrames();
    [[nodiscard]] ResultCode findOverlaps();
    [[nodiscard]] ResultCode findFeatures();
    [[nodiscard]] ResultCode unloadFrames();
    [[nodiscard]] ResultCode manageTargets(const SequencePtr& seq);
    [[nodiscard]] ResultCode registerFrames(unsigned maxIterations);
    [[nodiscard]] ResultCode registerFrames(const FrameList& list, unsigned maxIterations);
    void registerDroppedFrames();
    [[nodiscard]] ResultCode showOverlaps();

    FrameList m_inUse;                               // frames whose images this pass holds in use
    std::set<const Tamv6m2p4i30t0::Frame*> m_loaded; // of them, those whose images it loaded
};

} // namespace Kyr

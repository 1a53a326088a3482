/*
 * Runs one adjustment from sorting the input to writing the result. The shorter adjust() overloads
 * gather or cut out frames and targets and end in the one that takes both vectors. That one sorts
 * them so that usable entries, fixed ones leading, form a prefix, loads a BundleWindow from the
 * prefixes, picks the table kind and calls solve(). Only a solved problem reaches writeBack();
 * after a failure solve() puts back the start poses if intermediate ones were shown. The figures
 * behind the error and iteration getters come from storeResults(), which solve() calls on success
 * and failure alike.
 */
#include "src/Bundler/Bundler.h"

#include <algorithm>
#include <new>

#include "TamLib/Models.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Bundler/BdlProgressCB.h"
#include "src/Bundler/BundleWindow.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/FrameFlag.h"

namespace Tamv6m2p4i30t0 {

namespace {

// The order of the keys matters: anchors must lead the valid frames for the prefix counts in
// adjust() to find them. An anchor without a valid pose sorts behind every valid frame.
bool frameBefore(const Bundler::FramePtr& a, const Bundler::FramePtr& b)
{
    const bool va = hasFlag(a->flags(), PoseValid), vb = hasFlag(b->flags(), PoseValid);
    if (va != vb) return va;
    const bool fa = hasFlag(a->flags(), BundleAnchor), fb = hasFlag(b->flags(), BundleAnchor);
    if (fa != fb) return fa;
    return a->index() < b->index();
}

bool targetBefore(const Bundler::TargetPtr& a, const Bundler::TargetPtr& b)
{
    for (const std::uint32_t bit : {TargetFlag::Valid, TargetFlag::Fixed, TargetFlag::GivenMarker}) {
        const bool x = hasFlag(a->flags(), bit), y = hasFlag(b->flags(), bit);
        if (x != y) return x;
    }
    // With equal keys neither target comes first, so the stable sort keeps the caller's order
    // among them.
    return false;
}

// Stops at the first element that fails, so matching elements must already be in front: yes, yes,
// no, yes gives 2.
template <typename List, typename Pred>
int leadingCount(const List& list, Pred pred)
{
    return static_cast<int>(std::find_if_not(list.begin(), list.end(), pred) - list.begin());
}

SequenceData::FeatureList featuresWith(const SequenceData& seq, std::uint32_t flag)
{
    return seq.features().featuresOf([flag](Feature* f) { return hasFlag(f->flags(), flag); });
}

} // namespace

ResultCode Bundler::adjust(const SequenceData* seq)
{
    if (!seq) return ResultCode::MissingInput;
    std::vector<FramePtr> frames = seq->frames().fields([](Frame*) { return true; });
    std::vector<TargetPtr> targets = seq->targets().targetsOf([](Target*) { return true; });
    return adjust(seq, frames, targets);
}

ResultCode Bundler::adjust(const SequenceData* seq, const std::vector<FramePtr>& frames)
{
    if (!seq) return ResultCode::MissingInput;
    SequenceData part;
    part.subsequence(*seq, frames, 2);
    return adjust(&part);
}

ResultCode Bundler::adjust(const SequenceData* seq, unsigned start, unsigned stop, unsigned step)
{
    if (!seq) return ResultCode::MissingInput;
    SequenceData part;
    part.subsequence(*seq, start, stop, step, 2);
    return adjust(&part);
}

void Bundler::storeResults(const double* info)
{
    m_initialProjectionError = info[InfoInitialError] * 0.01;
    m_unweightedInitialProjectionError = info[InfoInitialMeanError] * 0.01;
    m_projectionError = info[InfoFinalError] * 0.01;
    m_unweightedProjectionError = info[InfoFinalMeanError] * 0.01;
    m_iterations = static_cast<unsigned>(info[InfoIterations]);
    m_stopReason = static_cast<unsigned>(info[InfoStopCode]);
}

ResultCode Bundler::adjust(const SequenceData* seq, std::vector<FramePtr>& frames, std::vector<TargetPtr>& targets)
{
    if (!seq || frames.empty() || targets.empty()) return ResultCode::MissingInput;
    // Both vectors are reordered even when the call then ends in NotDone.
    std::stable_sort(frames.begin(), frames.end(), frameBefore);
    std::stable_sort(targets.begin(), targets.end(), targetBefore);

    BundleWindow window;
    const auto valid = [](const auto& x) { return hasFlag(x->flags(), 0x1); };
    const int F = leadingCount(frames, valid);
    const int T = leadingCount(targets, valid);
    window.frames.assign(frames.begin(), frames.begin() + F);
    window.targets.assign(targets.begin(), targets.begin() + T);
    window.fixedFrames = leadingCount(window.frames, [](const FramePtr& f) { return hasFlag(f->flags(), BundleAnchor); });
    window.fixedTargets = leadingCount(window.targets, [](const TargetPtr& t) {
        return hasFlag(t->flags(), TargetFlag::Fixed | TargetFlag::GivenMarker);
    });
    if (F == 0 || T == 0) {
        KYR_LOG(1000, " Frames and target number not ok");
        return ResultCode::NotDone;
    }
    window.load(featuresWith(*seq, FeatureFlag::Valid), featuresWith(*seq, FeatureFlag::Has3D));
    if (window.problem.image.empty() && window.problem.points.empty()) {
        KYR_LOG(1000, " Feature 3d not OK");
        return ResultCode::NotDone;
    }
    m_tables = chooseTables(F, T, static_cast<long long>(window.problem.image.size()),
                            static_cast<long long>(window.problem.points.size()));

    // Of the failures only running out of memory (1) is reported as NotDone. A result of -1 gives
    // Ok without writeBack(), so Ok alone does not mean that poses or targets were adjusted.
    const int solved = solve(seq, window);
    // A failed solver run counts as run: its outcome is in iterations() and stopReason().
    if (solved != 0) return solved == 1 ? ResultCode::NotDone : ResultCode::Ok;
    writeBack(seq, window);
    return ResultCode::Ok;
}

int Bundler::solve(const SequenceData* seq, BundleWindow& window)
{
    bool shown = false;
    postProgressMessageRes(L"pie:", ProgressInitText, 0, m_parameter.maxIterations);
    BdlProgressCB progress(
        [](unsigned step, unsigned maxSteps) { return postProgressMessageRes(L"pie:", ProgressStepsText, step, maxSteps); },
        [&window, &shown, seq](const Variables& current) {
            AllocMain scope(Models::instance().context(-1));
            // Set before the poses are written, so that a write that stops halfway is undone as
            // well.
            shown = true;
            window.writeFrames(current);
            seq->changedNotify(nullptr);
        });
    // The progress object lives only for this call, so its address goes into a copy and
    // m_parameter keeps no pointer to it.
    LevenbergMarquardtParameter parameter = m_parameter;
    parameter.progressCB = &progress;

    BundleOutcome outcome;
    int result = 0;
    try {
        outcome = solveBundle(window.problem, parameter, m_tables);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first to be told
        // apart.
        result = 1;
    } catch (const std::exception& e) {
        KYR_LOG(3, L"Bundle adjustment failed: %hs", e.what());
        outcome = BundleOutcome();
    } catch (...) {
        KYR_LOG(3, L"Bundle adjustment failed with an unknown error");
        outcome = BundleOutcome();
    }
    // Stored before the outcome is judged, so a failed run also replaces the figures of the
    // previous one.
    storeResults(outcome.info);
    if (result == 0 && outcome.solved()) return 0;
    // The problem still holds the start poses: undo the intermediate ones.
    if (shown) window.writeFrames();
    return result == 1 ? 1 : -1;
}

void Bundler::writeBack(const SequenceData* seq, const BundleWindow& window) const
{
    // Rejection needs both switches: without robust adjustment no feature or target loses its flag
    // here.
    const bool markOutliers = m_markOutlier && m_parameter.robustAdjustments;
    if (markOutliers) window.markOutliers();
    window.writeTargets(window.fixedTargets);
    const Estimator estimator;
    for (std::size_t j = static_cast<std::size_t>(window.fixedTargets); j < window.targets.size(); ++j) {
        const TargetPtr& target = window.targets[j];
        // With updating off the accuracy is set to -1. With it on, the accuracy call stands left
        // of &&, so it runs for every free target whether or not outliers are marked; only a
        // non-zero result together with marking costs the target its Valid flag.
        if (!m_updateTargetAccuracy) {
            target->accuracy(-1.0);
        } else if (estimator.targetAccuracy(seq, target) != 0 && markOutliers) {
            target->flags(target->flags() & ~TargetFlag::Valid);
        }
    }
    window.writeFrames();
    for (std::size_t i = static_cast<std::size_t>(window.fixedFrames); i < window.frames.size(); ++i)
        window.frames[i]->flags(window.frames[i]->flags() | PoseValid);
}

} // namespace Tamv6m2p4i30t0

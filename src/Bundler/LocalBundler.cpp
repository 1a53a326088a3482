/*
 * Collects frames, targets and features into a window, hands it to solveBundle and writes the
 * result back through the shared pointers. A setup overload starts with begin, fills the lists
 * and, unless its inputs are refused, ends in finalCheck. bundle then joins the lists, fixed
 * entries first, and calls writeBack only if the solver reports a solution. m_inTargets and m_ages
 * keep a target from being listed or aged twice within one setup. The sequence is held by plain
 * pointer, so it must outlive the calls made on the bundler.
 */
#include "src/Bundler/LocalBundler.h"

#include <algorithm>
#include <unordered_map>

#include "src/Bundler/BundleWindow.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/FrameFlag.h"

namespace Tamv6m2p4i30t0 {

namespace {

constexpr std::uint32_t ImageOr3D = FeatureFlag::Valid | FeatureFlag::Has3D;

// The filter for features, both in featuresOf and for lists given by the caller. addFeature tests
// the two bits singly afterwards to choose the list.
bool usable(Feature* f) { return hasFlag(f->flags(), ImageOr3D); }

bool hasContent(const SequenceData* seq)
{
    return seq && seq->frames().size() > 0 && seq->targets().size() > 0 && seq->features().size() > 0;
}

template <typename List>
void append(List& to, const List& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

LocalBundler::LocalBundler() { m_parameter.setThresholdDefaults(1); }

bool LocalBundler::begin(const SequenceData* seq)
{
    // A refusal returns before any list is cleared, so the earlier window survives. A second setup
    // on the same bundler must therefore pass null to reuse the held sequence.
    if (seq && m_seq) return false;
    if (seq) m_seq = seq;
    m_fixedFrames.clear();
    m_freeFrames.clear();
    m_fixedTargets.clear();
    m_freeTargets.clear();
    m_imageFeatures.clear();
    m_pointFeatures.clear();
    m_inTargets.clear();
    m_ages.clear();
    return true;
}

ResultCode LocalBundler::finalCheck() const
{
    if (m_fixedFrames.empty() && m_freeFrames.empty()) return ResultCode::MissingInput;
    if (m_fixedTargets.empty() && m_freeTargets.empty()) return ResultCode::MissingInput;
    // Counts equations against free items, not against their scalar parameters: 1 free frame and
    // 20 free targets need 21 list entries. A feature present in both lists counts twice.
    return m_imageFeatures.size() + m_pointFeatures.size() < m_freeFrames.size() + m_freeTargets.size()
               ? ResultCode::MissingInput
               : ResultCode::Ok;
}

bool LocalBundler::hasData() const
{
    // Weaker than finalCheck: it asks for one feature, one frame and one target, and does not
    // compare counts.
    return m_seq && !(m_imageFeatures.empty() && m_pointFeatures.empty()) &&
           !(m_fixedFrames.empty() && m_freeFrames.empty()) && !(m_fixedTargets.empty() && m_freeTargets.empty());
}

void LocalBundler::addFeature(const FeaturePtr& feature)
{
    // The two tests are independent. With the default mode 3, a feature carrying both flags enters
    // both lists and yields an image and a 3-D equation.
    if (hasFlag(m_usedDataMode, 0x1) && hasFlag(feature->flags(), FeatureFlag::Valid))
        m_imageFeatures.push_back(feature);
    if (hasFlag(m_usedDataMode, 0x2) && hasFlag(feature->flags(), FeatureFlag::Has3D))
        m_pointFeatures.push_back(feature);
}

int LocalBundler::ageOf(const Target* target)
{
    // try_emplace inserts only when the target is new, so the sequence is asked once and later
    // frames seeing the same target read the stored age. begin empties the map, because ages may
    // differ by the next setup.
    const auto [it, fresh] = m_ages.try_emplace(target, 0);
    if (fresh) it->second = m_seq->age(target);
    return it->second;
}

void LocalBundler::takeTarget(Target* target, bool fixed)
{
    // The first call for a target decides whether it is fixed or free; later calls change nothing,
    // whatever they pass.
    if (!m_inTargets.insert(target).second) return;
    (fixed ? m_fixedTargets : m_freeTargets).emplace_back(target);
}

bool LocalBundler::inFrames(const Uuid& frame) const
{
    const auto same = [&frame](const FramePtr& f) { return f->id() == frame; };
    return std::any_of(m_fixedFrames.begin(), m_fixedFrames.end(), same) ||
           std::any_of(m_freeFrames.begin(), m_freeFrames.end(), same);
}

void LocalBundler::addTarget(Target* target)
{
    takeTarget(target, hasFlag(target->flags(), TargetFlag::Fixed | TargetFlag::GivenMarker));
}

void LocalBundler::add(const FramePtr& frame, FrameList& list, unsigned minimalAge)
{
    // Unfit frames are dropped silently, so the window may hold fewer frames than the caller
    // passed; finalCheck judges what is left.
    if (!frame || !hasFlag(frame->flags(), PoseValid)) return;
    list.push_back(frame);
    addFeaturesOf(frame, minimalAge, false);
}

void LocalBundler::addFeaturesOf(const FramePtr& frame, unsigned minimalAge, bool releaseFixed)
{
    for (const FeaturePtr& f : m_seq->features().featuresOf(frame, usable)) {
        Target* t = m_seq->target(f->target());
        // The null test must come first, and ageOf runs only for valid targets. The cast keeps the
        // comparison signed. Skipping here, before addFeature, ensures that a listed feature has
        // its target in the window.
        if (!t || !hasFlag(t->flags(), TargetFlag::Valid) || ageOf(t) < static_cast<int>(minimalAge)) continue;
        addFeature(f);
        addTarget(t);
        // Must follow addTarget, which reads the Fixed flag to choose the list. Once cleared, the
        // target still stays fixed in this window, since takeTarget ignores repeats, but it may
        // become free in a later one. GivenMarker is left set.
        if (releaseFixed)
            t->flags(t->flags() & ~TargetFlag::Fixed);
    }
}

ResultCode LocalBundler::setup(const SequenceData* seq)
{
    if (!begin(seq) || !hasContent(m_seq)) return ResultCode::MissingInput;
    // Caps the age limit for short sequences: with the default of 3 and only 2 frames, age 2 is
    // enough.
    const unsigned minimalAge = std::min(m_minFeasPerTrg, m_seq->frames().size());
    for (const FramePtr& frame : m_seq->frames().fields([](Frame*) { return true; })) {
        const std::uint32_t flags = frame->flags();
        // Frames without a valid pose are skipped before the flags are cleared, so their selection
        // remains pending.
        if (!hasFlag(flags, PoseValid) || !hasFlag(flags, BundleSelected)) continue;
        (hasFlag(flags, BundleAnchor) ? m_fixedFrames : m_freeFrames).push_back(frame);
        // Uses up the selection, so the next setup does not pick the frame again. The list was
        // already chosen from the local copy of the flags.
        frame->flags(flags & ~(BundleSelected | BundleAnchor));
        addFeaturesOf(frame, minimalAge, true);
    }
    return finalCheck();
}

ResultCode LocalBundler::setup(const SequenceData* seq, const FrameList& fixedFrames, const FrameList& freeFrames)
{
    if (!begin(seq) || !m_seq || fixedFrames.empty() || freeFrames.empty()) return ResultCode::MissingInput;
    if (m_seq->targets().size() == 0 || m_seq->features().size() == 0) return ResultCode::MissingInput;
    // The limit follows the number of free frames, not the sequence length: with the default of 3
    // and 1 free frame, age 1 suffices.
    const unsigned minimalAge = std::min<unsigned>(m_minFeasPerTrg, static_cast<unsigned>(freeFrames.size()));
    for (const FramePtr& f : fixedFrames) add(f, m_fixedFrames, minimalAge);
    for (const FramePtr& f : freeFrames) add(f, m_freeFrames, minimalAge);
    return finalCheck();
}

ResultCode LocalBundler::setup(const SequenceData* seq, const FramePtr& fixedFrame, const FramePtr& freeFrame,
                               const FeatureList& features)
{
    if (!begin(seq) || !fixedFrame || !freeFrame || !hasContent(m_seq)) return ResultCode::MissingInput;
    m_fixedFrames.push_back(fixedFrame);
    m_freeFrames.push_back(freeFrame);
    for (const FeaturePtr& f : features) {
        if (!usable(f.get())) continue;
        Target* t = m_seq->target(f->target());
        if (!t || !hasFlag(t->flags(), TargetFlag::Valid)) continue;
        addFeature(f);
        // Every target is free here, even one flagged Fixed, and no age limit applies.
        takeTarget(t, false);
    }
    return finalCheck();
}

ResultCode LocalBundler::setup(const SequenceData* seq, const FramePtr& frame, const FeatureList& features)
{
    if (!begin(seq) || !frame || !hasContent(m_seq)) return ResultCode::MissingInput;
    m_freeFrames.push_back(frame);
    for (const FeaturePtr& f : features) {
        if (!usable(f.get())) continue;
        Target* t = m_seq->target(f->target());
        if (!t || !hasFlag(t->flags(), TargetFlag::Valid)) continue;
        addFeature(f);
        // Targets are held fixed whatever their flags, so only the frame moves. finalCheck then
        // compares the equations with 1 free frame and 0 free targets, and a single one passes.
        takeTarget(t, true);
    }
    return finalCheck();
}

ResultCode LocalBundler::setup(const SequenceData* seq, const TargetPtr& target, const FeatureList& features)
{
    if (!begin(seq) || !target || !hasFlag(target->flags(), TargetFlag::Valid) || !hasContent(m_seq)) return ResultCode::MissingInput;
    // Listed before the features are read, so it is the only target of the window.
    takeTarget(target.get(), false);
    for (const FeaturePtr& f : features) {
        if (!usable(f.get())) continue;
        Frame* frame = m_seq->frames().get(f->frame());
        if (!frame || !hasFlag(frame->flags(), PoseValid)) continue;
        addFeature(f);
        // Several features may come from one frame; the search by id lists it once, while each
        // feature is still kept.
        if (!inFrames(frame->id())) m_fixedFrames.emplace_back(frame);
    }
    return finalCheck();
}

ResultCode LocalBundler::adjust(const SequenceData* seq)
{
    // Tests the argument itself, so null is refused here although setup would accept it for the
    // held sequence.
    if (!hasContent(seq)) return ResultCode::MissingInput;
    const ResultCode r = setup(seq);
    return r != ResultCode::Ok ? r : bundle();
}

ResultCode LocalBundler::bundle()
{
    if (!hasData()) return ResultCode::MissingInput;

    BundleWindow window;
    // Order matters: the solver treats indices below fixedFrames as fixed, and likewise for
    // targets. With 2 fixed and 3 free frames, indices 0 and 1 stay put and 2 to 4 move.
    window.frames = m_fixedFrames;
    append(window.frames, m_freeFrames);
    window.fixedFrames = static_cast<int>(m_fixedFrames.size());
    window.targets = m_fixedTargets;
    append(window.targets, m_freeTargets);
    window.fixedTargets = static_cast<int>(m_fixedTargets.size());
    window.load(m_imageFeatures, m_pointFeatures);

    m_parameter.maxInitialError = 1e10;
    m_parameter.printInfo = m_printInfo;
    const BundleOutcome outcome = solveBundle(window.problem, m_parameter, BundleTables::Dense);
    // Both errors carry the same factor, so they can be compared with each other.
    m_initialProjectionError = outcome.info[InfoInitialError] * 0.1;
    m_projectionError = outcome.info[InfoFinalError] * 0.1;
    m_iterations = static_cast<unsigned>(outcome.info[InfoIterations]);
    m_stopReason = static_cast<unsigned>(outcome.info[InfoStopCode]);
    // Without a solution the frames and targets keep their values; the caller learns of it from
    // stopReason, not from the result code.
    if (outcome.solved()) writeBack(window);
    return ResultCode::Ok;
}

void LocalBundler::writeBack(const BundleWindow& window) const
{
    // Marking needs both switches; markOutlier alone has no effect when robust adjustment is off.
    const bool markOutliers = m_markOutlier && m_parameter.robustAdjustments;
    if (markOutliers) window.markOutliers();
    window.writeTargets(0);
    if (!m_updateTargetAccuracy) {
        for (const TargetPtr& target : window.targets) target->accuracy(-1.0);
    } else {
        std::unordered_map<Uuid, FeatureList, IndexKeyHash> seen;
        // Groups by target id once, instead of searching the features for each target. Only image
        // features take part, so a target with 3-D features alone gets an empty list.
        for (const FeaturePtr& f : m_imageFeatures) seen[f->target()].push_back(f);
        const Estimator estimator;
        // The estimate stands left of the &&, so it runs for every target of the window;
        // markOutliers only decides whether a failure also costs the target its Valid flag.
        for (const TargetPtr& target : window.targets)
            if (estimator.targetAccuracy(m_seq, seen[target->id()], target) != 0 && markOutliers)
                target->flags(target->flags() & ~TargetFlag::Valid);
    }
    window.writeFrames();
}

} // namespace Tamv6m2p4i30t0

/*
 * Closes loops in a recorded sequence: it selects frames, finds pairs that view the same place,
 * matches them into loop targets and adjusts the poses of all selected frames together.
 * loopClosing drives the stages, which pass their results on through members: initRegistration
 * fills the sequence and frame list, findOverlaps the partner lists, findFeatures narrows them to
 * confirmed partners, and registerFrames leaves the error that later fits are measured by. The
 * RegistrationNode flag marks the selected frames between the stages. Frames left out of the
 * adjustment are fitted afterwards between their selected neighbours.
 */
#include "src/Tracking/CoarseRegistration.h"
#include "src/Base/OptionCatalog.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/ServiceSlot.h"
#include "src/Base/VgLogging.h"
#include "src/Bundler/Bundler.h"
#include "src/Bundler/Estimator.h"
#include "src/Bundler/LocalBundler.h"
#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Tracking/LoopFeatureRefinement.h"
#include "src/Tracking/Matcher.h"
#include "src/Tracking/OverlapSearch.h"
#include "src/Tracking/Point3dFinderSEQ.h"
#include "src/Tracking/Export3d.h"
#include "src/Tracking/RegistrationRefresh.h"
#include "src/Tracking/TrackingOptions.h"

#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"
#include "KyrData/FbmData.h"
#include "TamLib/Models.h"

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Kyr {

using namespace Tamv6m2p4i30t0;

namespace {

// With fewer targets, features or selected frames than these three limits, initRegistration
// refuses the sequence.
constexpr int kMinTargets = 10;
constexpr int kMinFeatures = 10;
constexpr int kMinFrames = 3;
constexpr unsigned kHiddenLayer = 18;
constexpr unsigned kDefaultLayer = 0;
constexpr int kDefaultStepping = 3;

TrackingOptions::OptionsPtr options() { return TrackingOptions::current(); }
bool option(const OptionKey<bool>& key) { return TrackingOptions::named<bool>(options(), key); }

// Progress for the first nine, the last nine and every tenth item.
bool postsFor(int k, int n) { return k < 10 || k % 10 == 0 || k > n - 10; }

bool stopped(int status) { return status != 0; }

std::vector<CoarseRegistration::FramePtr> allFrames(const Sequence& sequence)
{
    if (!sequence.frames()) return {};
    return sequence.frames()->fields([](Frame*) { return true; });
}

void notify(const CoarseRegistration::SequencePtr& sequence) { sequence->changedNotify(sequence.get(), sequence.get()); }

// Successive laps follow each other without a gap, so the stage times add up to the whole run. The
// steady clock is not affected by changes of the system time.
class Stopwatch {
public:
    // Seconds since the last lap (or the start).
    double lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        return s;
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

int stepping()
{
    const int value = TrackingOptions::named<int>(options(), L"LoopStepping");
    return TrackingOptions::accepted(L"LoopStepping", value, value >= 1, "below 1", kDefaultStepping);
}

} // namespace

const RegistrationRefresh* RegistrationRefresh::installed() { return ServiceSlot<RegistrationRefresh>::get(); }

// A valid pose is required in either case. The reference frame is accepted even when it is neither
// a key frame nor a dense scan.
bool CoarseRegistration::isBundleKeyFrame(const Frame* frame, const Frame* reference)
{
    if (!frame || !(frame->flags() & PoseValid)) return false;
    return (frame->flags() & (KeyFrame | DenseScan)) != 0 || frame == reference;
}

// Takes the depth span of the frame's features and widens it by a tenth at both ends, with the far
// end limited to 5.0. Depths from 1.0 to 2.0 give 0.9 to 2.2; a largest depth of 4.8 would give
// 5.28 and is cut to 5.0. Without depth values or features a fixed range of 0.4 to 3.0 is
// returned.
std::pair<double, double> CoarseRegistration::depthRange(const SequencePtr& seq, const FramePtr& frame)
{
    if (!seq || !frame) return {0.0, 0.0};
    const auto features = seq->featuresOf(frame);
    const auto& depth = frame->depthData();
    if (!depth || !depth->hasDepthValues() || features.empty()) return {0.4, 3.0};
    double lo = std::numeric_limits<double>::max();
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto& f : features) {
        double z = 0.0;
        // A feature's own 3D position is preferred; the depth image is read only for features
        // without one.
        if (f->flags() & FeatureFlag::Has3D) z = f->position3D().z;
        else z = depth->depthVal(cv::Point2d(f->position().x, f->position().y), nullptr, nullptr)[2];
        // A depth of exactly 0 counts as no measurement; it would otherwise pull the near end to
        // 0.
        if (z == 0.0) continue;
        lo = std::min(lo, std::fabs(z));
        hi = std::max(hi, std::fabs(z));
    }
    return {0.9 * lo, std::min(1.1 * hi, 5.0)};
}

// Selects frames twice. The first selection holds key frames only and serves the overlap search;
// the second adds stepped scan frames for the adjustment, once the targets have been thinned out.
// Each lap is added to the stage that has just ended, so the order of the lap calls matters.
ResultCode CoarseRegistration::loopClosing(SequencePtr seq)
{
    unregisteredFrames.clear();
    stageSeconds = {};
    Stopwatch clock;
    if (stopped(postProgressMessage(L"message:", L"Init Registration"))) return kStopped;
    if (const ResultCode rc = initRegistration(seq, 1, 1); rc != ResultCode::Ok) return rc;
    if (stopped(postProgressMessage(L"message:", L"Overlap detection and measurement."))) return kStopped;
    stageSeconds.selection += clock.lap();
    // Images an earlier pass left in use; the sequence is set, so it cannot refuse.
    (void)unloadFrames();
    // A failed load skips only the overlap measurement; the pass goes on with the targets the
    // sequence already has.
    if (option(L"LoopWithOverlaps") && loadFrames() == ResultCode::Ok) {
        stageSeconds.images += clock.lap();
        ResultCode rc = findOverlaps();
        stageSeconds.overlaps += clock.lap();
        if (rc == ResultCode::Ok) rc = findFeatures();
        stageSeconds.matching += clock.lap();
        // Unloads before the result is looked at, so the images are given back after a failed or
        // stopped search too.
        const ResultCode unloaded = unloadFrames();
        stageSeconds.images += clock.lap();
        if (rc != ResultCode::Ok) return rc;
        if (unloaded != ResultCode::Ok) return unloaded;
    }
    // Takes up the time of a failed load; after a completed search almost nothing is left to add.
    stageSeconds.images += clock.lap();
    if (stopped(postProgressMessage(L"message:", L"Registration with measured overlaps."))) return kStopped;
    // The sequence and its targets were checked by initRegistration.
    (void)manageTargets(sequence);
    if (option(L"LoopUpdateUndistortion"))
        for (const FramePtr& f : allFrames(*sequence)) Tools::Point3dFinderSEQ::linearizeWithTargets(sequence, f);
    const int step = stepping();
    if (const ResultCode rc = initRegistration(sequence, 2, step); rc != ResultCode::Ok) return rc;
    // Frames that take no part in the adjustment go to the hidden layer. registerDroppedFrames
    // puts every frame back on the default layer at its end.
    for (const FramePtr& f : allFrames(*sequence))
        if (!(f->flags() & RegistrationNode)) Videogrammetry::setLayer(Vek_1_1::SmartPtr<Object>(f.get()), kHiddenLayer);
    notify(sequence);
    stageSeconds.selection += clock.lap();
    const TrackingOptions::OptionsPtr o = options();
    // The limit is kept from going negative, as the conversion to unsigned would make it huge. A
    // limit of 0 makes the adjustment use the general iteration option instead.
    const ResultCode rc = registerFrames(static_cast<unsigned>(std::max(0, o ? o->bundleLoopMaxIt() : 400)));
    stageSeconds.adjustment += clock.lap();
    // Runs before the adjustment's result is checked, because it also clears the node flags and
    // restores the layers, which is needed after a failure as well.
    if (step > 1) registerDroppedFrames();
    stageSeconds.reRegistration += clock.lap();
    if (rc != ResultCode::Ok) return rc;
    if (const RegistrationRefresh* refresh = RegistrationRefresh::installed()) refresh->updateMarkers(sequence);
    // Always called: it does nothing for a sequence without line features.
    Kyr::Edges::Export3d().updateLineContainer(sequence.get(), true);
    // The display is optional: a pass without it has registered all the same.
    (void)showOverlaps();
    return ResultCode::Ok;
}

// The input checks come before any change, so a refused sequence leaves the members as they were.
// Too few selected frames are noticed only at the end, when the list and the flags are already
// set.
ResultCode CoarseRegistration::initRegistration(const SequencePtr& seq, int mode, int step)
{
    if (!seq || !seq->frames() || seq->frames()->size() == 0) return kMissingInput;
    if (!seq->targets() || seq->targets()->size() < kMinTargets) return kMissingInput;
    if (!seq->features() || seq->features()->size() < kMinFeatures) return kMissingInput;
    sequence = seq;
    const FrameList all = allFrames(*seq);
    const Frame* reference = nullptr;
    // Searching from the back makes the reference the last frame with a valid pose. As it is
    // always selected, no frame after the last selected one has a valid pose at this point.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->flags() & PoseValid) {
            reference = it->get();
            break;
        }
    frames.clear();
    const int s = std::max(1, step);
    for (std::size_t i = 0; i < all.size(); ++i) {
        Frame& f = *all[i];
        // Cleared on every frame first, so that marks of an earlier selection do not survive.
        f.flags(f.flags() & ~RegistrationNode);
        // The index counts all frames, not just scans: with a step of 3 the positions 0, 3, 6 are
        // looked at, and a scan at 4 is taken only if it qualifies as a key frame. A stepped frame
        // does not need a valid pose.
        const bool stepped = mode != 1 && (f.flags() & ScanKinds) && static_cast<int>(i) % s == 0;
        if (isBundleKeyFrame(&f, reference) || stepped) {
            frames.push_back(all[i]);
            f.flags(f.flags() | RegistrationNode);
        }
    }
    return frames.size() >= kMinFrames ? ResultCode::Ok : kMissingInput;
}

// Makes colour images available for all selected frames and notes what has to be undone: m_inUse
// lists the frames whose usage was registered, m_loaded those this call read images for.
// unloadFrames treats the two differently.
ResultCode CoarseRegistration::loadFrames()
{
    if (!sequence) return kMissingInput;
    if (frames.empty()) return ResultCode::Ok;
    SequenceCapture* loader = nullptr;
    // The capture is opened at the first frame that lacks its image, so a sequence with all images
    // in memory never asks for it.
    const auto openLoader = [&] {
        if (!loader) loader = sequence->getImageLoadCapture();
        return loader && loader->isOpened();
    };
    const bool sparse = (sequence->flags() & Sequence::Sparse3DChannel) != 0;
    const int n = static_cast<int>(frames.size());
    ResultCode rc = ResultCode::Ok;
    for (int i = 0; i < n; ++i) {
        const FramePtr& f = frames[static_cast<std::size_t>(i)];
        if (postsFor(i, n) && stopped(postProgressMessage(L"pie:", L"%d of %d frames.\nLoad image data.", i, n))) {
            rc = kStopped;
            break;
        }
        if (f->fbmData()) f->fbmData()->reset();
        f->registerImageUsage();
        // Noted right after the registration, so that leaving the loop at any later step still
        // lets unloadFrames balance it.
        m_inUse.push_back(f);
        // The image was there before, so only the usage is registered and the image will outlive
        // this pass's unloading.
        if (f->colorData() && !f->colorData()->empty()) continue;
        if (!openLoader()) {
            rc = kMissingInput;
            break;
        }
        if (loader->frame(f->index()) && loader->grab(true)) loader->retrieve(f, !sparse, sparse, false);
        // Noted even if the capture could not deliver the frame, so its images are released rather
        // than just unregistered.
        m_loaded.insert(f.get());
    }
    if (loader && loader->isOpened()) loader->release();
    // Its only refusal, no sequence, cannot happen here.
    if (rc != ResultCode::Ok) (void)unloadFrames();
    return rc;
}

// Frames read by loadFrames release their images; the others only give back the usage. Both lists
// are emptied, so a second call does nothing.
ResultCode CoarseRegistration::unloadFrames()
{
    if (!sequence) return kMissingInput;
    for (const FramePtr& f : m_inUse) {
        if (m_loaded.count(f.get())) f->releaseAllImages(false, true);
        else f->unregisterImageUsage();
    }
    m_inUse.clear();
    m_loaded.clear();
    return ResultCode::Ok;
}

// Tests a single pair with the same settings and rule as the full search. The depth range of the
// first frame comes from the caller and replaces the one in its view.
bool CoarseRegistration::overlapCandidate(const SequencePtr& sequence, const FramePtr& a, const FramePtr& b,
                                          const std::pair<double, double>& rangeA, double tanX, double tanY)
{
    const OverlapSearch::Settings settings = OverlapSearch::Settings::read(tanX, tanY);
    OverlapSearch::View viewA = OverlapSearch::View::of(sequence, a, false);
    viewA.range = rangeA;
    return OverlapSearch::candidate(viewA, OverlapSearch::View::of(sequence, b, settings.frustumTest), settings);
}

ResultCode CoarseRegistration::findOverlaps()
{
    if (!sequence || frames.empty()) return kMissingInput;
    if (Targets* targets = sequence->targets()) {
        // Loop targets of an earlier pass go first; otherwise they would mix with the new matches.
        // The second flag is looked up after the first removal, so a target with both flags is
        // handled once.
        for (const std::uint32_t flag : {TargetFlag::Loop, TargetFlag::DescriptorMatched})
            for (const auto& t : targets->targetsOf([flag](const Target* t) { return (t->flags() & flag) != 0; }))
                sequence->remove(t);
    }
    double tanX = 0.0, tanY = 0.0;
    if (const KyrCamera* camera = sequence->camera()) {
        // Tangents of half the viewing angles: a width of 640 with a focal length of 500 gives
        // 0.64. The absolute value allows for a negative focal entry. Without a camera both stay
        // 0.
        const auto K = camera->intrinsic();
        tanX = camera->width() * 0.5 / std::fabs(K(0, 0));
        tanY = camera->height() * 0.5 / std::fabs(K(1, 1));
    }
    overlaps.clear();
    const OverlapSearch search(sequence, frames, OverlapSearch::Settings::read(tanX, tanY));
    const int n = static_cast<int>(frames.size());
    std::size_t found = 0, kept = 0;
    for (int p = 0; p < n; ++p) {
        const auto at = static_cast<std::size_t>(p);
        const FramePtr& a = frames[at];
        // Cleared here and set again in findFeatures, once the matches have confirmed the overlap.
        a->flags(a->flags() & ~HasOverlaps);
        const std::vector<std::size_t> candidates = search.candidatesOf(at);
        const std::vector<std::size_t> matched = search.worthMatching(at, candidates, OverlapSearch::kMatchedPerFrame);
        found += candidates.size();
        kept += matched.size();
        // A frame gets a map entry only when it has at least one partner; findFeatures skips
        // frames without an entry.
        for (const std::size_t q : matched) overlaps[a.get()].push_back(frames[q]);
        const int k = p + 1;
        if (postsFor(k, n) && stopped(postProgressMessage(L"pie:", L"%d of %d frames.\nOverlap detection.", k, n)))
            return kStopped;
    }
    KYR_LOG(1000, L"Overlap candidates: %d, of them %d to be matched", static_cast<int>(found), static_cast<int>(kept));
    return ResultCode::Ok;
}

// Tests all pairs in one batch, then binds the matches frame by frame, which fixes the order in
// which targets are made. Afterwards it refines the loop observations, gives them depth positions
// and removes the loop targets that get no position.
ResultCode CoarseRegistration::findFeatures()
{
    if (!sequence || frames.empty()) return kMissingInput;
    const int n = static_cast<int>(frames.size());
    // Every pair is tested first, all at once; the matches are then bound
    // frame by frame in order, as one match call per frame would.
    FrameList involved;
    std::set<const Frame*> listed;
    std::vector<Matcher::FramePair> pairs;
    // Pairs are listed in frame order and, within a frame, in partner order. The binding loop
    // below walks in the same order, and that is all that ties a result to its pair.
    for (const FramePtr& a : frames) {
        const auto it = overlaps.find(a.get());
        if (it == overlaps.end()) continue;
        for (const FramePtr& f : it->second) pairs.emplace_back(a, f);
        // The set lets each frame into the preparation once, however many pairs it belongs to.
        for (const FramePtr& f : it->second)
            if (listed.insert(f.get()).second) involved.push_back(f);
        if (listed.insert(a.get()).second) involved.push_back(a);
    }
    Matcher::prepare(sequence, involved);
    const std::vector<Matcher::Matches> confirmed = Matcher::confirmPairs(sequence, pairs);
    auto next = confirmed.begin();
    int withOverlaps = 0;
    for (int p = 0; p < n; ++p) {
        const FramePtr& a = frames[static_cast<std::size_t>(p)];
        const auto it = overlaps.find(a.get());
        if (it == overlaps.end()) continue;
        // Read before bind replaces the list, since the slice is cut by the number of pairs
        // tested, not of those confirmed. With 3 and 2 partners the first frame takes results 0 to
        // 2 and the second 3 and 4.
        const std::size_t candidates = it->second.size();
        const std::vector<Matcher::Matches> ofFrame(next, next + static_cast<std::ptrdiff_t>(candidates));
        next += static_cast<std::ptrdiff_t>(candidates);
        it->second = Matcher::bind(sequence, a, it->second, ofFrame);
        if (!it->second.empty()) {
            // Gives 0 for missing entries, so the log can print four indices for a shorter list.
            const auto indexAt = [&](std::size_t i) {
                return i < it->second.size() ? static_cast<int>(it->second[i]->index()) : 0;
            };
            KYR_LOG(1000, L"Frame %3d has %3d (%3d) overlaps: %d, %d, %d, %d, ...", static_cast<int>(a->index()),
                    static_cast<int>(it->second.size()), static_cast<int>(candidates), indexAt(0), indexAt(1),
                    indexAt(2), indexAt(3));
            ++withOverlaps;
        }
        if (stopped(postProgressMessage(L"pie:", L"%d of %d frames.\nOverlap measurement.\nFound %d overlaps.", p + 1,
                                        n, withOverlaps)))
            return kStopped;
    }
    {
        const LoopRefinementCount refined = refineLoopFeatures(sequenceData(*sequence));
        KYR_LOG(1000, L"Loop observations placed by the flow: %d of %d, mean shift %.3f px", refined.moved,
                refined.observations, refined.meanShift);
    }
    for (const FramePtr& f : frames) {
        Tools::Point3dFinderSEQ::linearizeFrame(sequence, f);
        Tools::Point3dFinderSEQ::local3DFilter(sequence, f);
    }
    // The flag follows the confirmed list: a frame whose candidates all failed the matching loses
    // it.
    for (const auto& [frame, list] : overlaps) {
        Frame* f = const_cast<Frame*>(frame);
        f->flags(list.empty() ? f->flags() & ~HasOverlaps : f->flags() | HasOverlaps);
    }
    const SequenceData data = sequenceData(*sequence);
    if (const Features* features = sequence->features()) {
        // One walk over the container picks the loop features.
        const auto loopFeatures =
            features->featuresOf([](const Feature* f) { return (f->flags() & FeatureFlag::LoopMatch) != 0; });
        for (const auto& f : loopFeatures) {
            const Frame* frame = data.frames().get(f->frame());
            if (!frame || !frame->depthData()) continue;
            const cv::Vec3d p = frame->depthData()->depthVal(cv::Point2d(f->position().x, f->position().y), nullptr, nullptr);
            // Without a positive depth the feature keeps the position and flags it had.
            if (p[2] > DBL_EPSILON) {
                f->position3D({p[0], p[1], p[2]});
                f->flags(f->flags() | FeatureFlag::Has3D);
            }
        }
    }
    Estimator estimator;
    estimator.roughGuess(true);
    estimator.targetPosAlgorithm(2);
    // Loop targets that carry LoopMatched are removed at once. Of the rest, those already valid
    // stay untouched and the others are estimated; a non-zero return from the estimator removes
    // them.
    for (const auto& t : sequence->targets()->targetsOf([](const Target* t) { return (t->flags() & TargetFlag::Loop) != 0; })) {
        if (t->flags() & TargetFlag::LoopMatched) sequence->remove(t);
        else if (!(t->flags() & TargetFlag::Valid) && estimator.target(&data, t) != 0) sequence->remove(t);
    }
    return ResultCode::Ok;
}

// Keeps targets that are valid and have an age of at least 2, and those with no flags at all. A
// valid target of age 1 is removed, as is a flagged but invalid one of any age.
ResultCode CoarseRegistration::manageTargets(const SequencePtr& seq)
{
    if (!seq || !seq->targets()) return kMissingInput;
    for (const auto& t : seq->targets()->targetsOf([&](const Target* t) {
             return t->flags() != 0 && !((t->flags() & TargetFlag::Valid) && seq->age(t) >= 2);
         }))
        seq->remove(t);
    return ResultCode::Ok;
}

// Wraps the adjustment in temporary anchors that hold the solution in place, and takes the marks
// off again whatever the result was.
ResultCode CoarseRegistration::registerFrames(unsigned maxIterations)
{
    if (!sequence || frames.empty()) return kMissingInput;
    FrameList fixed;
    // With depth one anchor is enough, the middle frame: index 3 of 7. Without it the first and
    // last frames are both marked, as images alone leave the scale open.
    if (sequence->flags() & Sequence::DepthDelivered) fixed.push_back(frames[frames.size() / 2]);
    else fixed = {frames.front(), frames.back()};
    {
        // The lock covers just the change of the flags and is gone before the adjustment starts;
        // the same holds for the second block.
        AllocMain lock(Models::instance().context(-1));
        for (const FramePtr& f : fixed) f->flags(f->flags() | BundleAnchor);
    }
    const ResultCode rc = registerFrames(frames, maxIterations);
    notify(sequence);
    {
        AllocMain lock(Models::instance().context(-1));
        for (const FramePtr& f : fixed) f->flags(f->flags() & ~BundleAnchor);
    }
    return rc;
}

// Can run more than once in a pass: the initial error keeps the largest value and the iterations
// add up, while the final errors are those of the latest run.
ResultCode CoarseRegistration::registerFrames(const FrameList& list, unsigned maxIterations)
{
    const SequenceData data = sequenceData(*sequence);
    const TrackingOptions::OptionsPtr o = options();
    Bundler bundler;
    bundler.robustAdjustments(true);
    bundler.robustCutoff(4.0);
    // A limit of 0 stands for the option's value, or 100 without options.
    bundler.maxIterations(maxIterations ? maxIterations : static_cast<unsigned>(std::max(0, o ? o->bundleMaxIt() : 100)));
    bundler.expectedAccuracy(Estimator::expectedAccuracy(&data));
    const ResultCode rc = bundler.adjust(&data, list);
    initialError = std::max(initialError, bundler.initialProjectionError());
    finalError = bundler.projectionError();
    finalUnweightedError = bundler.unweightedProjectionError();
    iterations += bundler.iterations();
    return rc;
}

// Walks all frames in order and fits each gap between two neighbouring nodes with a small bundle
// of its own. With nodes at 0, 3 and 6, frames 1 and 2 are fitted between 0 and 3, then 4 and 5
// between 3 and 6. Frames before the first node join the first gap. Progress replies are not read,
// so this stage runs to its end.
void CoarseRegistration::registerDroppedFrames()
{
    postProgressMessage(L"message:", L"Refine registration result.");
    const FrameList all = allFrames(*sequence);
    const SequenceData data = sequenceData(*sequence);
    FrameList anchors, dropped;
    int c = 1;
    const int n = static_cast<int>(frames.size());
    for (const FramePtr& f : all) {
        ((f->flags() & RegistrationNode) ? anchors : dropped).push_back(f);
        // Nothing is fitted until a second node closes the gap.
        if (anchors.size() != 2) continue;
        if (!dropped.empty()) {
            LocalBundler bundler;
            bundler.robustAdjustments(true);
            bundler.markOutlier(false);
            bundler.updateTargetAccuracy(true);
            bundler.robustCutoff(2.5);
            bundler.expectedAccuracy(Estimator::expectedAccuracy(&data));
            bundler.maxIterations(200);
            bundler.minFeasPerTrg(2);
            bundler.printInfo(false);
            // The steps are tried in order and the first failure ends the chain. A finished fit is
            // accepted only up to twice the error of the main adjustment: with 0.3 there, 0.6
            // still passes.
            const bool ok = bundler.setup(&data, anchors, dropped) == ResultCode::Ok &&
                            bundler.bundle() == ResultCode::Ok &&
                            bundler.projectionError() <= 2.0 * finalError;
            if (!ok) {
                const int first = static_cast<int>(dropped.front()->index());
                const int last = static_cast<int>(dropped.back()->index());
                KYR_LOG(1000, L"register for frame %d to %d failed. stop %d err %.6f global-err %.6f", first, last,
                        static_cast<int>(bundler.stopReason()), bundler.projectionError(), finalError);
                // The frames stay in the sequence, without a trusted pose.
                for (const FramePtr& d : dropped) {
                    // Without the flag, isBundleKeyFrame turns the frame down in a later
                    // selection.
                    d->flags(d->flags() & ~PoseValid);
                    unregisteredFrames.push_back(d);
                }
                KYR_LOG(3, L"Frames %d to %d could not be registered; kept without pose", first, last);
                postProgressMessage(L"message:", L"Frames %d to %d could not be registered; kept without pose.", first,
                                    last);
            }
        }
        if (c % 10 == 0) notify(sequence);
        // The node that closed this gap becomes the first anchor of the next one.
        anchors.clear();
        dropped.clear();
        anchors.push_back(f);
        if (postsFor(c, n)) postProgressMessage(L"pie:", L"%d of %d steps.\nRefine registration result.", c, n);
        ++c;
    }
    // Covers all frames, nodes included, so neither the selection mark nor the hidden layer
    // outlasts the pass.
    for (const FramePtr& f : all) {
        f->flags(f->flags() & ~RegistrationNode);
        Videogrammetry::setLayer(Vek_1_1::SmartPtr<Object>(f.get()), kDefaultLayer);
    }
    notify(sequence);
}

} // namespace Kyr

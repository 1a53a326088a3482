// One frame of a pass: grabbing it into the sequence, the per-frame program
// and the find/track rules that follow it.
#include "src/LiveLoop/MainVideoLoop.h"

#include "src/Base/Options.h"
#include "src/Base/PluginError.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Devices/VgIoResult.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/LiveLoop/FrameProgram.h"
#include "src/LiveLoop/GrabAhead.h"
#include "src/LiveLoop/LoopOptions.h"
#include "src/LiveLoop/RotationFromTo.h"
#include "src/LiveLoop/StageClock.h"

#include "TamLib/Models.h"

#include <cmath>
#include <optional>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Returned by processFrameWith3D when there is no sequence or no newest frame.
constexpr int kNoFrameOrSequence = 27;
constexpr unsigned kFoundAgain = 53096;
constexpr unsigned kLostTracking = 53104;
constexpr unsigned kStart3D = 53095;
constexpr unsigned kErrorBeep = 16;
constexpr unsigned kPlainBeep = 0;

Tam::ModelContext* modelContext() { return Tam::Models::instance().context(-1); }

// Gives log lines a number for a null frame too: -1.
int indexOf(const Tam::Frame* frame) { return frame ? static_cast<int>(frame->index()) : -1; }

// The frame's features in use for its pose whose target has a position.
int countTargetFeatures(const Tam::Sequence& sequence, const SmartPtr<Tam::Frame>& frame)
{
    int n = 0;
    for (const auto& feature : sequence.featuresOf(frame)) {
        constexpr std::uint32_t kUsed = Tam::FeatureFlag::Valid | Tam::FeatureFlag::PoseMark;
        // Both bits are required; a feature that has just one of them is not counted.
        if ((feature->flags() & kUsed) != kUsed) continue;
        // The lookup may yield no target, so the pointer is tested before its flags are read.
        const Tam::Target* target = sequence.target(feature->target());
        if (target && (target->flags() & Tam::TargetFlag::Valid)) ++n;
    }
    return n;
}

// A replay grabs synchronously unless "ForceAsyncIO"; otherwise "ForceSyncIO" decides.
bool synchronousGrab(bool replay, Options& o)
{
    // "ForceSyncIO" is joined by an or, so with both options set the grab is synchronous for a
    // replay as well.
    return (replay && !LoopOptions::get<bool>(o, L"ForceAsyncIO")) || LoopOptions::get<bool>(o, L"ForceSyncIO");
}

// Stops a backward search at a frame that cannot serve as reference.
bool searchEndsAt(const Tam::Frame* candidate, const Tam::Frame& reference, double maxSeconds)
{
    // The walk back ends at the start of the sequence (null), at a frame whose colour image is
    // empty, and at one without a valid pose. Null has to be tested first, as the other tests read
    // the frame.
    if (!candidate || candidate->colorData()->empty() || !(candidate->flags() & Tam::PoseValid)) return true;
    // Both stamps become double before the subtraction, so a candidate later than the reference
    // gives a negative span and not a wrapped one. Stamps 2000 and 1500 give 0.5 seconds.
    const double before = (static_cast<double>(reference.timestamp()) - static_cast<double>(candidate->timestamp())) * 0.001;
    return before > maxSeconds;
}

void setFlags(Tam::Frame& frame, std::uint32_t add, std::uint32_t remove = 0)
{
    // Removal is applied last: a bit named in both arguments ends up cleared.
    frame.flags((frame.flags() | add) & ~remove);
}

} // namespace

int MainVideoLoop::grabFrame()
{
    if (!m_capture || !m_capture->isOpened()) {
        clear(LoopState::kLowByte);
        return errorCode(PluginError::FileEnd);
    }
    Options& o = options();
    const bool synchronous = synchronousGrab(runningFile(), o);
    StageClock stage;
    // A frame grabbed ahead takes the place of this pass's own grab. Grabbing again as well would
    // move the capture on by one more frame and lose the one already taken.
    std::optional<GrabAhead::Grab> ahead = m_grabAhead ? m_grabAhead->take() : std::nullopt;
    bool grabbed = ahead ? ahead->grabbed : m_capture->grab(synchronous);
    // The lap covers both cases, the wait for the frame grabbed ahead and the direct grab.
    m_stages.waitMs = stage.lap();
    VgCaptureDevice* device = m_capture->getDevice();
    // The state stored with the frame grabbed ahead belongs to that grab, so it is preferred to
    // the device's present one. Without a device the value is 1, which the test for 0 below treats
    // as a failure.
    std::int32_t state = ahead ? ahead->state : device ? device->deviceGrabState().code.load() : 1;
    // A replay goes on after a frame the device found damaged and skipped
    // (its state tells it while the recording stays open): said on the
    // progress channel, the rest of the recording is kept.
    while (runningFile() && !grabbed && state == resultNumber(VgIo::IOResult::NoData) && m_capture->isOpened()) {
        // The device's own count takes in the frame it read and left out
        // (frame() of a threaded device counts delivered frames only).
        const unsigned long damaged = device->VgCaptureDevice::frame();
        KYR_LOG(3, L"Frame %lu of the recording is damaged and left out", damaged);
        postProgressMessage(L"warning:", L"Frame %lu of the recording is damaged and left out", damaged);
        grabbed = m_capture->grab(synchronous);
        device = m_capture->getDevice();
        state = device ? device->deviceGrabState().code.load() : 1;
        // The replacement came from a direct grab, so what was fetched ahead belongs to the
        // skipped frame. Dropping it makes the code below use retrieve and not fill.
        ahead.reset();
    }
    // A grab counts when it reports success and the state is 0 as well.
    if (!grabbed || state != 0) {
        clear(LoopState::kLowByte);
        // A live run passes on the device's own code when there is one, and NoDeviceData when the
        // grab failed with state 0. For a replay, either failure is reported as the end of the
        // file.
        if (runningSensor()) return state != 0 ? state : errorCode(PluginError::NoDeviceData);
        return errorCode(PluginError::FileEnd);
    }

    const SmartPtr<Tam::Frame> frame(new Tam::Frame());
    frame->init(Tam::CreateType::Default, nullptr);
    // Added before its data is retrieved, so the frame count used for the sparse rhythm below
    // already includes this frame.
    m_sequence->add(frame);
    // Relaxed order is enough for a plain count; a reader must not conclude from it that other
    // data of the frame is ready.
    m_framesAdded.fetch_add(1, std::memory_order_relaxed);
    // Sparse points on every n-th frame once the sequence is three-dimensional
    // (a count below 1, which the option's range refuses, counts as 1).
    const std::uint32_t flags = m_sequence->flags();
    // The lower bound also keeps the remainder below from dividing by zero.
    const int every = std::max(1, LoopOptions::get<int>(o, L"ReduceSparseframes"));
    const Tam::Frames* frames = m_sequence->frames();
    // Until the sequence is three-dimensional, each frame of a source with the sparse channel gets
    // its points. After that, a value of 2 skips them when the count is 3 and takes them when it
    // is 4.
    const bool sparse = (flags & Tam::Sequence::Sparse3DChannel) &&
                        (!(flags & Tam::Sequence::Started3D) || (frames && frames->size() % every == 0));
    // Depth and sparse points exclude each other: a source with the sparse channel gets no depth
    // here, not even on a frame that skips its points.
    const bool withDepth = !(flags & Tam::Sequence::Sparse3DChannel);
    // A frame grabbed ahead holds what this retrieve would take when it was
    // fetched with the same channels (startGrabAhead sees to that).
    const bool filled = ahead && ahead->withDepth == withDepth && ahead->withSparse == sparse
                            ? m_capture->fill(frame, ahead->fetched, true)
                            : m_capture->retrieve(frame, withDepth, sparse, true);
    m_stages.retrieveMs = stage.lap();
    if (!filled) {
        clear(LoopState::kLowByte);
        return errorCode(PluginError::CorruptData);
    }
    frame->setName(frame->getName(), 0);
    // drawFrame passes this picture to the drawing by address. Releasing it when new points arrive
    // makes the next drawing start from an empty one; a frame without points leaves it as it is.
    if (sparse) m_frameDensityMat.release();
    // The stop index is inclusive: with a stop at 200, frame 200 is still processed and frame 201
    // ends the run.
    if (frame->index() > m_sequence->stopIndex()) {
        clear(LoopState::kLowByte);
        return errorCode(PluginError::FileEnd);
    }
    return 0;
}

void MainVideoLoop::startGrabAhead()
{
    // Only a synchronous replay that writes no recording and takes the sparse
    // points (or the depth) of every frame: its next grab is then the one the
    // next pass would make, with the same channels, and a frame grabbed but
    // not taken when the run ends leaves nothing behind.
    Options& o = options();
    if (!runningFile() || !synchronousGrab(true, o) || !m_capture || !m_capture->isOpened() ||
        !m_capture->output().isEmpty() || LoopOptions::get<int>(o, L"ReduceSparseframes") > 1)
        return;
    const std::uint32_t flags = m_sequence->flags();
    // The same channels grabFrame will ask for: with "ReduceSparseframes" at most 1 its remainder
    // test is a division by 1 and holds for any count, so the channel flag alone decides. If the
    // two rules drift apart, grabFrame no longer uses the data fetched ahead.
    const bool sparseChannel = (flags & Tam::Sequence::Sparse3DChannel) != 0;
    if (!m_grabAhead) m_grabAhead = std::make_unique<GrabAhead>();
    m_grabAhead->start(*m_capture, !sparseChannel, sparseChannel);
}

int MainVideoLoop::processFrame()
{
    // A run that does not process, such as one that just records, reports success and leaves the
    // frame untracked.
    if (!is(LoopState::Process)) return 0;
    Tam::Frame* newest = newestFrame();
    if (!m_sequence || !newest || !m_program) return 1;
    // Noted before tracking, so the list also holds frames that are lost later in this pass;
    // teardown saves it together with the lost ones.
    if (runningSensor()) m_liveIndices.push_back(static_cast<int>(newest->index()));
    // Read before the program runs, because the program may start the three-dimensional stage in
    // this very call; switchTo3D needs the value from before.
    const bool was3D = (m_sequence->flags() & Tam::Sequence::Started3D) != 0;
    FramePtr reference(frameBeforeNewest());
    // The smart pointers keep both frames alive to the end of the pass, even when
    // processFrameWith3D takes the current one out of the sequence.
    const FramePtr current(newest);
    if (inFindMode()) {
        // While tracking is lost, the frame before the newest is just the starting point of a
        // search for a better reference.
        reference = selectFinder(reference, current);
        // With no usable reference the run cannot find its way back, so processing ends with a
        // tracking loss.
        if (!reference) {
            clear(LoopState::Process);
            return errorCode(PluginError::TrackLoss);
        }
    }
    const int status = m_program->processFrameSEQ(*m_sequence, reference.get(), *current, m_motion);
    // The flag is read again here since the program may have changed it.
    if (!(m_sequence->flags() & Tam::Sequence::Started3D)) return processFrameWithout3D(status);
    m_trackingStarted = true;
    // This call enters or leaves find mode, which adjustTrackStatus asks for next, so the two
    // cannot change places.
    if (const int r = processFrameWith3D(status); r != 0) return r;
    const int t = adjustTrackStatus(reference, current);
    // The value 1 means go on. Anything else ends the pass here, including the 0 that follows a
    // reset of the sequence, so that switchTo3D does not act on an emptied sequence.
    if (t != 1) return t;
    switchTo3D(was3D);
    return 0;
}

MainVideoLoop::FramePtr MainVideoLoop::selectFinder(const FramePtr& reference, const FramePtr& current)
{
    if (!reference || !current) return {};
    return runningFile() ? selectFileFinder(reference, current) : selectLiveFinder(reference, current);
}

// Picks the reference by counting features that have a positioned target, without trying to track
// from them. The choice is made once per search: later passes get the marked finder frame back
// until tracking is found.
MainVideoLoop::FramePtr MainVideoLoop::selectLiveFinder(const FramePtr& reference, const FramePtr& current)
{
    if (!runningSensor() || m_sequence->finderFrame()) return FramePtr(m_sequence->finderFrame());
    Options& o = options();
    const int maxBackTrack = LoopOptions::get<int>(o, L"maxBackTrack");
    const double maxBackTime = LoopOptions::get<double>(o, L"maxBackTime");
    // best stays null until a candidate has at least one counted feature, so the search can end
    // without a result.
    FramePtr candidate = reference, best;
    int bestCount = 0;
    for (int i = 0; i < maxBackTrack && !searchEndsAt(candidate.get(), *reference, maxBackTime); ++i) {
        const int n = countTargetFeatures(*m_sequence, candidate);
        // The comparison is strict, so on equal counts the more recent frame stays. Counts of 30,
        // 45 and 45, going back, keep the second frame.
        if (n > bestCount) {
            best = candidate;
            bestCount = n;
        }
        // More than 50 features are enough to stop. A frame where tracking was found again is
        // still weighed itself, but nothing older than it is.
        if (bestCount > 50 || (candidate->flags() & Tam::TrackingRefoundAt)) break;
        candidate = FramePtr(m_sequence->predecessor(candidate.get()));
    }
    if (!best) return {};
    setFlags(*best, Tam::FinderFrame);
    // This use of the images is given back by unregisterImageUsage in processFrameWith3D once
    // tracking is found; the two calls must stay paired.
    best->registerImageUsage();
    KYR_LOG(1000, L"Valid frame %d/%d (time %f/%f) with %d features and %d users", indexOf(best.get()),
            indexOf(current.get()), static_cast<double>(best->timestamp()), static_cast<double>(current->timestamp()),
            bestCount, best->imageUsers());
    return best;
}

// Picks the reference by tracking each candidate's features into the current frame and comparing
// how many arrive. Unlike the live search it runs again for each frame in find mode and may move
// the finder mark.
MainVideoLoop::FramePtr MainVideoLoop::selectFileFinder(const FramePtr& reference, const FramePtr& current)
{
    Options& o = options();
    // A replay looks back three times as far: a setting of 10 allows 30 candidates. releaseImages
    // uses the same factor to keep their images, since a candidate without a colour image ends the
    // search.
    const int maxBackTrack = 3 * LoopOptions::get<int>(o, L"maxBackTrack");
    const double maxBackTime = LoopOptions::get<double>(o, L"maxBackTime") + 0.1;
    const double lostRate = LoopOptions::get<double>(o, L"trackingFinderLostRate");
    // Starting from the reference gives a result even when no candidate passes the tests below;
    // the count then stays 0.
    FramePtr candidate = reference, best = reference;
    std::size_t bestCount = 0;
    const Tam::Features* features = m_sequence->features();
    for (int i = 0; i < maxBackTrack && !searchEndsAt(candidate.get(), *reference, maxBackTime); ++i) {
        const Tam::MotionEstimate m = m_program->fbmMotion(*m_sequence, *candidate, *current);
        const std::vector<FrameProgram::FeaturePtr> inUse =
            features ? features->featuresOf(candidate, [](Tam::Feature* f) {
                return (f->flags() & Tam::FeatureFlag::Valid) != 0;
            })
                     : std::vector<FrameProgram::FeaturePtr>{};
        // The motion estimate seeds the tracker just when it is valid and its accuracy value is
        // below 15; otherwise the tracker gets null and starts without one.
        const bool seeded = m.isValid() && m.inlierAccuracy < 15.0;
        const std::size_t tracked =
            m_program->trackInto(*m_sequence, *candidate, inUse, *current, seeded ? &m : nullptr).size();
        // A candidate must keep the required share of its features and also beat the best count so
        // far. With a rate of 0.5 and 80 features in use, 35 arrivals fail and 45 pass. A
        // candidate without features has 0 arrivals and cannot win.
        if (static_cast<double>(tracked) >= lostRate * static_cast<double>(inUse.size()) && tracked > bestCount) {
            best = candidate;
            bestCount = tracked;
        }
        // More than 100 arrivals end the search early, which spares the tracking from older
        // frames.
        if (bestCount > 100) break;
        candidate = FramePtr(m_sequence->predecessor(candidate.get()));
    }
    // The old finder is released before the new one is marked. Both may be the same frame, and the
    // reverse order would then clear the mark just set. Its image usage also stays at one
    // registration.
    if (Tam::Frame* previous = m_sequence->finderFrame()) {
        setFlags(*previous, 0, Tam::FinderFrame);
        previous->unregisterImageUsage();
    }
    setFlags(*best, Tam::FinderFrame);
    best->registerImageUsage();
    KYR_LOG(1000, L"Tracking search from %d to %d with %d features", indexOf(best.get()), indexOf(current.get()),
            static_cast<int>(bestCount));
    return best;
}

int MainVideoLoop::processFrameWith3D(int status)
{
    Tam::Frame* newest = newestFrame();
    if (!m_sequence || !newest) return kNoFrameOrSequence;
    // Keeps the frame alive past its removal from the sequence below; its index is still read
    // afterwards.
    const FramePtr current(newest);
    Options& o = options();
    if (status != FrameProgram::Tracked) {
        if (runningSensor()) LoopOptions::set<int>(o, L"LEDState", 2);
        const Tam::Frames* frames = m_sequence->frames();
        const Tam::Frame* before = frameBeforeNewest();
        // Frames that were not tracked have left the sequence, so the gap to the previous kept
        // frame grows during a search: newest 58 after 40 gives 18. With fewer than three frames,
        // or none before, 10000 stands in as a large gap.
        const int gap = frames && frames->size() > 2 && before ? indexOf(newest) - indexOf(before) : 10000;
        if (inFindMode() && runningSensor() && gap > o.trackingMaxIndexDist()) o.trackingWindowLayout(1);
        // Logged at the start of a loss and not on each further failed frame. The predecessor has
        // to be looked up before the removal below.
        if (!inFindMode())
            KYR_LOG(1000, L"Tracking lost from %d to %d of %d. Status %d", indexOf(m_sequence->predecessor(newest)),
                    indexOf(newest), m_capture ? static_cast<int>(m_capture->frames()) : 0, status);
        // teardown passes these indices to the skip list of the recording.
        if (runningSensor()) m_lostIndices.push_back(indexOf(newest));
        // An untracked frame must not stay in the sequence, or the next pass would take it as its
        // reference.
        m_sequence->remove(current);
        // True for the first failure of a loss alone, so the warning and the beep come once.
        if (!inFindMode()) {
            if (runningSensor()) {
                postProgressMessageRes(L"warning:", kLostTracking);
                progressBeep(kErrorBeep);
            }
            add(LoopState::FindMode);
            // Stays at the first lost frame during the search; adjustTrackStatus measures the
            // length of the loss from it.
            m_lostIndex = current->index();
        }
    } else {
        if (inFindMode()) {
            if (runningSensor()) {
                postProgressMessageRes(L"message:", kFoundAgain);
                progressBeep(kPlainBeep);
                o.trackingWindowLayout(o.trackingWindowLayoutLive());
            } else if (runningFile()) {
                o.trackingWindowLayout(o.trackingWindowLayoutFile());
            }
            // The mark also bounds later live searches, which look no further back than such a
            // frame.
            setFlags(*current, Tam::TrackingRefoundAt);
            if (Tam::Frame* finder = m_sequence->finderFrame()) {
                // One step turns the finder mark into the record of where tracking resumed. With
                // the mark gone, the next loss starts a fresh live search.
                setFlags(*finder, Tam::TrackingRefoundFrom, Tam::FinderFrame);
                finder->unregisterImageUsage();
                KYR_LOG(1000, L"Tracking found from %d to %d", indexOf(finder), indexOf(current.get()));
            }
        }
        // Cleared after the block above, which needs to know whether a search was under way.
        clear(LoopState::FindMode);
        if (runningSensor()) LoopOptions::set<int>(o, L"LEDState", 200);
    }
    // Checked for tracked and lost frames alike. When the sequence no longer runs, processing ends
    // even if this frame was tracked.
    if (!sequenceRunning()) {
        clear(LoopState::Process);
        progressBeep(kErrorBeep);
        return errorCode(PluginError::TrackLoss);
    }
    return 0;
}

// Before the three-dimensional stage a failed frame does not start a search: the sequence is
// emptied and the start is tried again with the next frames. The result is 0 in both cases, so the
// run goes on.
int MainVideoLoop::processFrameWithout3D(int status)
{
    if (runningSensor()) LoopOptions::set<int>(options(), L"LEDState", 200);
    if (status != FrameProgram::Tracked && status != FrameProgram::StillTwoDimensional) {
        // The model is locked for the reset and released at the end of this block.
        Tam::AllocMain lock(modelContext());
        m_sequence->reset();
    }
    return 0;
}

void MainVideoLoop::resetSequenceFromSearch(const FramePtr& reference, const FramePtr& current)
{
    KYR_LOG(1000, L"Tracking reset from %d to %d", indexOf(reference.get()), indexOf(current.get()));
    {
        // The inner block limits the lock to the reset itself.
        Tam::AllocMain lock(modelContext());
        m_sequence->reset();
    }
    // After the reset there is no earlier frame to search from, so find mode has to end with it.
    clear(LoopState::FindMode);
}

// Decides how long a search may last. It returns 1 to go on, 0 after a reset and an error code to
// end the run.
int MainVideoLoop::adjustTrackStatus(const FramePtr& reference, const FramePtr& current)
{
    if (!inFindMode() || !m_sequence || !reference || !current) return 1;
    Options& o = options();
    const Tam::Frames* frames = m_sequence->frames();
    const unsigned count = frames ? frames->size() : 0;
    const unsigned initLimit = LoopOptions::get<unsigned>(o, L"StopOnBrokenInitLimit");
    const std::uint32_t index = current->index();
    if (runningFile() && LoopOptions::get<bool>(o, L"StopOnBroken")) {
        // A sequence this short is not worth ending the run for, so it starts over.
        if (count < initLimit) {
            resetSequenceFromSearch(reference, current);
            return 0;
        }
        // With a limit of 30 and a loss at frame 100, frame 130 still searches and frame 131 ends
        // the run.
        if (static_cast<int>(index) - static_cast<int>(m_lostIndex) > LoopOptions::get<int>(o, L"StopOnBrokenLimit")) {
            KYR_LOG(1000, L"Tracking stopped from %d to %d", static_cast<int>(m_lostIndex), static_cast<int>(index));
            clear(LoopState::Process);
            return errorCode(PluginError::TrackLoss);
        }
        // Returning here gives "StopOnBroken" precedence when "RestartOnBroken" is set too.
        return 1;
    }
    const unsigned restartLimit = LoopOptions::get<unsigned>(o, L"RestartOnBrokenLimit");
    if (runningFile() && LoopOptions::get<bool>(o, L"RestartOnBroken")) {
        if (count < initLimit) {
            resetSequenceFromSearch(reference, current);
            return 0;
        }
        // A loss of exactly the limit is still tolerated; the run ends at one frame more.
        if (index - m_lostIndex <= restartLimit) return 1;
        KYR_LOG(1000, L"Tracking stopped from %d to %d", indexOf(reference.get()), static_cast<int>(index));
        clear(LoopState::Process);
        // The sequence is bounded at the first lost frame, so grabFrame would refuse anything
        // beyond it; the code returned tells the caller to go on in a new sequence.
        m_sequence->stopIndex(m_lostIndex);
        return errorCode(PluginError::NewSequence);
    }
    if (runningSensor() && LoopOptions::get<bool>(o, L"RestartOnBroken")) {
        const unsigned liveInitLimit = LoopOptions::get<unsigned>(o, L"StopOnBrokenInitLimitLive");
        // The division is whole-numbered: a limit of 50 gives 12, so a sequence of up to 11 frames
        // is reset.
        if (m_sequence->loopInitMode() == 1 && count < liveInitLimit / 4) {
            resetSequenceFromSearch(reference, current);
            return 0;
        }
        // As for a replay, but a live run sets no stop index.
        if (index - m_lostIndex > restartLimit) {
            KYR_LOG(1000, L"Tracking stopped from %d to %d", indexOf(reference.get()), static_cast<int>(index));
            clear(LoopState::Process);
            return errorCode(PluginError::NewSequence);
        }
    }
    // Also reached by a live run without "RestartOnBroken", whose search has no length limit here.
    return 1;
}

void MainVideoLoop::switchTo3D(bool wasThreeDimensional)
{
    // Lets the messages and the new orientation happen at the change to three dimensions and not
    // on later frames.
    if (wasThreeDimensional) return;
    Options& o = options();
    if (runningFile()) {
        o.trackingWindowLayout(o.trackingWindowLayoutFile());
        return;
    }
    progressBeep(kPlainBeep);
    postProgressMessageRes(L"message:", kStart3D);
    o.trackingWindowLayout(o.trackingWindowLayoutLive());
    if (m_sequence->loopInitMode() == 1 || !m_capture) return;
    const double g[3] = {m_capture->get(0x100001), m_capture->get(0x100002), m_capture->get(0x100003)};
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // Written as a negation so that a NaN length is refused too; the bound also keeps the
    // divisions below away from zero.
    if (!(length > 0.5)) return;
    // The measured direction is reversed and then turned onto the z axis: a reading of (0, -2, 0)
    // has length 2 and gives up = (0, 1, 0).
    const double up[3] = {-g[0] / length, -g[1] / length, -g[2] / length};
    const double z[3] = {0.0, 0.0, 1.0};
    Vek_1_1::Mat4d<double> pose = m_sequence->getTrafoOut();
    rotationFromTo(up, z, pose);
    // Clears the shift, so that the output is turned about the origin and not moved.
    for (int r = 0; r < 3; ++r) pose(r, 3) = 0.0;
    // Taken after the arithmetic and held to the end, so the lock covers just the change of the
    // model.
    Tam::AllocMain lock(modelContext());
    m_sequence->setTrafoOut(pose, nullptr);
}

/*
 * Runs the live loop on a capture device or a recording file and turns each run's result code into
 * model changes, reports and a decision to go on. Recording::call makes a fresh sequence per round
 * and keeps it only when it gave scans, while ReplaySequence::call starts from a given sequence
 * and chains continuations by replacing m_sequence. Both call finish() after each run, before they
 * judge whether the sequence has scans. The model lock is taken only around short changes, not
 * while the loop runs.
 */
#include "src/Processing/RecordingFunctors.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrException.h"
#include "src/Base/Options.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/RenderTools.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Videogrammetry.h"

#include "TamLib/ScanDataRepository.h"
#include "src/Devices/ScreenSaverBlock.h"
#include "src/LiveLoop/FrameProgram.h"
#include "src/LiveLoop/LoopState.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/SequenceVisitors.h"
#include "src/Processing/TimeEstimator.h"

#include "TamLib/AutoSaveBlocker.h"
#include "TamLib/Models.h"

#include <chrono>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr unsigned kRestartCountdown = 53193;

Tam::ModelContext* modelContext() { return Tam::Models::instance().context(-1); }

// A negative option counts as 0, which means no restart. The option is read at each check, so a
// change takes effect during a call. With a limit of 2 one call runs at most three sequences:
// rounds 0 and 1 may be followed by another, round 2 may not.
int restartLimit() { return std::max(0, pluginOption<int>(L"MaxRecordingRestarts")); }

// The last key frame's pose times `pose` (key-frame pose on the left); `pose` without a key frame.
Mat4d<double> afterLastKeyFrame(const Tam::Sequence& sequence, const Mat4d<double>& pose)
{
    const Tam::Frame* key = sequence.keyframe(-1);
    return key ? key->getTrafoOut() * pose : pose;
}

// Mode 1 ignores earlier sequences. Otherwise, with K the last key-frame pose of the latest
// sequence and S the default pose, the result is K * S, so the new sequence goes on where the old
// one ended; without a latest sequence or a key frame it is S.
Mat4d<double> startPose(int loopInitMode)
{
    const Mat4d<double> standard = Tam::Sequence::defaultTrafoOut();
    if (loopInitMode == 1) return standard;
    const SmartPtr<Tam::Sequence> latest = findLatestSequence();
    return latest ? afterLastKeyFrame(*latest, standard) : standard;
}

void deleteFromModel(const SmartPtr<Tam::Sequence>& sequence)
{
    Tam::AllocMain lock(modelContext());
    // A sequence without a parent is left as it is. The callers hold a SmartPtr, so the object
    // outlives its removal from the tree.
    if (Tam::Object* parent = sequence->getParent()) parent->rmChild(sequence.get());
}

unsigned lastFrameIndex(const Tam::Sequence& sequence)
{
    const Tam::Frames* frames = sequence.frames();
    // Index -1 asks for the last frame and is used only when there is one; no frames at all gives
    // 0.
    const Tam::Frame* last = frames && frames->size() > 0 ? frames->get(static_cast<unsigned>(-1)) : nullptr;
    return last ? last->index() : 0;
}

// A sequence with usable tracking and a key frame: it gives scans.
bool hasScans(const Tam::Sequence& sequence)
{
    // Both tests are needed: tracking can have started without yielding a key frame, a case
    // noScanReason words separately.
    return (sequence.flags() & Tam::Sequence::Started3D) && sequence.keyframe(-1);
}

// Why a replayed sequence gave no scan; `trackingStarted`: its run became
// three-dimensional at some time, and a reset within the first frames undid it.
String noScanReason(const Tam::Sequence& sequence, bool trackingStarted)
{
    // Asked only when hasScans failed, so a set flag here leaves the missing key frame as the
    // reason. This test must precede trackingStarted, which tells of the run and not of the
    // sequence's present state.
    if (sequence.flags() & Tam::Sequence::Started3D) return String(L"no scan: tracking gave no key frame");
    if (trackingStarted)
        return String::format(L"no scan: tracking was lost within the first %d frames and did not start again",
                              static_cast<int>(pluginOption<unsigned>(L"StopOnBrokenInitLimit")));
    return String(L"no scan: tracking did not start");
}

} // namespace


// The count-down before a restart after a sensor reset; false when a stop was requested during it.
bool Recording::countDownToRestart() const
{
    const int wait = pluginOption<int>(L"ResetSensorOnBrokenWait");
    // A wait of 60 gives 60 rounds, i from 0 to 59. The status is tested before each second and
    // once more after the last, so a stop takes effect within about a second. A wait of 0 or less
    // goes straight to the final test.
    for (int i = 0; i < wait; ++i) {
        if (postProgressMessageRes(L"pie:", kRestartCountdown, i, wait) != 0 || getProgressStatus() != 0) return false;
        if (m_wait)
            m_wait();
        else
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (getProgressStatus() != 0) return false;
    KyrCmdTools::configureRecordingProgress(m_deviceType);
    return true;
}

int Recording::runSequence(MainVideoLoop& loop, const SmartPtr<Tam::Sequence>& sequence, std::uint32_t mode) const
{
    // Without a UIState the borrowed capture is passed on, which may be null.
    if (!m_ui) return loop.run(sequence, mode, m_capture, m_deviceType);
    // Held until the loop has let go of the capture (teardown inside run).
    const UIState::DeviceUse use = m_ui->useDevice();
    if (!use) return errorCode(PluginError::NoDevice);
    return loop.run(sequence, mode, use.capture(), m_deviceType);
}

void Recording::call()
{
    Tam::TimeEstimator timing(String(L"Recording"), nullptr);
    // Both blockers live until the call returns, so they also cover the count-down between two
    // sequences.
    Tam::AutoSaveBlocker autoSave;
    ScreenSaverBlock screenSaver;
    MainVideoLoop* loop = PluginServices::loop();
    const SmartPtr<Options> options = PluginServices::opts();
    if (!loop || !options) return;
    const int loopInitMode = options->loopInitMode();
    for (int restarts = 0;; ++restarts) {
        // Worked out before autoSequence makes the new sequence, so that the search for the latest
        // one cannot find the one about to be recorded.
        const Mat4d<double> pose = startPose(loopInitMode);
        const SmartPtr<Tam::Sequence> sequence = KyrCmdTools::autoSequence(String(L""), loopInitMode);
        if (!sequence) return;
        {
            Tam::AllocMain lock(modelContext());
            sequence->setTrafoOut(pose);
        }
        showSequence(sequence, 0);
        // Clears a status left from before, which would otherwise count as a stop request for this
        // run.
        setProgressStatus(0);
        postProgressMessage(L"clear", L"");

        const auto mode = static_cast<std::uint32_t>(pluginOption<int>(L"RecordingMode")) | LoopState::SensorRun;
        int result = runSequence(*loop, sequence, mode);
        if (result == errorCode(PluginError::NotWritable)) {
            // The device could not write the recording (a full disk): the report names the file.
            const auto recording = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()));
            VgLogging::reportException(result, recording ? recording->getFileName(String(L""), Tam::ScanDataRepository::ForWriting)
                                                         : String(L""),
                                       String(L""));
        } else if (KyrException::isReportableCode(result)) {
            VgLogging::reportException(result, String(L""), String(L""));
        }
        loop->finish();

        // Judged by the sequence and not by the result code: a run that ended in an error is kept
        // if it has a key frame.
        const bool usable = hasScans(*sequence);
        if (!usable) deleteFromModel(sequence);
        // A stop by the user is a normal end of recording. The status is cleared because
        // processing steps do nothing while it is non-zero.
        if (result == 0 || result == errorCode(PluginError::UserStop)) {
            setProgressStatus(0);
            result = 0;
        }
        // Comes before the restart test, so a run without scans ends the call even when its code
        // asks for a new sequence.
        if (!usable) return;

        sequence->history(L"Capture", L"%ls: Captured %d frames", sequence->getName().c_str(),
                          static_cast<int>(lastFrameIndex(*sequence)));
        {
            Tam::AllocMain lock(modelContext());
            sequence->processState(Tam::Sequence::Captured);
        }
        RenderTools::abortSequenceRender(*sequence, true);

        // Any other code ends the call here, with the sequence kept and marked as captured.
        if (result != errorCode(PluginError::NewSequence) && result != errorCode(PluginError::SensorReset)) return;
        if (restarts >= restartLimit()) {
            KYR_LOG(3, L"Recording not restarted: %d restarts in a row", restarts);
            return;
        }
        // Only a sensor reset counts down; for NewSequence the test stops at its first half and
        // the next round starts at once.
        if (result == errorCode(PluginError::SensorReset) && !countDownToRestart()) return;
    }
}

void ReplaySequence::call()
{
    Tam::TimeEstimator timing(String(L"ReplayVideo"), m_sequence);
    if (!m_sequence || (m_sequence->processState() & Tam::Sequence::Replayed) || getProgressStatus() != 0) return;
    const auto recordingOf = [](const SmartPtr<Tam::Sequence>& sequence) {
        return Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()));
    };
    // Tested before the loop is used; a missing file leaves the Replayed bit clear, so the replay
    // can run once the file is back.
    if (const auto recording = recordingOf(m_sequence); !recording || !recording->fileExists()) return;
    MainVideoLoop* loop = PluginServices::loop();
    if (!loop) return;
    Tam::AutoSaveBlocker autoSave;
    // These three outlive the single round: one part with scans, or one reported error, is enough
    // to silence the closing report, which names the path of the last part.
    bool scanned = false;
    bool reported = false;
    String path(L"");
    for (int continuations = 0;; ++continuations) {
        showSequence(m_sequence, 0);
        const auto mode = static_cast<std::uint32_t>(pluginOption<int>(L"ReplayMode")) | LoopState::FileRun;
        const int result = loop->run(m_sequence, mode, nullptr, -1);
        loop->finish();
        // Leaves before the Replayed bit is set, so a stopped sequence can be replayed again.
        if (getProgressStatus() != 0) return;

        // Fetched anew in each round, since m_sequence may be a continuation by now.
        const auto recording = recordingOf(m_sequence);
        path = recording ? recording->getFileInfo().dataPath : String(L"");
        if (result == errorCode(PluginError::NotLoadable)) {
            // A recording that cannot be loaded leaves nothing in the project:
            // no sequence, no copy of the file; the reason goes to the host.
            VgLogging::reportException(result, path, loop->loadFailure());
            deleteFromModel(m_sequence);
            return;
        }
        // The frames' poses are final now: the scan path follows them, whether a 3-D view showed the replay or not.
        m_sequence->updateScanPath();
        // Sticky, so a later part without scans does not undo an earlier success.
        scanned = scanned || hasScans(*m_sequence);
        if (KyrException::isReportableCode(result) && pluginOption<bool>(L"QuarnDisplay") &&
            !pluginOption<bool>(L"StopOnBroken")) {
            VgLogging::reportException(result, path, String(L""));
            reported = true;
        }
        m_sequence->history(L"Replay scan capture", L"%ls: Capture %ls from %d to %d", m_sequence->getName().c_str(),
                            path.c_str(), static_cast<int>(m_sequence->startIndex()),
                            static_cast<int>(m_sequence->stopIndex()));
        {
            Tam::AllocMain lock(modelContext());
            m_sequence->processAddState(Tam::Sequence::Replayed);
        }

        // Without a recording the path is empty and a continuation would have no file to read.
        if (result != errorCode(PluginError::NewSequence) || !recording) break;
        // A part from 0 that breaks at 250 is continued from 250; if that part also stops at 250,
        // it has not moved on and the chain ends.
        const std::uint32_t start = m_sequence->stopIndex();
        // A continuation that would not move on through the recording is not started.
        if (start <= m_sequence->startIndex() || continuations >= restartLimit()) {
            KYR_LOG(3, L"Replay not continued after frame %d", static_cast<int>(start));
            break;
        }
        const SmartPtr<Tam::Sequence> next = KyrCmdTools::autoSequence(path, 0);
        if (!next) break;
        {
            Tam::AllocMain lock(modelContext());
            next->startIndex(start);
            // Without a key frame the continuation takes over the start pose of the broken part
            // unchanged.
            next->setTrafoOut(afterLastKeyFrame(*m_sequence, m_sequence->getTrafoOut()));
        }
        // From here on the next round, the closing report and sequence() all refer to the
        // continuation.
        m_sequence = next;
    }
    // A tracked replay that gave no scan says so, unless its error already did.
    if (!scanned && !reported && FrameProgram::installed())
        VgLogging::reportException(errorCode(PluginError::TrackLoss), path, noScanReason(*m_sequence, loop->trackingStarted()));
}

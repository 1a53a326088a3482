// The command tools: free functions shared by the commands and the
// processing steps. They keep no state of their own: what they report comes
// from the host, the options and the live loop. The project directory, the
// free disk space and the workspace view are in
// src/DataStructures/ProjectTools.h (the live loop uses them too).
#pragma once

#include "src/Base/HostCommand.h"
#include "src/DataStructures/ProjectTools.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/SequenceProcessing.h"

#include "TamLib/Command.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/Object.h"
#include "VekBase/String.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace KyrCmdTools {

using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;

// --- commands ----------------------------------------------------------------

// Runs a host command once the host is ready: see HostCommand::execute. Any
// thread; it never changes thread itself.
inline std::optional<int> excuteCmd(const Vek_1_1::String& token, bool direct, int waitSeconds)
{
    return HostCommand::execute(token, direct, waitSeconds);
}
// 2 when no command has the token; otherwise the command's state in the
// context: 3 enabled, 2 disabled.
int commandState(const Vek_1_1::String& token, Tamv6m2p4i30t0::StateContext& context);

// --- views -----------------------------------------------------------------------

// Closes the window frame of every open 3-D viewer, except the active viewer
// when `keepActive` is set. Refuses (false, nothing closed) off the host's
// user-interface thread, and on it while the current model context's lock
// has another holder. Closing views changes windows and the viewer list: call
// it with no model lock held and keep no viewer pointer across it.
bool closeOtherViewers(bool keepActive);

// --- run state -----------------------------------------------------------------

// The live loop runs on a live sensor.
bool recordingRuns();
// Not during a live recording; otherwise while the loop replays a file or
// worker thread 4 has work.
bool postProcessingRuns();

// --- recording controls --------------------------------------------------------

// Control ids of the recording buttons.
inline constexpr int IDC_TP_STOP = 36930;
inline constexpr int IDC_TP_FLASH = 36933;
inline constexpr int IDC_TP_SHOW_3D = 36934;
// The scanner's device type.
inline constexpr int kHandheldScanner = 300;

// The buttons of a recording for the device type (nothing for -1), then the icons.
void configureRecordingProgress(int deviceType);
void updateFlashIcon();
void updateViewModeIcon();

// --- names and the project -----------------------------------------------------

// Replaces each of * ? < > : " \ / | and space by an underscore.
void makeValidName(Vek_1_1::String& name);
// Asks the host to open a project when there is no project directory; whether one exists afterwards.
bool ensureProjectOpen();
// A new project for recordings below the projects location (or on the SD
// card): the projects base name made valid, then "_1", "_2" ... until the
// directory is free. Refuses (0x9802 with the name) a name that is empty,
// "." or "..", or holds control characters. Failures are reported as coded
// errors (0x9800, 0x9801, 0x9802) and answer false.
bool createProject();
// Asks the host to close the project; true when no project directory is left.
bool closeProject();

// --- sequences -----------------------------------------------------------------

// A new sequence for a recording (empty path: a live one), named by scanName,
// hidden, with its "Video" and "Recording" children and the loop
// initialisation mode; placed in the host's default scans folder while
// "QuarnDisplay" is set. Null when it cannot be created.
SequencePtr autoSequence(const Vek_1_1::String& recordingPath, int loopInitMode);
// "Scan" (live) or the undecorated base name of the path, made valid, with
// "-NN": one above the highest number in use (gaps are not reused); without
// a project directory the base alone.
Vek_1_1::String scanName(const Vek_1_1::String& recordingPath);
// The name of the parent of the recording's folder when longer than 5
// characters; otherwise "FQC".
Vek_1_1::String fqcBaseName(const Vek_1_1::String& recordingPath);
// Whether a sequence or sequence scan of the model has the undecorated name (any case).
bool sequenceNameExists(const Vek_1_1::String& name);
// Every sequence of the model, then (when asked) every sequence scan.
std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>> allSequences(bool withScans);

// --- input files ---------------------------------------------------------------

// Input kinds of getInputFiles.
enum InputKind : unsigned {
    HandheldRecordings = 0x1,
    ProcessedRecordings = 0x2,
    OpenNIRecordings = 0x4,
    VideoFiles = 0x8,
    CaptureFiles = 0x10,
    AllFiles = 0x20,
};
// The file-open dialog's filter text for the kinds.
Vek_1_1::String inputFilter(unsigned kinds);
// The files of the option "inputReplayFromFile" (split at ";"), else the
// user's choice in the file-open dialog; empty when cancelled. A listed file
// that is not an existing regular file is reported (0x9808 with its path) and left out.
std::vector<Vek_1_1::String> getInputFiles(unsigned kinds);

// --- processing -------------------------------------------------------------------

// The sequence an object stands for. A sequence scan (a point cloud) is
// converted back into its sequence (SequenceConversion.h): its frames take
// their scans back from the raw scan files, the sequence takes the scan's
// place. A frame whose raw scan is missing makes the conversion fail with
// `failOnMissing` set; otherwise that frame is dropped and the others are
// kept. A recording or a video gives the sequence above it. Null for any
// other object, and when the conversion fails (the tree is then as it was);
// the reason a point cloud gives none is logged and, with `why`, handed back.
// Called without the model lock held.
SequencePtr convertFrom(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object, bool failOnMissing,
                        Vek_1_1::String* why = nullptr);
// The pipeline builder (ProcessingPipeline.h): stores the display-in-host
// flag as "QuarnDisplay"; nothing more when the sequence's recording cannot
// be found. Otherwise resets the sequence's processing state when its done
// rerun steps differ from the requested ones (stateBeforeRun) and queues on
// `thread` the functors of planProcessingSteps. The number of functors queued.
int queueSequenceProcessing(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> thread, SequencePtr sequence,
                            bool displayInHost);
// queueSequenceProcessing as the data model calls it (a sequence scan's process action).
const Tamv6m2p4i30t0::SequenceProcessing& pipeline();

// --- statistics and timing ---------------------------------------------------------

// A stopwatch on the steady clock. Neither time is taken when it is built.
class Timer {
public:
    // Takes the start time (a new interval begins).
    void start();
    // Takes the stop time (and the start, when it was never taken).
    void stop();
    // Seconds from start to stop; stops first when it was not stopped yet.
    double elapsed();

private:
    std::int64_t m_start = 0; // nanoseconds of the steady clock; 0: not taken
    std::int64_t m_stop = 0;
};

// Counts taken from a sequence.
struct Statistics {
    std::uint32_t frames = 0;
    std::uint32_t scans = 0;          // frames that carry a scan (flags 0xF00)
    std::uint32_t targets = 0;
    std::uint32_t flaggedTargets = 0; // target flag 0x4
    std::uint32_t features2D = 0;     // feature flag 0x1
    std::uint32_t features3D = 0;     // feature flag 0x4
    std::uint32_t points = 0;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Markers> markers;

    // Fills the counts; nothing changes for a null sequence.
    void collect(const SequencePtr& sequence);
};

} // namespace KyrCmdTools

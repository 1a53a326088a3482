// The host program: owns the main (user-interface) thread and the project,
// loads the plug-in library and runs its start-up, the requested command
// tokens and its shut-down.
#pragma once

#include "CommandScript.h"
#include "HostCommandLine.h"
#include "ProgressRenderer.h"

#include "TamLib/PopupWindows.h"
#include "sim/scanner/SimClock.h"

#include "VekBase/SmartPtr.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace Tamv6m2p4i30t0 {
struct StateContext;
class MeshFromSelection;
class PluginInitRecord;
}

namespace KyrHost {

class HostLogFile;
class PluginLibrary;
class PointCloudExporter;
class ScanPlacementView;
class UnloadAllScans;
class ClippingBoxCreator;
class DepthCameraConnection;
class ProjectStore;

// Exit codes of the host program.
enum ExitCode : int { Success = 0, RunFailed = 1, BadInput = 2 };

class HostApplication {
public:
    explicit HostApplication(HostCommandLine commandLine);
    ~HostApplication();

    int run();

private:
    // Reading and checking, before anything is written; both throw BadInput errors.
    void prepare();                    // log and project locations, scripts
    void loadPlugin();                 // library, tokens, stored settings, the project's tree
    void checkStoredSettings() const;  // registry and settings file read whole
    void openProject();                // the scan repository and the project's data files
    bool startPlugin();
    // The script's lines in order (ScriptSession.h).
    bool executeCommands();
    // One command whose evaluation passed: executed, its work waited for, its failure explained.
    bool executeCommand(const ScriptCommand& line, const std::string& token, Tamv6m2p4i30t0::StateContext& context);
    // Whether the main window got a close message since the last call.
    bool closeRequested();
    // Whether the live loop records from a device (the record button pressed).
    bool recordingRuns() const;
    // Stops a recording the script left running and waits for its chain;
    // false when the stop failed or the plug-in reported an error.
    bool stopRecordingLeftRunning();
    // Whether the plug-in's processing is still at work.
    bool pluginBusy() const;
    // The command line's answer to questions, as a message-box answer code.
    int questionAnswer() const;
    // The single-board factory camera calibration on the recording of --factory-calibration.
    bool runFactoryCalibration();
    // Prints the errors the plug-in's work reported since the last call
    // (the exceptions of the model's root) with `where`; false when there were any.
    bool reportPluginErrors(const std::string& where);
    // Why a command that reported no error failed: the error lines it logged
    // from host log line `logFrom` on, else what its result means.
    void explainFailure(const std::string& where, int result, std::size_t logFrom) const;
    bool runDemo();
    bool runMainJob();
    // Frames of the main job's quality stage; 0: none.
    int mainJobQualityFrames() const;
    // The project's tree and its scans as text, to compare a reopened project with the saved one.
    static std::string projectRecord();
    bool checkReopenedProject() const;
    void dumpOptions() const;
    // Shows the options the plug-in loaded and runs "Kyr:ToggleView" through its dispatcher.
    bool showOptionsAndToggleView();
    // False when the plug-in could not save its options (said on stderr).
    bool shutDownPlugin();
    // After the exit notification of a demonstration: the options read back
    // from the registry (and the settings file, when it was written) are the
    // plug-in's; says so, or what differs.
    bool confirmSavedOptions(bool settingsFileWritten) const;
    void pumpUserInterface();
    // The toolbars the plug-in had the host make (buttons: id/image/label) and the interface scale, to the log.
    static void logToolbars();
    void step(int number, int total, const char* what);
    std::filesystem::path pluginPath() const;

    HostCommandLine m_line;
    ProgressRenderer m_progress;
    // The plug-in's floating panels: no window is shown, each call is recorded in the host log at the end.
    Tamv6m2p4i30t0::RecordedPopupWindows m_popups;
    std::unique_ptr<HostLogFile> m_log;
    std::unique_ptr<ProjectStore> m_project;
    std::unique_ptr<PluginLibrary> m_library;
    // The host's scan commands, registered for the application's life.
    std::unique_ptr<PointCloudExporter> m_exporter;
    std::unique_ptr<UnloadAllScans> m_unloadAllScans;
    std::unique_ptr<ScanPlacementView> m_startPlacement, m_endPlacement;
    std::unique_ptr<ClippingBoxCreator> m_clippingBoxes;
    std::unique_ptr<Tamv6m2p4i30t0::MeshFromSelection> m_meshes;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::PluginInitRecord> m_record;
    std::vector<ScriptCommand> m_commands;
    std::shared_ptr<KyrSim::ManualClock> m_mainJobTime; // with --main-job: the process clock
    std::unique_ptr<DepthCameraConnection> m_depthCamera; // with --device depth-camera
    std::size_t m_reportedErrors = 0;
    std::size_t m_closesSeen = 0; // close messages of the main window acted on
};

} // namespace KyrHost

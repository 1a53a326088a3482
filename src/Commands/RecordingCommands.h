// Starting and stopping a recording: "KyrCmd:Record" queues the chain from
// recording to announcing the new sequence on worker thread 4 (pressed while a
// recording runs it stops it); "KyrCmd:Stop" stops whatever runs;
// "KyrCmd:ResetSenor" closes the scanner and resets its USB connections.
#pragma once

#include "src/Commands/KyrCmd.h"

#include <atomic>
#include <cstdint>
#include <string>

// True while a device-memory calibration command runs.
std::atomic<bool>& calibrationManagementBusy();

// What the record command's evaluation looks at, in the order it tests them.
struct RecordConditions {
    bool uiState = false;
    bool viewerUsable = false;
    std::int32_t deviceType = -1;
    std::int32_t deviceState = -1;
    bool captureOpen = false;
    bool deviceCalibrating = false;  // a calibration runs on the open device
    bool cameraCalibrating = false;  // the interactive camera calibration runs
    bool postProcessing = false;
    bool managementBusy = false;

    // The conditions as the running plug-in reports them.
    static RecordConditions current();
    // Whether a recording may start.
    bool allowRecording() const { return missing().empty(); }
    // The first condition, in the rule's order, that keeps a recording from
    // starting; empty when it may start.
    std::string missing() const;
};

class KyrCmdRecord : public KyrCmdOnUIThread {
public:
    KyrCmdRecord() : KyrCmdOnUIThread(L"KyrCmd:Record") {}
    // Pressed while a recording runs.
    CommandState state(Tam::StateContext& context) override;

protected:
    // Failed when nothing could be started (no user-interface state, no
    // project folder, no worker thread 4).
    int run(Tam::StateContext& context) override;
};

class KyrCmdStop : public KyrCmd {
public:
    KyrCmdStop() : KyrCmd(L"KyrCmd:Stop") {}
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;
};

class KyrCmdResetSenor : public KyrCmd {
public:
    KyrCmdResetSenor() : KyrCmd(L"KyrCmd:ResetSenor") {}
    int execute(Tam::StateContext& context) override;
};

// Post-processing of recorded sequences: each command only queues the steps
// on worker thread 4, where they run behind the work already there.
// "KyrCmd:Process" processes every sequence of the project (pressed while
// processing is pending it asks that work to stop; disabled while scan
// placement is active) and "KyrCmd:ProcessFile" the chosen recording files,
// each file replayed into a new sequence first; with the option "processExit"
// the host is closed once everything queued has run. ("KyrCmd:ProcessScan",
// for the selected sequences, is one of the selected-sequence commands.)
#pragma once

#include "src/Commands/KyrCmd.h"

class KyrCmdProcess : public KyrCmdOnUIThread {
public:
    KyrCmdProcess() : KyrCmdOnUIThread(L"KyrCmd:Process") {}
    // Pressed while processing is pending.
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

class KyrCmdProcessFromFile : public KyrCmdOnUIThread {
public:
    KyrCmdProcessFromFile() : KyrCmdOnUIThread(L"KyrCmd:ProcessFile") {}
    CommandState state(Tam::StateContext& context) override;
    // The file kinds offered: recordings and all files, plus what the
    // device-support options add.
    static unsigned inputKinds();

protected:
    int run(Tam::StateContext& context) override;
};

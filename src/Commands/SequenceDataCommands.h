// Colouring a sequence's scans from the selected frames: the simple toolbar
// comes back, then one colouring task with the selected frames (in
// selection order) on worker thread 4, then
// Stop("Main"). A selection without frames queues an empty task, which does
// nothing. Enabled with the user-interface state, a project, no recording
// and no pending post-processing; Failed without worker thread 4 (logged
// "no functor thread").
#pragma once

#include "src/Commands/KyrCmd.h"

class KyrCmdColorizeAllByFrame : public KyrCmdOnUIThread {
public:
    KyrCmdColorizeAllByFrame() : KyrCmdOnUIThread(L"KyrCmd:ColorizeAllByFrame") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

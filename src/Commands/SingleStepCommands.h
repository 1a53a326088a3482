// The single-step processing commands: each runs one chosen step on the
// selected sequences (a selected point cloud is turned back into its
// sequence first), whatever the processing options say. On the
// user-interface thread a command resets the processing-state bits the step
// invalidates, then queues on worker thread 4 per sequence: a 3-D display
// (not before a replay), the step, the save, a 3-D display and the project
// commit "<name><done text>"; after the last one Stop("Main").
// Enabled as "KyrCmd:ProcessScan" is: user-interface state, project, no
// recording, no pending post-processing, a sequence or point cloud selected.
// Failed without worker thread 4.
#pragma once

#include "src/Commands/KyrCmd.h"

#include "TamLib/GenericFunctor.h"
#include "VekBase/SmartPtr.h"

#include <cstdint>
#include <functional>

namespace Tamv6m2p4i30t0 {
class Sequence;
}

class KyrCmdSingleStep : public KyrCmdOnUIThread {
public:
    using StepFactory =
        std::function<Vek_1_1::SmartPtr<Tam::GenericFunctor>(const Vek_1_1::SmartPtr<Tam::Sequence>&)>;
    struct Step {
        std::uint32_t clears;     // processing-state bits reset before queueing
        bool replay;              // the state becomes "captured" only, no display before the step
        std::uint32_t titleId;    // "<title> <n> Scan(s)" in the progress message
        std::uint32_t doneTextId; // appended to the sequence's name for the commit
        StepFactory make;
    };

    KyrCmdSingleStep(const wchar_t* token, Step step);
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;

private:
    Step m_step;
};

class KyrCmdProcessReplay : public KyrCmdSingleStep {
public:
    KyrCmdProcessReplay();
};

class KyrCmdProcessRegister : public KyrCmdSingleStep {
public:
    KyrCmdProcessRegister();
};

class KyrCmdProcessColor : public KyrCmdSingleStep {
public:
    KyrCmdProcessColor();
};

class KyrCmdProcessStrayPoints : public KyrCmdSingleStep {
public:
    KyrCmdProcessStrayPoints();
};

class KyrCmdProcessCloud : public KyrCmdSingleStep {
public:
    KyrCmdProcessCloud();
};

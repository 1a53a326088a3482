// The commands that work on the selected sequences (a selected point cloud
// is turned back into its sequence first). On the user-interface thread a
// command brings back the simple toolbar, opens the progress control, posts
// "<label> <n> Scan(s)", runs its
// per-sequence step (which resets processing state at once and queues
// functors on worker thread 4), then queues Stop("Main"). Enabled with the
// user-interface state, a project, no recording, no pending post-processing
// and a sequence or point cloud selected. Failed without worker thread 4.
// An object that gives no sequence is left out with an error message that
// says why; Failed (after Stop("Main")) when objects were selected and
// none gave one.
//
// The single-step processing commands run one chosen step whatever the
// processing options say: they reset the state bits the step invalidates
// and queue per sequence a 3-D display (not before a replay), the step, the
// save, a 3-D display and the project commit "<name><done text>".
// "KyrCmd:ProcessScan" queues per sequence the processing steps the options
// ask for and the sequence still lacks.
// "KyrCmd:DetectRingMarker" resets the steps from registration on and queues
// a 3-D display and the marker detection; "KyrCmd:FrameDetails" a 3-D
// display and the frame-details output.
#pragma once

#include "src/Commands/KyrCmd.h"

#include "TamLib/FunctorThread.h"
#include "VekBase/SmartPtr.h"

#include <cstdint>
#include <functional>

namespace Tamv6m2p4i30t0 {
class Sequence;
}

class KyrCmdSelectedSequences : public KyrCmdOnUIThread {
public:
    using PerSequence = std::function<void(Tam::FunctorThread&, const Vek_1_1::SmartPtr<Tam::Sequence>&)>;

    // `labelId`: the string of the progress message's label.
    KyrCmdSelectedSequences(const wchar_t* token, std::uint32_t labelId, PerSequence perSequence);
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;

private:
    std::uint32_t m_labelId;
    PerSequence m_perSequence;
};

class KyrCmdProcessScan : public KyrCmdSelectedSequences {
public:
    KyrCmdProcessScan();
};

class KyrCmdProcessReplay : public KyrCmdSelectedSequences {
public:
    KyrCmdProcessReplay();
};

class KyrCmdProcessRegister : public KyrCmdSelectedSequences {
public:
    KyrCmdProcessRegister();
};

class KyrCmdProcessColor : public KyrCmdSelectedSequences {
public:
    KyrCmdProcessColor();
};

class KyrCmdProcessStrayPoints : public KyrCmdSelectedSequences {
public:
    KyrCmdProcessStrayPoints();
};

class KyrCmdProcessCloud : public KyrCmdSelectedSequences {
public:
    KyrCmdProcessCloud();
};

class KyrCmdDetectRingMarker : public KyrCmdSelectedSequences {
public:
    KyrCmdDetectRingMarker();
};

class KyrCmdFrameDetails : public KyrCmdSelectedSequences {
public:
    KyrCmdFrameDetails();
};

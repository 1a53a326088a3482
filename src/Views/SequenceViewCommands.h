// The commands that open the sequence editor ("Sequence:OpenEditor") and
// start and stop scan splitting ("Sequence:OpenSplitter"). Both run on the
// user-interface thread (a caller elsewhere hands the work over and waits);
// the result object of the last run is kept (result()).
#pragma once

#include "TamLib/Command.h"
#include "TamLib/Object.h"

#include <mutex>

namespace Commands {
class OpenSequenceEditor : public Tamv6m2p4i30t0::Command {
public:
    OpenSequenceEditor();
    // Enabled when the first selected object is a Sequence.
    bool evaluate(Tamv6m2p4i30t0::StateContext& context) override;
    // Opens a 3-D view of the sequence with the editor in a pane below it;
    // NoTarget without a sequence.
    int execute(Tamv6m2p4i30t0::StateContext& context) override;
    // The sequence the editor was opened for by the last run; null when nothing opened.
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> result() const;

private:
    int open(Tamv6m2p4i30t0::StateContext& context);
    mutable std::mutex m_mutex;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> m_result;
};
} // namespace Commands

class OpenSequenceSplitterCommand : public Tamv6m2p4i30t0::Command {
public:
    OpenSequenceSplitterCommand();
    // Enabled for a selected sequence that was replayed (state bit 0x20000)
    // or a sequence scan, and while a splitter is open (then shown pressed);
    // a call context of 3 disables it while a splitter is open.
    Tamv6m2p4i30t0::CommandStatus evaluateStatus(Tamv6m2p4i30t0::StateContext& context) override;
    bool evaluate(Tamv6m2p4i30t0::StateContext& context) override { return evaluateStatus(context).accessibility == 3; }
    // Closes the open splitter, or opens one for the selection (a sequence
    // scan is rebuilt from its raw data first; without it the error 0xFD is
    // reported and NoTarget returned).
    int execute(Tamv6m2p4i30t0::StateContext& context) override;
    // The sequence shown in the splitter opened by the last run; null otherwise.
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> result() const;
    static Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> selectedSequence(const Tamv6m2p4i30t0::StateContext& context);

private:
    int open(Tamv6m2p4i30t0::StateContext& context);
    mutable std::mutex m_mutex;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> m_result;
};

// The commands that open the sequence editor and splitter views; the views
// are not available yet.
#pragma once

#include "TamLib/Command.h"
#include "VekBase/BaseNode.h"

namespace Commands {
class OpenSequenceEditor : public Tamv6m2p4i30t0::Command {
public:
    OpenSequenceEditor();
    int execute(Tamv6m2p4i30t0::StateContext& context) override;
};
} // namespace Commands

class OpenSequenceSplitterCommand : public Tamv6m2p4i30t0::Command {
public:
    OpenSequenceSplitterCommand();
    int execute(Tamv6m2p4i30t0::StateContext& context) override;
    // The command's result: the process-wide splitter result handle (empty).
    Vek_1_1::SmartPtr<Vek_1_1::BaseNode> result() const;
};

namespace KyrStartup {

// The result handle of the sequence-splitter command (stays empty).
Vek_1_1::SmartPtr<Vek_1_1::BaseNode> splitterResult();

} // namespace KyrStartup

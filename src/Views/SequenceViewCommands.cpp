#include "src/Views/SequenceViewCommands.h"

#include "src/Base/NotAvailable.h"
#include "src/Base/PluginServices.h"

using Vek_1_1::String;

namespace {
const Vek_1_1::SmartPtr<Vek_1_1::BaseNode> g_splitterResult;
} // namespace

Vek_1_1::SmartPtr<Vek_1_1::BaseNode> KyrStartup::splitterResult() { return g_splitterResult; }

Commands::OpenSequenceEditor::OpenSequenceEditor() : Command(String(L"Sequence:OpenEditor"), &PluginServices::resourceModule())
{
}

int Commands::OpenSequenceEditor::execute(Tamv6m2p4i30t0::StateContext&) { return reportNotAvailable(name()); }

OpenSequenceSplitterCommand::OpenSequenceSplitterCommand()
    : Command(String(L"Sequence:OpenSplitter"), &PluginServices::resourceModule())
{
}

int OpenSequenceSplitterCommand::execute(Tamv6m2p4i30t0::StateContext&) { return reportNotAvailable(name()); }

Vek_1_1::SmartPtr<Vek_1_1::BaseNode> OpenSequenceSplitterCommand::result() const { return KyrStartup::splitterResult(); }

#include "src/Views/SequenceViewCommands.h"

#include "src/Base/NotAvailable.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/Plugin/StartupTables.h"

using Vek_1_1::String;

Commands::OpenSequenceEditor::OpenSequenceEditor() : Command(String(L"Sequence:OpenEditor"), &KyrPlugin::resourceModule())
{
}

int Commands::OpenSequenceEditor::execute(Tamv6m2p4i30t0::StateContext&) { return reportNotAvailable(name()); }

OpenSequenceSplitterCommand::OpenSequenceSplitterCommand()
    : Command(String(L"Sequence:OpenSplitter"), &KyrPlugin::resourceModule())
{
}

int OpenSequenceSplitterCommand::execute(Tamv6m2p4i30t0::StateContext&) { return reportNotAvailable(name()); }

Vek_1_1::SmartPtr<Vek_1_1::BaseNode> OpenSequenceSplitterCommand::result() const { return KyrStartup::splitterResult(); }

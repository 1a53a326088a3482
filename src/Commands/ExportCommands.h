// Export and project commands. "KyrCmd:ExportCloud" selects the project's
// default scans folder (the user's selection is replaced) and runs the host's
// exporter "PtSetFolder:ExportScanPointClouds" on it, which asks for the file;
// its result is the command's. "KyrCmd:LoadScan" is the check item of a
// sequence: ticked while every scan of it has its points loaded; running it
// loads them in the background, or unloads all scans when all are loaded.
// "KyrCmd:CloseProject" closes the project and shows the host's project
// selector; with no project open it asks the host to open one.
// "KyrCmd:SaveProject" queues the project
// commit on worker thread 4, behind the work already there; a stop that is
// pending stays requested. Export commands of the sequence menu: "KyrCmd:ExportXML" writes each
// selected sequence (a selected point cloud turned back into its sequence),
// at once, as an XML model file into the folder "XML" of the
// project's scan-data directory, named after the sequence: the name made
// valid (no path separators, drive letters or dots that climb), and an
// existing file is never overwritten ("<name>_2.xml", "<name>_3.xml" ...);
// then the start view comes back (Stop("Main") on worker thread 4).
// The export commands and "KyrCmd:CloseProject" are disabled while a
// recording or processing runs or scan placement is active.
#pragma once

#include "src/Commands/KyrCmd.h"
#include "src/Commands/SelectedSequenceCommands.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/TamClass.h"

#include <filesystem>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Sequence;
}

// Where a sequence's XML file goes in `folder`: a free file name built from
// `displayName`; empty when the name leaves nothing usable.
std::filesystem::path xmlExportPath(const std::filesystem::path& folder, const Vek_1_1::String& displayName);

class KyrCmdExportCloud : public KyrCmdOnUIThread {
public:
    KyrCmdExportCloud() : KyrCmdOnUIThread(L"KyrCmd:ExportCloud") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    // Failed without a root, selection list or scans folder (the exporter does
    // not run then) and when the host has no exporter.
    int run(Tam::StateContext& context) override;
};

class KyrCmdExportXML : public KyrCmdSelectedSequences {
public:
    KyrCmdExportXML();
    // Enabled as "KyrCmd:ExportCloud" is, whatever is selected.
    CommandState state(Tam::StateContext& context) override;
    // The files the last run wrote.
    const std::vector<std::filesystem::path>& written() const { return m_written; }

protected:
    // Failed when a selected sequence could not be written (the others are).
    int run(Tam::StateContext& context) override;

private:
    void write(Tamv6m2p4i30t0::Sequence& sequence);

    std::vector<std::filesystem::path> m_written;
    int m_result = 0;
};

class KyrCmdLoadScan : public KyrCmd {
public:
    KyrCmdLoadScan() : KyrCmd(L"KyrCmd:LoadScan") {}
    // The host's answer 1 when the target is no sequence; disabled for a
    // sequence without scans; else enabled, pressed when all are loaded.
    CommandState state(Tam::StateContext& context) override;
    // On the calling thread. Done (also when it does not apply); Failed when
    // the loads cannot be queued or the host cannot unload.
    int execute(Tam::StateContext& context) override;
};

class KyrCmdCloseProject : public KyrCmdOnUIThread {
public:
    KyrCmdCloseProject() : KyrCmdOnUIThread(L"KyrCmd:CloseProject") {}
    CommandState state(Tam::StateContext& context) override;
    // True while the host closes the project.
    bool closing() const { return m_closing; }

protected:
    // Done also when a run is already closing (that run does the work) and
    // when there is no project (the host is asked to open one); Failed when
    // the host keeps the project open.
    int run(Tam::StateContext& context) override;

private:
    bool m_closing = false;
};

class KyrCmdSaveProject : public KyrCmdOnUIThread {
public:
    KyrCmdSaveProject() : KyrCmdOnUIThread(L"KyrCmd:SaveProject") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

// Export and project commands. "KyrCmd:SaveProject" queues the project
// commit on worker thread 4, behind the work already there; a stop that is
// pending stays requested. Export commands of the sequence menu: "KyrCmd:ExportXML" writes each
// selected sequence as an XML model file into the folder "XML" of the
// project's scan-data directory, named after the sequence: the name made
// valid (no path separators, drive letters or dots that climb), and an
// existing file is never overwritten ("<name>_2.xml", "<name>_3.xml" ...).
#pragma once

#include "src/Commands/KyrCmd.h"

#include "VekBase/SmartPtr.h"

#include <filesystem>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Sequence;
}

// The sequences the context's target stands for: the target itself when it
// is a sequence, else every sequence below it; none without a target.
std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>> selectedSequences(const Tam::StateContext& context);

// Where a sequence's XML file goes in `folder`: a free file name built from
// `displayName`; empty when the name leaves nothing usable.
std::filesystem::path xmlExportPath(const std::filesystem::path& folder, const Vek_1_1::String& displayName);

class KyrCmdExportXML : public KyrCmdOnUIThread {
public:
    KyrCmdExportXML() : KyrCmdOnUIThread(L"KyrCmd:ExportXML") {}
    CommandState state(Tam::StateContext& context) override;
    // The files the last run wrote.
    const std::vector<std::filesystem::path>& written() const { return m_written; }

protected:
    int run(Tam::StateContext& context) override;

private:
    std::vector<std::filesystem::path> m_written;
};

class KyrCmdSaveProject : public KyrCmdOnUIThread {
public:
    KyrCmdSaveProject() : KyrCmdOnUIThread(L"KyrCmd:SaveProject") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

// "KyrCmd:CreateVirtualScans": virtual scans along the scan path of the
// selected sequence or sequence scan. The user chooses in the dialog
// (DlgVirtualScansCreation) how many, their base name, size, point source
// and interpolation; the scans are placed at equidistant positions on the
// "ScanPath" line and made by the host library's virtual-scan builder from
// the points of the selected object (its frames' scans, or the sequence
// scan's cloud) or of every scan of the project, into the root's
// "VirtualScans" folder, named "<base>.<n>" with the lowest numbers no scan
// has yet.
//
// Enabled when the host allows it and a Sequence or SequenceScan is selected.
// Runs on the user-interface thread (a caller elsewhere waits). Ends silently
// on another selection, blocked dialogs, Cancel or a source without scan
// path; the first failing scan is reported with its code (KyrException) and
// ends the run; after the last one the host's information box says where the
// scans are.
#pragma once

#include "src/Commands/KyrCmd.h"

class KyrCmdCreateVirtualScans : public KyrCmdOnUIThread {
public:
    KyrCmdCreateVirtualScans() : KyrCmdOnUIThread(L"KyrCmd:CreateVirtualScans") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

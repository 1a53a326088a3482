// The quality-check commands of the developer menu:
//
//   "KyrCmd:FinalQualityCheck"  for each selected sequence (a selected point
//                               cloud is turned back into its sequence) queues
//                               on worker thread 4 a 3-D display, the ring
//                               markers, the point cloud, a 3-D display and the
//                               quality-check analysis, then one Stop("Main"),
//                               after posting "Final Quality Analysis of <n>
//                               Scan(s)". No processing state is cleared: markers
//                               already found are kept. Enabled as
//                               "KyrCmd:DetectRingMarker".
//   "KyrCmd:FQCReport"          asks for the quality-check data folder ("Select
//                               FQC Folder", starting in the calibration data
//                               root) and queues the report of that folder on
//                               worker thread 4; a cancelled question queues
//                               nothing. Enabled with no recording and no
//                               post-processing running.
//
// The analysis and the report are the production quality check's
// (QualityCheckRuns); without them both answer "<name> is not available yet".
// Threads: the user-interface thread (both hand off to it).
#pragma once

#include "src/Commands/SelectedSequenceCommands.h"

class KyrCommand_FinalQualityCheck : public KyrCmdSelectedSequences {
public:
    static constexpr std::uint32_t kLabel = 53191;
    KyrCommand_FinalQualityCheck();

protected:
    int run(Tam::StateContext& context) override;
};

class KyrCommand_FQCReport : public KyrCmdOnUIThread {
public:
    static constexpr const wchar_t* kTitle = L"Select FQC Folder";
    static constexpr const wchar_t* kStartFolder = L"C:/CalibrationDataOV";

    KyrCommand_FQCReport() : KyrCmdOnUIThread(L"KyrCmd:FQCReport") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

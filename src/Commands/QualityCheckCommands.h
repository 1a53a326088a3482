// The quality-check commands as far as they are built: "KyrCmd:FinalQualityCheck"
// queues the final quality check (QualityCheckRuns) for each selected sequence
// on worker thread 4, expecting the sequence processed already (markers and
// point cloud in place); "KyrCmd:FQCReport" queues the report table of the
// calibration data root there. Not built yet: queueing the display, ring-marker
// and point-cloud steps before the check, and the folder question of the
// report table. Without an installed QualityCheckRuns both answer
// "<name> is not available yet".
#pragma once

#include "src/Commands/KyrCmd.h"

class KyrCommand_FinalQualityCheck : public KyrCmd {
public:
    KyrCommand_FinalQualityCheck() : KyrCmd(L"KyrCmd:FinalQualityCheck") {}
    int execute(Tam::StateContext& context) override;
};

class KyrCommand_FQCReport : public KyrCmd {
public:
    KyrCommand_FQCReport() : KyrCmd(L"KyrCmd:FQCReport") {}
    int execute(Tam::StateContext& context) override;
};

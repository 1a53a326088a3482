// The quality-check commands' tasks (src/Commands/QualityCheckRuns.h), done
// by the production quality check (RunFQCAnalysis, FQCReport).
#pragma once

#include "src/Commands/QualityCheckRuns.h"

const QualityCheckRuns& productionQualityCheck();

// The scope object every processing step opens with its name and sequence:
// when the step ends it writes one log line (level 1000) of the sequence's
// counts, the step's time and the memory left:
//   "Seq %20s cmd %20s frames %5d scans %5d targets %6d feas2D %7d feas3d %7d
//    pts %7d time %6.2f s memory %4.2f of %.f GB"
// ("--" as the sequence name without a sequence; memory 0 of 0 without the
// host's application interface).
#pragma once

#include "src/Processing/KyrCmdTools.h"

#include "VekBase/String.h"

class TimeEstimator {
public:
    TimeEstimator(Vek_1_1::String step, KyrCmdTools::SequencePtr sequence);
    ~TimeEstimator();
    TimeEstimator(const TimeEstimator&) = delete;
    TimeEstimator& operator=(const TimeEstimator&) = delete;

private:
    Vek_1_1::String m_step;
    KyrCmdTools::SequencePtr m_sequence;
    KyrCmdTools::Statistics m_statistics;
    KyrCmdTools::Timer m_timer;
};

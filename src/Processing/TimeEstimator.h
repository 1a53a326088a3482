// The scope of one processing step: when it ends it writes one log line
// (level 1000) with the step's sequence and its size, the seconds the step
// took and the memory left (gigabytes of 2^30 bytes).
#pragma once

#include "src/DataStructures/Sequence.h"

#include "VekBase/String.h"

#include <chrono>

namespace Tamv6m2p4i30t0 {

class TimeEstimator {
public:
    // `sequence` may be null (the line then names "--" and zero counts).
    TimeEstimator(Vek_1_1::String step, Vek_1_1::SmartPtr<Sequence> sequence);
    ~TimeEstimator();
    TimeEstimator(const TimeEstimator&) = delete;
    TimeEstimator& operator=(const TimeEstimator&) = delete;

    // The sequence the line will name (a step that finds its sequence late sets it).
    void setSequence(Vek_1_1::SmartPtr<Sequence> sequence) { m_sequence = std::move(sequence); }

private:
    Vek_1_1::String m_step;
    Vek_1_1::SmartPtr<Sequence> m_sequence;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace Tamv6m2p4i30t0

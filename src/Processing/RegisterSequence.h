// The registration step of a recorded sequence (bit 0x40000, log name
// "Register"), under the common step protocol: loop-closing passes of one
// coarse registration while the pass number is below "bundleLoopMaxTries"
// (int, default 1, read before every pass) and the last pass found overlaps.
// Each pass logs "step <pass> overlaps <n> iterations <n> initial error <e>
// final error <e>" (level 1000); the history entry "Optimize scans" reports
// the last pass. The sequence's accuracy becomes the registration's final
// unweighted error (pixels) when a pass adjusted anything.
#pragma once

#include "src/Processing/ProcessingSteps.h"

namespace Tamv6m2p4i30t0 {

class RegisterSequence : public ProcessingStep {
public:
    using ProcessingStep::ProcessingStep;

    // Passes run by the last call.
    int passes() const { return m_passes; }

protected:
    const wchar_t* logName() const override { return L"Register"; }
    std::uint32_t stateBit() const override { return Sequence::Registered; }
    void work(const Vek_1_1::SmartPtr<Sequence>& sequence) override;
    void addHistory(Sequence& sequence) const override;

private:
    int m_passes = 0;
    int m_overlaps = 0;
    unsigned m_iterations = 0;
    double m_initialError = 0.0;
    double m_finalError = 0.0;
};

} // namespace Tamv6m2p4i30t0

// Processing steps of a recorded sequence, queued on worker thread 4 and
// run once each. Each writes its timing line under its log name. The
// protocol steps share one rule: nothing happens for a
// null sequence, a sequence whose processing state already holds the step's
// bit, or while a stop is requested (shared progress status non-zero);
// otherwise the work runs, a history entry is added, and the bit is set only
// when no stop was requested meanwhile, so an interrupted step runs again.
#pragma once

#include "src/DataStructures/Sequence.h"
#include "TamLib/GenericFunctor.h"

#include <cstdint>

namespace Tamv6m2p4i30t0 {

class ProcessingStep : public GenericFunctor {
public:
    explicit ProcessingStep(Vek_1_1::SmartPtr<Sequence> sequence) : m_sequence(std::move(sequence)) {}
    void call() final;

protected:
    virtual const wchar_t* logName() const = 0;
    virtual std::uint32_t stateBit() const = 0;
    virtual void work(const Vek_1_1::SmartPtr<Sequence>& sequence) = 0;
    virtual void addHistory(Sequence& sequence) const = 0;

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

// Stray-point removal (bit 0x100000): the sequence filter, only for a
// sequence with depth (flag 0x2). History "Stray point removal", the name.
class StrayPointsFilterSequence : public ProcessingStep {
public:
    using ProcessingStep::ProcessingStep;

protected:
    const wchar_t* logName() const override { return L"StrayPointsFilter"; }
    std::uint32_t stateBit() const override { return Sequence::StrayPointsRemoved; }
    void work(const Vek_1_1::SmartPtr<Sequence>& sequence) override;
    void addHistory(Sequence& sequence) const override;
};

// Colour smoothing (bit 0x80000), only for a sequence with depth: the
// option switch of the colour work with the sparse channel (flag 0x4), the
// distance-weighted smoothing without. History "Color smoothing", the name.
class ColorSmoothSequence : public ProcessingStep {
public:
    using ProcessingStep::ProcessingStep;

protected:
    const wchar_t* logName() const override { return L"ColorSmooth"; }
    std::uint32_t stateBit() const override { return Sequence::ColorSmoothed; }
    void work(const Vek_1_1::SmartPtr<Sequence>& sequence) override;
    void addHistory(Sequence& sequence) const override;
};

// Paints the sequence's sparse-scan frames in the frame test colours.
class FrameDetailsSequence : public GenericFunctor {
public:
    explicit FrameDetailsSequence(Vek_1_1::SmartPtr<Sequence> sequence) : m_sequence(std::move(sequence)) {}
    void call() override;

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

} // namespace Tamv6m2p4i30t0

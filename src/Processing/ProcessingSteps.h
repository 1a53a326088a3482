// Processing steps of a recorded sequence, queued on worker thread 4 and
// run once each. Each writes its timing line under its log name. The
// protocol steps share one rule: nothing happens for a
// null sequence, a sequence whose processing state already holds the step's
// bit, or while a stop is requested (shared progress status non-zero);
// otherwise, with the host's autosave blocked and the sequence shown, the
// work runs, a history entry is added, and the bit is set only when no stop
// was requested meanwhile, so an interrupted step runs again.
#pragma once

#include "src/DataStructures/Sequence.h"
#include "TamLib/GenericFunctor.h"
#include "VekBase/String.h"

#include <cstdint>
#include <vector>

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

// Ring-marker detection over the whole sequence (bit 0x400000), then the
// sequence's marker targets (flag 0x20) counted. History "Ring marker
// detection", "<name>: Found <n> marker" with an "s" from two markers on.
class DetectRingMarkerSequence : public ProcessingStep {
public:
    using ProcessingStep::ProcessingStep;

protected:
    const wchar_t* logName() const override { return L"DetectRingMarker"; }
    std::uint32_t stateBit() const override { return Sequence::RingMarkersDetected; }
    void work(const Vek_1_1::SmartPtr<Sequence>& sequence) override;
    void addHistory(Sequence& sequence) const override;

private:
    int m_markers = 0;
};

// Shows the sequence (the latest one with a tracking result when none is
// given) in the host's 3-D view, unless a stop is requested or "QuarnDisplay"
// or "QuarnDisplayUpdate" (both true) is off. Sets the targets-shown flag
// (0x100) from "ShowTargets" (false) for a sequence with depth, else sets
// it. The view request goes to the sequence when it sits in the model tree,
// else to the sequence scan of its name under the model root.
class Display3DSequence : public GenericFunctor {
public:
    explicit Display3DSequence(Vek_1_1::SmartPtr<Sequence> sequence = {}) : m_sequence(std::move(sequence)) {}
    void call() override;
    const Vek_1_1::SmartPtr<Sequence>& sequence() const { return m_sequence; }

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

// Runs the plug-in command "KyrCmd:<name>" (its own execution, waiting at
// most 10 s for the host); queued last with "Main" to return to the start view.
class Stop : public GenericFunctor {
public:
    explicit Stop(Vek_1_1::String name) : m_name(std::move(name)) {}
    void call() override;

private:
    Vek_1_1::String m_name;
};

// Runs, in the host's command order, the registered commands whose token
// starts with "Apps:" and ends with ":OnOrvandineSequenceComplete" and are
// enabled; a disabled one is skipped. Nothing runs without a model context.
class NotifyAboutNewSequence : public GenericFunctor {
public:
    void call() override;
};

// Paints the sequence's sparse-scan frames in the frame test colours.
class FrameDetailsSequence : public GenericFunctor {
public:
    explicit FrameDetailsSequence(Vek_1_1::SmartPtr<Sequence> sequence) : m_sequence(std::move(sequence)) {}
    void call() override;

private:
    Vek_1_1::SmartPtr<Sequence> m_sequence;
};

// Re-colours the sequence that owns the first of `objects` (its frames) with
// the point colouriser, with the host's autosave blocked. An empty list, or
// a first object outside any sequence, does nothing. No timing line, no
// history entry, no state bit.
class ColorizeAllByFrames : public GenericFunctor {
public:
    explicit ColorizeAllByFrames(std::vector<Vek_1_1::SmartPtr<Object>> objects) : m_objects(std::move(objects)) {}
    void call() override;

private:
    std::vector<Vek_1_1::SmartPtr<Object>> m_objects;
};

} // namespace Tamv6m2p4i30t0

// The units of work on worker thread 4 that drive the live loop: Recording
// records new sequences from the open capture device, ReplaySequence runs a
// sequence's recording file through the loop again.
//
// Recording starts each sequence at the last key-frame pose of the latest
// sequence (times the default start pose, -90 degrees about x; the default
// pose alone with loop initialisation mode 1). A sequence without a usable
// tracking result or without a key frame is deleted and ends the call. 0x980E
// starts the next sequence at once, 0x980F after the count-down of
// "ResetSensorOnBrokenWait" (seconds, default 60), which a stop request ends;
// the restarts of one call are bounded by "MaxRecordingRestarts" (default 100).
//
// ReplaySequence runs once per sequence (processing state 0x20000); 0x980E
// continues in a new sequence from the broken one's stop index, as long as
// that index moves on and within "MaxRecordingRestarts". A recording that
// cannot be loaded (0x9808: the file, or its device's calibration file) is
// reported to the model root's exceptions with the reason and its sequence
// leaves the model, so that nothing of it reaches the project.
#pragma once

#include "src/Devices/UIState.h"

#include "TamLib/GenericFunctor.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <cstdint>
#include <functional>

class MainVideoLoop;

namespace Tamv6m2p4i30t0 {
class Sequence;
}

class Recording : public Tamv6m2p4i30t0::GenericFunctor {
public:
    // One second of the count-down; by default the thread sleeps for it.
    using SecondWait = std::function<void()>;

    // `capture` is borrowed: the caller keeps it and its device for the call;
    // null: the loop opens a capture of `deviceType` itself.
    Recording(VgVideoCapture* capture, int deviceType, SecondWait wait = {})
        : m_capture(capture), m_deviceType(deviceType), m_wait(std::move(wait))
    {
    }
    // Records from the open capture of `ui`: each sequence runs under a use of
    // its device (UIState::DeviceUse), so that closing the scanner waits for
    // the sequence to end; a capture closed or closing by then gives 0x9809.
    Recording(Vek_1_1::SmartPtr<UIState> ui, int deviceType, SecondWait wait = {})
        : m_ui(std::move(ui)), m_deviceType(deviceType), m_wait(std::move(wait))
    {
    }
    void call() override;

private:
    bool countDownToRestart() const;
    int runSequence(MainVideoLoop& loop, const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence,
                    std::uint32_t mode) const;

    Vek_1_1::SmartPtr<UIState> m_ui;
    VgVideoCapture* m_capture = nullptr;
    int m_deviceType;
    SecondWait m_wait;
};

class ReplaySequence : public Tamv6m2p4i30t0::GenericFunctor {
public:
    explicit ReplaySequence(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> sequence) : m_sequence(std::move(sequence)) {}
    void call() override;
    // The sequence replayed last (a continuation replaces the one given).
    const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>& sequence() const { return m_sequence; }

private:
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> m_sequence;
};


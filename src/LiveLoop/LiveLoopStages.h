// The stages of a capture pass that other subsystems carry out: the live
// image and its quality display, the 3-D view that follows the scanner, the
// ring-marker search and the live stray-point filter. The loop calls them at
// their places in the pass; the subsystems that draw, follow, detect and
// filter implement them and the plug-in installs the implementation
// (ServiceSlot<LiveLoopStages>). Without one nothing is drawn, followed,
// detected or filtered.
#pragma once

#include "src/Base/ServiceSlot.h"

#include "TamLib/Object.h"
#include "VekBase/String.h"

#include <cstdint>

class MainVideoLoop;

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

class LiveLoopStages {
public:
    using Sequence = Tamv6m2p4i30t0::Sequence;
    using Frame = Tamv6m2p4i30t0::Frame;

    // The live image of the newest frame with the two rates (frames per
    // second of the loop and of the device) and a status text.
    virtual int drawFrame(MainVideoLoop& loop, Frame& frame, double fps, double gps,
                          const Vek_1_1::String& status) const = 0;
    // The image-quality display: run time (s), frames grabbed, frame speed, free disk space (bytes).
    virtual void drawImageQuality(MainVideoLoop& loop, Frame& frame, double runSeconds, unsigned long frames,
                                  double speed, std::uint64_t freeDiskSpace) const = 0;
    // Moves the sequence's 3-D view behind `frame` (null: no move) at `distance`.
    virtual void followCamera(Sequence& sequence, Frame* frame, double distance, bool force) const = 0;
    // Ring markers: prepare a run, detect in the loop's thread, or queue the detection.
    virtual void initMarkers(Sequence& sequence) const = 0;
    virtual void detectMarkers(Sequence& sequence, Tamv6m2p4i30t0::Object* reference, Frame& frame,
                               bool fastMode) const = 0;
    virtual void queueMarkers(Sequence& sequence, Tamv6m2p4i30t0::Object* reference, Frame& frame) const = 0;
    // The live stray-point filter over the newest `window` frames, and over the whole sequence at the end.
    virtual void queueStrayFilter(Sequence& sequence, Frame& frame, int window) const = 0;
    virtual void queueStrayFilter(Sequence& sequence, int window) const = 0;

    static const LiveLoopStages* installed() { return ServiceSlot<LiveLoopStages>::get(); }

protected:
    ~LiveLoopStages() = default;
};

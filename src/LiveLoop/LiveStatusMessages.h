// The one status message of each capture pass, posted to the progress
// control over the live view: in a replay the progress through the
// recording, or that tracking is lost; in a live run the frames, features,
// recording time, time left on the disk and speed, or a warning (tracking
// lost, too few features to find back, initialising, low disk space, too
// fast, too little contrast). Routine messages are paced: one every 10th pass
// (every pass with "ShowManufacturingOptions"); every warning resets the pace.
// Used on the capture loop's thread only.
#pragma once

#include "VekBase/String.h"

#include <cstdint>
#include <functional>

class Options;

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

class LiveStatusMessages {
public:
    // Free bytes on the recording's disk now; -1 when unknown.
    using FreeSpace = std::function<std::int64_t()>;
    // Where a message goes: its prefix and its text. The default posts it to
    // the progress channel.
    using Post = std::function<void(const wchar_t* prefix, const Vek_1_1::String& text)>;

    LiveStatusMessages(Options& options, FreeSpace freeSpace, Post post = {});

    struct Run {
        Tamv6m2p4i30t0::Sequence* sequence = nullptr;
        std::uint32_t state = 0;     // the loop's current state word
        std::uint32_t lostIndex = 0; // frame index at which tracking was lost
    };

    // `seconds` since the run started; `captureFrames` the capture's frame
    // count; `speed` in m/s; `freeBytesAtStart` -1 when unknown.
    void drawImageQuality(const Run& run, const Tamv6m2p4i30t0::Frame* frame, double seconds,
                          std::uint32_t captureFrames, double speed, std::int64_t freeBytesAtStart);

private:
    void replay(const Run& run, std::uint32_t i, std::uint32_t interval, std::uint32_t captureFrames);
    void live(const Run& run, const Tamv6m2p4i30t0::Frame* frame, std::uint32_t i, std::uint32_t interval,
              double seconds, double speed, std::int64_t freeBytesAtStart);

    // The string resource `id` formatted with the arguments; nothing is sent when it has no text.
    void send(const wchar_t* prefix, unsigned id, ...);

    Options& m_options;
    FreeSpace m_freeSpace;
    Post m_post;
    std::uint64_t m_counter = 0;
};

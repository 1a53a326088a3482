// The next frame of a replay, grabbed and taken from the device on a thread
// of its own while the loop processes the frame before it. The device is
// used by that thread alone from start() to finish(); the frame it becomes
// is made, added and filled by the loop as a grab in place would be.
#pragma once

#include "src/Devices/VgVideoCapture.h"

#include <cstdint>
#include <future>
#include <optional>

class GrabAhead {
public:
    struct Grab {
        bool grabbed = false;
        std::int32_t state = 1; // the device's grab state after the grab
        bool withDepth = false, withSparse = false;
        VgVideoCapture::Fetched fetched; // taken when grabbed with state 0
    };

    GrabAhead() = default;
    GrabAhead(const GrabAhead&) = delete;
    GrabAhead& operator=(const GrabAhead&) = delete;
    ~GrabAhead()
    {
        try {
            finish();
        } catch (...) {
            // A grab that failed so is one nobody takes.
        }
    }

    // Grabs the capture's next frame synchronously and fetches what
    // retrieve(frame, withDepth, withSparse, ...) would take of it.
    void start(VgVideoCapture& capture, bool withDepth, bool withSparse);
    // Waits for a started grab; its exception, if any, reaches the caller.
    void finish();
    // The finished grab, once; nothing when none was started.
    std::optional<Grab> take();

private:
    std::future<Grab> m_running;
    std::optional<Grab> m_done;
};

// Walks the frames of a recorded sequence one by one and keeps the colour
// images of a window of frames around the current one loaded from the
// recording, at most `capacity` frames at a time. Used by one thread.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/SequenceCapture.h"

#include "TamLib/Object.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class Sequence;

class FrameCache : public Object {
public:
    // The sequence must have a frame. Capacity and window are raised to at
    // least 1, the capacity to at least the window.
    FrameCache(Vek_1_1::SmartPtr<Sequence> sequence, int capacity, int window);
    ~FrameCache() override;

    // Loads the frame after the newest loaded one, evicting the oldest when full.
    void loadNextFrame();
    // Moves to the next frame; false at the last one.
    bool advance();
    Vek_1_1::SmartPtr<Frame> currentFrame() const { return frame(m_current); }
    // Null outside the frame list.
    Vek_1_1::SmartPtr<Frame> frame(int position) const;
    // The frames within window / 2 of the current one, the current one left out.
    std::vector<Vek_1_1::SmartPtr<Frame>> neighbours() const;
    bool isValid() const { return m_capacity >= 0 && m_capture && m_capture->isOpened(); }

    int capacity() const { return m_capacity; }
    int window() const { return m_window; }
    int loaded() const { return m_loaded; }
    int current() const { return m_current; }
    int firstLoaded() const { return m_firstLoaded; }
    int lastLoaded() const { return m_lastLoaded; }

private:
    void evictOldest();
    void loadColour(Frame& frame);

    std::vector<Vek_1_1::SmartPtr<Frame>> m_frames;
    int m_capacity;
    int m_window;
    int m_loaded = 0;
    int m_current = 0;
    int m_firstLoaded = 0;
    int m_lastLoaded = -1;
    SequenceCapture* m_capture = nullptr;
};

} // namespace Tamv6m2p4i30t0

// Recording from an open capture and replaying a recording through the
// capture manager, as the capture demonstration runs them.
#pragma once

#include "src/Devices/VgVideoCapture.h"

#include <opencv2/core.hpp>

#include <functional>
#include <string>

namespace VgCaptureDemo {

struct Recording {
    int consumed = 0; // frames the consumer took
    int recorded = 0; // frames in the file
};

// Takes `frames` frames from the open scanner capture at `fps` while the
// device records every frame it produces into `path`; the recording ends
// with the call. Each frame's dots are triangulated as it is taken, as the
// live loop does: the automatic infrared exposure learns from them. False
// (and `error` set) when a step fails.
bool record(VgVideoCapture& capture, const std::string& path, int frames, double fps, Recording& out,
            std::string& error);

struct ReplayedFrame {
    unsigned int index = 0;
    std::uint64_t timestamp = 0; // milliseconds
    cv::Mat colour;
    std::size_t pyramidLevels = 0; // images in the colour pyramid (level 0 included)
    cv::Mat sparse; // N x 9 float
    double irExposureMs = 0.0; // the infrared cameras' exposure of the frame; 0 when unknown
    double milliseconds = 0.0;
};

struct Replay {
    bool opened = false; // the recording could be opened
    int replayed = 0;    // frames handed on
    int unretrieved = 0; // frames of the file whose images could not be retrieved
};

// Replays the recording synchronously, frame by frame, with colour, pyramid
// and sparse points, handing each retrieved frame to `onFrame`.
Replay replay(const std::string& path, VgCaptureDevice::AttrContainerPtr options,
              const std::function<void(const ReplayedFrame&)>& onFrame);

} // namespace VgCaptureDemo

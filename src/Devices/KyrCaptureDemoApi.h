// The plug-in's capture demonstration as the host program calls it: record a
// sequence from the connected scanner into a recording file, replay it
// through the capture manager and hand each replayed frame's sparse 3-D
// points to the caller. Plain C types only: the host finds the function by
// name in the loaded library.
#pragma once

extern "C" {

// One replayed frame: `count` points of `columns` floats each (u, v, X, Y, Z,
// 0, 0, 0, bright flag as int bits), the frame index and the time the replay
// took for it.
typedef void (*KyrCaptureDemoFrame)(void* context, unsigned int index, const float* points, int count, int columns,
                                    double milliseconds);

struct KyrCaptureDemoRequest {
    const char* recordingPath; // the recording file to write and replay
    int frames;                // frames the consumer takes while recording
    double framesPerSecond;    // the consumer's rate while recording
    double waitForDeviceSeconds; // how long to wait for the scanner to be opened after it was attached
    KyrCaptureDemoFrame onFrame;
    void* context;
};

struct KyrCaptureDemoResult {
    int consumedFrames;  // frames the consumer took while recording
    int recordedFrames;  // frames in the recording file
    int replayedFrames;
    int unretrievedFrames; // frames of the recording whose images could not be retrieved
    double dotsPerFrame; // mean sparse points of a replayed frame
    double msPerFrame;   // mean replay time of a frame
    double minIrExposureMs, maxIrExposureMs; // the infrared exposures of the replayed frames (0 without frames)
    char error[256];     // empty on success
};

// 0 on success; otherwise the result's error names what failed.
typedef int (*KyrCaptureDemoFunction)(const struct KyrCaptureDemoRequest* request,
                                      struct KyrCaptureDemoResult* result);
int KyrCaptureDemo(const struct KyrCaptureDemoRequest* request, struct KyrCaptureDemoResult* result);
}

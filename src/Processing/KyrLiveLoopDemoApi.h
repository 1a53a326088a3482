// The live loop's demonstration as the host program calls it: a live
// recording on the connected scanner through the recording functor, then
// two replays of that recording through the replay functor. Plain C types
// only: the host finds the function by name in the loaded library.
#pragma once

extern "C" {

struct KyrLiveLoopDemoRequest {
    int liveFrames;              // frames the live run takes before it is stopped
    double waitForDeviceSeconds; // how long to wait for the scanner to be opened
    const char* livePictures;    // null or empty: none; else an existing folder for every live picture as a PNG file
};

struct KyrLiveLoopDemoResult {
    int tracked;            // 1 when a per-frame program tracked the live run's frames, 0 when they were only recorded
    int liveTaken;          // frames the live run took
    int liveSkipped;        // frames the scanner grabbed between them that the run did not take
    double liveSeconds;
    int recordedFrames;     // frames in the recording
    int replayedFrames[2];  // frames of the two replays
    int replaysEqual;       // 1 when both replays gave the same frames (indices, timestamps, poses)
    double replayFramesPerSecond; // sustained by the second replay
    int picturesSaved;      // live pictures written to livePictures
    int ringMarkers;        // ring-marker targets the live run's marker search left in its sequence
    int lineFeatures;       // line features the live run's line tracking left in its sequence
    int viewMoves;          // moves of the sequence's 3-D view seen while the live run went on
    int overlayPictures;    // live pictures the models overlay ("RenderModelsIntoVideo") drew scans into; -1: it was off
    long long overlayPixels; // pixels it drew in all
    char viewPicture[512];  // with livePictures: the 3-D view's picture after the live run ("" when none)
    char recordingPath[512];
    char error[256];        // empty on success
};

typedef int (*KyrLiveLoopDemoFunction)(const struct KyrLiveLoopDemoRequest* request,
                                       struct KyrLiveLoopDemoResult* result);
int KyrLiveLoopDemo(const struct KyrLiveLoopDemoRequest* request, struct KyrLiveLoopDemoResult* result);
}

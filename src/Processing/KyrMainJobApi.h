// What the host program asks the plug-in while it drives a recording and its
// processing through commands: whether the plug-in's processing thread (and
// its device thread) has finished what the commands (and the scanner's
// connection) queued, and the frames of the project's
// sequences and their ring markers as the plug-in estimated them. Plain C types only: the host finds
// the functions by name in the loaded library.
#pragma once

extern "C" {

// One frame of a sequence. The pose maps frame coordinates into the model
// root's (those of the exported point cloud): a frame point p lies at
// centre + axes * p (axes row by row, metres). Without a valid pose (flags bit 0 clear) centre and axes are the
// frame's stored values, whatever they are.
struct KyrJobFrame {
    int sequence;            // 0, 1, ... in the project's order
    unsigned int index;      // the frame's index in its recording
    double timestampSeconds; // on the scanner's clock
    unsigned int flags;      // the frame's flag bits (0x1 pose valid, 0x20 key frame)
    double centre[3];
    double axes[9];
    double irExposureMs;     // 0 when the frame has no infrared exposure stored
};

typedef void (*KyrJobFrameVisitor)(void* context, const struct KyrJobFrame* frame);

// 1 once worker thread 4 has nothing queued or running (waiting up to
// `waitSeconds`), 0 while it still works, -1 without a running plug-in.
typedef int (*KyrJobWorkerIdleFunction)(double waitSeconds);
int KyrJobWorkerIdle(double waitSeconds);

// The same of the device's worker thread 6 (the hot-plug probes, opening and
// closing the scanner).
int KyrJobDeviceWorkerIdle(double waitSeconds);

// Visits every frame of every sequence of the current project, in order;
// returns the number of sequences (0 for none).
typedef int (*KyrJobFramesFunction)(KyrJobFrameVisitor visitor, void* context);
int KyrJobFrames(KyrJobFrameVisitor visitor, void* context);

// One ring marker of a sequence: its number and its centre in the model
// root's coordinates (metres).
struct KyrJobMarker {
    int sequence;
    int number;
    double position[3];
};

typedef void (*KyrJobMarkerVisitor)(void* context, const struct KyrJobMarker* marker);

// Visits the ring markers of every sequence of the current project; returns
// the number of markers visited.
typedef int (*KyrJobMarkersFunction)(KyrJobMarkerVisitor visitor, void* context);
int KyrJobMarkers(KyrJobMarkerVisitor visitor, void* context);
}

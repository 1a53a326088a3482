// Colour work on the scans of a sequence after its points were coloured:
// the global re-colouring, the exposure compensation with sliding-window
// colour averaging over the recorded colour images, the 3-D smoothing of
// point colours over all frames together (unweighted with oversaturated
// neighbours left out, or distance-weighted), and the frame test colours.
//
// Positions of all frames are compared in sequence coordinates
// (FrameScanRows.h). Colours are read under each frame's read lock and
// written back frame by frame under its write lock, each frame receiving
// the rows it contributed; a frame that changed in between keeps its
// colours. Every operation posts its progress with the prefix "pie:" and
// ends early, without changing a colour, when a stop is requested before
// the write-back. Nothing throws.
//
// The sliding-window averaging works frame by frame instead: each frame's
// points are read and written under one write lock held for that frame, and
// its progress posts do not stop it.
#pragma once

#include "src/DataStructures/Sequence.h"

#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

class FrameCache;

class ColorSmoothing {
public:
    // What a smoothing run did.
    struct Result {
        int points = 0;    // rows collected
        int written = 0;   // points whose colour was written back
        bool stopped = false;
        bool refused = false;  // a radius that cannot smooth
    };

    // The colour-smoothing switch of a sequence with the sparse channel, in
    // this order: doGlobalColorAveraging when "GlobalColorAveraging" (true);
    // doExposureCompensationAndColorAveraging when "CompensateExposureTime"
    // (false) or, without it, "ColorAveragingSlidingWindowSize" (0) is above
    // 0; then doSmooth3d when "Smooth3dAfterExposureComp" (false).
    void smoothSequence(Vek_1_1::SmartPtr<Sequence> sequence) const;

    // Re-colours the points of every frame with the point colouriser.
    void doGlobalColorAveraging(Vek_1_1::SmartPtr<Sequence> sequence) const;
    // The same re-colouring, asked for by a list of the sequence's frames:
    // the colouriser still chooses its own colour frames and colours every
    // frame; the list gives only the count of the log line.
    void doColorizeAllByFrames(Vek_1_1::SmartPtr<Sequence> sequence,
                               const std::vector<Vek_1_1::SmartPtr<Object>>& frames) const;

    // Gives every point of every frame the mean (per channel, cut towards
    // zero) of the pixels it projects onto in the colour images of its frame
    // and of the frames within "ColorAveragingSlidingWindowSize" / 2 positions
    // of it, read through a frame cache of "ColorAveragingCacheSize" (20)
    // frames. With "CompensateExposureTime" every pixel is first brought to
    // the shortest exposure time of the sequence (compensateExposure). Pixels
    // of row 0 and column 0, and cameras a point lies behind, give no sample;
    // a point without samples keeps its colour. Ends with doSmooth3d when
    // "Smooth3dAfterExposureComp". Sequences without flag 0x2 (not recorded
    // with the hand-held scanner), without frames or whose recording cannot
    // be read are left unchanged with an error line.
    void doExposureCompensationAndColorAveraging(Vek_1_1::SmartPtr<Sequence> sequence) const;

    // Colour exposure times of a sequence's frames (ms).
    struct ExposureStats {
        double min = 1000.0;
        double max = 0.00001;
        double mean = 0.0;
    };
    // Reads every frame's colour exposure time (and the value reported with
    // it) from the recording into the frame: 0, or -1 at the first frame that
    // cannot be grabbed (the frames before it keep their new times).
    static int loadExposureTimes(Sequence& sequence);
    // The largest time, the smallest of at least 0.001 ms and the mean over
    // all frames (0 without frames).
    static ExposureStats calculateMinMaxExposureTimeMs(const Sequence& sequence);

    // Mean colour of the points within "SmoothRadius" (default 0.0015 m) of
    // each point of the frames with flag 0x400, leaving out neighbours with a
    // channel above 250; at most the 100 nearest count. A negative radius
    // smooths with its size and colours points with fewer than 5 neighbours
    // (1, 0, 0). A radius of 0 is refused. Fewer than 10 points: nothing.
    Result doSmooth3d(Vek_1_1::SmartPtr<Sequence> sequence) const;
    Result doSmooth3d(Vek_1_1::SmartPtr<Sequence> sequence, double smoothRadius) const;

    // Distance-weighted mean, weight (1 - distance / r)^2, over at most the
    // 1000 nearest points within r = "SmoothRadius" (default 0.002 m) of each
    // point of the scan-carrying frames. A radius of 0 or below is refused.
    Result doSmoothColor(Vek_1_1::SmartPtr<Sequence> sequence) const;
    Result doSmoothColor(Vek_1_1::SmartPtr<Sequence> sequence, double smoothRadius) const;

    // Paints the k-th of the m frames with flag 0x400 in (red, green, blue)
    // = (c, 0, 255 - c), c = trunc(k / m * 255). The point sets are not
    // marked modified.
    void doTestFrames(Vek_1_1::SmartPtr<Sequence> sequence) const;

    // "ExposureCompensationGamma" (1.0) and "ExposureCompensationOversatToWhite" (false).
    struct ExposureSettings {
        double gamma = 1.0;
        bool oversatToWhite = false;
        static ExposureSettings fromOptions();
    };

    // Brings a colour (3 bytes, any channel order) taken at `exposure` ms to
    // the brightness of `minExposure` ms: (c / 255 * min / exposure)^(1 / gamma),
    // clamped to [0, 1], times 255 rounded half away from zero; a channel
    // reaching 250 makes the colour white. With oversatToWhite an input
    // channel above 250 makes it white first. Exposures of 0.008 ms or less
    // leave the colour as it is.
    static void compensateExposure(std::uint8_t* color, double exposure, double minExposure,
                                   const ExposureSettings& settings);

private:
    // Averages the cache's current frame; the number of points that got samples.
    static int smoothPtColorsOfFrameExposure(FrameCache& cache, const Sequence& sequence, const ExposureStats& stats,
                                             bool compensate, const ExposureSettings& settings);
};

} // namespace Tamv6m2p4i30t0

// Colour work on the scans of a sequence after its points were coloured:
// the 3-D smoothing of point colours over all frames together (unweighted
// with oversaturated neighbours left out, or distance-weighted), the frame
// test colours, and the exposure compensation of one colour.
//
// Positions of all frames are compared in sequence coordinates
// (FrameScanRows.h). Colours are read under each frame's read lock and
// written back frame by frame under its write lock, each frame receiving
// the rows it contributed; a frame that changed in between keeps its
// colours. Every operation posts its progress with the prefix "pie:" and
// ends early, without changing a colour, when a stop is requested before
// the write-back. Nothing throws.
#pragma once

#include "src/DataStructures/Sequence.h"

#include <cstdint>

namespace Tamv6m2p4i30t0 {

class ColorSmoothing {
public:
    // What a smoothing run did.
    struct Result {
        int points = 0;    // rows collected
        int written = 0;   // points whose colour was written back
        bool stopped = false;
        bool refused = false;  // a radius that cannot smooth
    };

    // The colour-smoothing switch of a sequence with the sparse channel: the
    // global re-colouring ("GlobalColorAveraging", true) and the exposure
    // compensation with sliding-window averaging ("CompensateExposureTime",
    // false, or "ColorAveragingSlidingWindowSize" above 0) are not built and
    // reported so; then doSmooth3d when "Smooth3dAfterExposureComp" (false).
    void smoothSequence(Vek_1_1::SmartPtr<Sequence> sequence) const;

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
};

} // namespace Tamv6m2p4i30t0

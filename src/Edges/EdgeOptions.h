// The settings of the line features, read from the plug-in's options at every
// call: the first read of a key creates it with the default named here, so it
// is saved with the other options from then on. Without a plug-in (tools,
// most unit tests) every read answers its default.
#pragma once

namespace Kyr::Edges {

class EdgeOptions {
public:
    // Typed reads of a named option with the caller's default.
    static bool readBool(const wchar_t* key, bool defaultValue);
    static int readInt(const wchar_t* key, int defaultValue);
    static double readDouble(const wchar_t* key, double defaultValue);

    // "edgesKLTWinsize", 21: side of the square optical-flow window in pixels,
    // also the border of the frame's tracking pyramid. A value below 9 (the
    // reach of the sub-pixel edge search beyond a pyramid level) is refused
    // with a log line and the default is used.
    static int kltWinSide();
    static constexpr int kMinKltWinSide = 9;
    // Highest level of the tracking pyramid; no option.
    static int kltMaxPyramidLevel() { return 3; }
    // "edgesVerifMagn", 50.0: gradient magnitude threshold of the image verification.
    static double verifMinMagnitudeSobel();
    // "edgesVerifAngle", 10.0: largest angle in degrees between gradient and line normal.
    static double verifMaxAngleDevDeg();
    // "edgesParallelization", true: run the gradient-maximising flow in parallel.
    static bool parallelization();
    // "edgesLineWidthCV", 1: line thickness in the diagnostic images.
    static int lineWidthCV();
    // "edgesShowTargetNumbers", false: label each drawn segment with its number.
    static bool showTargetNumbers();
    // "edgesDoGWeight", 0.0: weight of the difference-of-Gaussian pre-filter of
    // the tracking image (0 none, > 0 two-sigma filter, < 0 unsharp mask).
    static double dogWeight();
};

} // namespace Kyr::Edges

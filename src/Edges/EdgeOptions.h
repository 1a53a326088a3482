// The settings of the line features, read from the plug-in's options at every
// call: the first read of a key creates it with the catalog's default, so it
// is saved with the other options from then on. Without a plug-in (tools,
// most unit tests) every read answers its default.
#pragma once

#include "src/Base/OptionCatalog.h"

#include <atomic>

namespace Kyr::Edges {

class EdgeOptions {
public:
    // Typed reads of a named option with the caller's default.
    static bool readBool(const OptionKey<bool>& key);
    static int readInt(const OptionKey<int>& key);
    static double readDouble(const OptionKey<double>& key);

    // Process-wide switches (not options). Line tracking in the current
    // recording or replay run: set by the live loop's set-up before a run,
    // read by the tracking program and the local adjustment's line update.
    static std::atomic<bool> s_enableTracking;
    static bool enableTracking() { return s_enableTracking.load(); }
    static void enableTracking(bool on) { s_enableTracking.store(on); }
    // Per-frame timing of the line tracker; nothing sets it.
    static std::atomic<bool> s_enableTiming;
    static bool enableTiming() { return s_enableTiming.load(); }
    static void enableTiming(bool on) { s_enableTiming.store(on); }

    enum SubpixMethod : int { SubpixParabola = 1, SubpixGradient = 2, SubpixCentroid = 3 };
    enum LinearMethod : int { LinearPlanes = 1 };

    // "edgesTrack" (false) or, when it is clear, "edgesTrackFile" (false).
    static bool enableTrackingFromFile();
    // "edgesTrack" (false) or, when it is clear, "edgesTrackLive" (false).
    static bool enableTrackingLive();
    static double kltMinEigThreshold();            // "edgesKLTMinEig", 0.0001
    static SubpixMethod subpixMethod();            // "edgesSubpix", 2
    static bool usePointPrediction();              // "edgesPrediction", true
    static int trackMinNumLines();                 // "edgesMinLines", 70
    static int trackMaxNumLines();                 // "edgesMaxLines", 100
    static int trackMinLineDetInterval();          // "edgesDetectionInterval", 10
    static LinearMethod reconstrLinMethod();       // "edgesLinMethod", 1
    static double reconstrMinPlaneAngleDeg();      // "edgesMinPlaneAngle", 2.0
    static int reconstrMinNumInliers();            // "edgesMinInliers", 10
    static double reconstrMaxDistance();           // "edgesMaxDistance", 10.0
    static double reconstrAccuracyThresh();        // "edgesAccuracyThresh", 0.01
    static bool reconstrNonlinEnable();            // "edgesDoNonlin", true
    static bool reconstrNonlinRobust();            // "edgesNonlinRobust", true
    static bool reconstrNonlinRobustMedian();      // "edgesNonlinMedian", true
    static double reconstrWeightsCutoffMean();     // "edgesCutoffMean", 2.0
    static double reconstrWeightsCutoffMedian();   // "edgesCutoffMedian", 200.0
    static double reconstrNonlinMaxAvgReprojectionError(); // "edgesMaxReprojError", -1.0
    static int lineWidth();                        // "edgesLineWidth", 1
    static bool showLines();                       // "edgesShowLines", true
    static bool showMoreLines();                   // "edgesShowMoreLines", false
    static bool showControlPoints();               // "edgesShowCtrlPts", false
    static bool showOpticalFlow();                 // "edgesShowOptflow", false
    static bool showMotionPrediction();            // "edgesShowPrediction", false
    static bool showBadLines();                    // "edgesBadLines", false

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

/*
 * Answers each setting by passing its key to one of three typed readers, which ask the plug-in's
 * options anew, so a changed option takes effect at the next call. Most values go back unchecked;
 * the optical-flow window side is the one that is tested against a minimum. The two process-wide
 * switches are separate atomics that no option read touches.
 */
#include "src/Edges/EdgeOptions.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

namespace Kyr::Edges {

bool EdgeOptions::readBool(const OptionKey<bool>& key) { return pluginOption<bool>(key); }
int EdgeOptions::readInt(const OptionKey<int>& key) { return pluginOption<int>(key); }
double EdgeOptions::readDouble(const OptionKey<double>& key) { return pluginOption<double>(key); }

// Returns the stored side when it reaches the minimum: 9 is used as it is, while 8 is logged and
// answered with 21. The stored option itself is not corrected, so the message comes again at each
// call while the value stays too small.
int EdgeOptions::kltWinSide()
{
    // This fallback is a second copy of the option's default noted in the header; change both
    // together.
    constexpr int kDefault = 21;
    const int side = readInt(L"edgesKLTWinsize");
    if (side >= kMinKltWinSide) return side;
    KYR_LOG(3, "edgesKLTWinsize %d is below %d pixels and is not used; the window is %d", side, kMinKltWinSide,
            kDefault);
    return kDefault;
}

// Both start off and stay so until a setter runs; being atomic, they can be set and read from
// different threads without a data race.
std::atomic<bool> EdgeOptions::s_enableTracking{false};
std::atomic<bool> EdgeOptions::s_enableTiming{false};

// The general key wins: when it is true the second key is not read at all, and so is not created
// by this call either.
bool EdgeOptions::enableTrackingFromFile() { return readBool(L"edgesTrack") || readBool(L"edgesTrackFile"); }
bool EdgeOptions::enableTrackingLive() { return readBool(L"edgesTrack") || readBool(L"edgesTrackLive"); }
double EdgeOptions::kltMinEigThreshold() { return readDouble(L"edgesKLTMinEig"); }
EdgeOptions::SubpixMethod EdgeOptions::subpixMethod()
{
    // The enum has int as its fixed underlying type, so the cast keeps any stored number, even one
    // without an enumerator; callers that switch on it need to allow for that.
    return static_cast<SubpixMethod>(readInt(L"edgesSubpix"));
}
bool EdgeOptions::usePointPrediction() { return readBool(L"edgesPrediction"); }
int EdgeOptions::trackMinNumLines() { return readInt(L"edgesMinLines"); }
int EdgeOptions::trackMaxNumLines() { return readInt(L"edgesMaxLines"); }
int EdgeOptions::trackMinLineDetInterval() { return readInt(L"edgesDetectionInterval"); }
EdgeOptions::LinearMethod EdgeOptions::reconstrLinMethod()
{
    // As with the sub-pixel method, a number without an enumerator passes through unchanged.
    return static_cast<LinearMethod>(readInt(L"edgesLinMethod"));
}
double EdgeOptions::reconstrMinPlaneAngleDeg() { return readDouble(L"edgesMinPlaneAngle"); }
int EdgeOptions::reconstrMinNumInliers() { return readInt(L"edgesMinInliers"); }
double EdgeOptions::reconstrMaxDistance() { return readDouble(L"edgesMaxDistance"); }
double EdgeOptions::reconstrAccuracyThresh() { return readDouble(L"edgesAccuracyThresh"); }
bool EdgeOptions::reconstrNonlinEnable() { return readBool(L"edgesDoNonlin"); }
bool EdgeOptions::reconstrNonlinRobust() { return readBool(L"edgesNonlinRobust"); }
bool EdgeOptions::reconstrNonlinRobustMedian() { return readBool(L"edgesNonlinMedian"); }
double EdgeOptions::reconstrWeightsCutoffMean() { return readDouble(L"edgesCutoffMean"); }
double EdgeOptions::reconstrWeightsCutoffMedian() { return readDouble(L"edgesCutoffMedian"); }
double EdgeOptions::reconstrNonlinMaxAvgReprojectionError() { return readDouble(L"edgesMaxReprojError"); }
int EdgeOptions::lineWidth() { return readInt(L"edgesLineWidth"); }
bool EdgeOptions::showLines() { return readBool(L"edgesShowLines"); }
bool EdgeOptions::showMoreLines() { return readBool(L"edgesShowMoreLines"); }
bool EdgeOptions::showControlPoints() { return readBool(L"edgesShowCtrlPts"); }
bool EdgeOptions::showOpticalFlow() { return readBool(L"edgesShowOptflow"); }
bool EdgeOptions::showMotionPrediction() { return readBool(L"edgesShowPrediction"); }
bool EdgeOptions::showBadLines() { return readBool(L"edgesBadLines"); }

double EdgeOptions::verifMinMagnitudeSobel() { return readDouble(L"edgesVerifMagn"); }
double EdgeOptions::verifMaxAngleDevDeg() { return readDouble(L"edgesVerifAngle"); }
bool EdgeOptions::parallelization() { return readBool(L"edgesParallelization"); }
int EdgeOptions::lineWidthCV() { return readInt(L"edgesLineWidthCV"); }
bool EdgeOptions::showTargetNumbers() { return readBool(L"edgesShowTargetNumbers"); }
double EdgeOptions::dogWeight() { return readDouble(L"edgesDoGWeight"); }

} // namespace Kyr::Edges

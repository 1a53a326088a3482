#include "src/Edges/EdgeOptions.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

namespace Kyr::Edges {

bool EdgeOptions::readBool(const wchar_t* key, bool defaultValue) { return pluginOption(key, defaultValue); }
int EdgeOptions::readInt(const wchar_t* key, int defaultValue) { return pluginOption(key, defaultValue); }
double EdgeOptions::readDouble(const wchar_t* key, double defaultValue) { return pluginOption(key, defaultValue); }

int EdgeOptions::kltWinSide()
{
    constexpr int kDefault = 21;
    const int side = readInt(L"edgesKLTWinsize", kDefault);
    if (side >= kMinKltWinSide) return side;
    KYR_LOG(3, "edgesKLTWinsize %d is below %d pixels and is not used; the window is %d", side, kMinKltWinSide,
            kDefault);
    return kDefault;
}

std::atomic<bool> EdgeOptions::s_enableTracking{false};
std::atomic<bool> EdgeOptions::s_enableTiming{false};

bool EdgeOptions::enableTrackingFromFile() { return readBool(L"edgesTrack", false) || readBool(L"edgesTrackFile", false); }
bool EdgeOptions::enableTrackingLive() { return readBool(L"edgesTrack", false) || readBool(L"edgesTrackLive", false); }
double EdgeOptions::kltMinEigThreshold() { return readDouble(L"edgesKLTMinEig", 0.0001); }
EdgeOptions::SubpixMethod EdgeOptions::subpixMethod()
{
    return static_cast<SubpixMethod>(readInt(L"edgesSubpix", SubpixGradient));
}
bool EdgeOptions::usePointPrediction() { return readBool(L"edgesPrediction", true); }
int EdgeOptions::trackMinNumLines() { return readInt(L"edgesMinLines", 70); }
int EdgeOptions::trackMaxNumLines() { return readInt(L"edgesMaxLines", 100); }
int EdgeOptions::trackMinLineDetInterval() { return readInt(L"edgesDetectionInterval", 10); }
EdgeOptions::LinearMethod EdgeOptions::reconstrLinMethod()
{
    return static_cast<LinearMethod>(readInt(L"edgesLinMethod", LinearPlanes));
}
double EdgeOptions::reconstrMinPlaneAngleDeg() { return readDouble(L"edgesMinPlaneAngle", 2.0); }
int EdgeOptions::reconstrMinNumInliers() { return readInt(L"edgesMinInliers", 10); }
double EdgeOptions::reconstrMaxDistance() { return readDouble(L"edgesMaxDistance", 10.0); }
double EdgeOptions::reconstrAccuracyThresh() { return readDouble(L"edgesAccuracyThresh", 0.01); }
bool EdgeOptions::reconstrNonlinEnable() { return readBool(L"edgesDoNonlin", true); }
bool EdgeOptions::reconstrNonlinRobust() { return readBool(L"edgesNonlinRobust", true); }
bool EdgeOptions::reconstrNonlinRobustMedian() { return readBool(L"edgesNonlinMedian", true); }
double EdgeOptions::reconstrWeightsCutoffMean() { return readDouble(L"edgesCutoffMean", 2.0); }
double EdgeOptions::reconstrWeightsCutoffMedian() { return readDouble(L"edgesCutoffMedian", 200.0); }
double EdgeOptions::reconstrNonlinMaxAvgReprojectionError() { return readDouble(L"edgesMaxReprojError", -1.0); }
int EdgeOptions::lineWidth() { return readInt(L"edgesLineWidth", 1); }
bool EdgeOptions::showLines() { return readBool(L"edgesShowLines", true); }
bool EdgeOptions::showMoreLines() { return readBool(L"edgesShowMoreLines", false); }
bool EdgeOptions::showControlPoints() { return readBool(L"edgesShowCtrlPts", false); }
bool EdgeOptions::showOpticalFlow() { return readBool(L"edgesShowOptflow", false); }
bool EdgeOptions::showMotionPrediction() { return readBool(L"edgesShowPrediction", false); }
bool EdgeOptions::showBadLines() { return readBool(L"edgesBadLines", false); }

double EdgeOptions::verifMinMagnitudeSobel() { return readDouble(L"edgesVerifMagn", 50.0); }
double EdgeOptions::verifMaxAngleDevDeg() { return readDouble(L"edgesVerifAngle", 10.0); }
bool EdgeOptions::parallelization() { return readBool(L"edgesParallelization", true); }
int EdgeOptions::lineWidthCV() { return readInt(L"edgesLineWidthCV", 1); }
bool EdgeOptions::showTargetNumbers() { return readBool(L"edgesShowTargetNumbers", false); }
double EdgeOptions::dogWeight() { return readDouble(L"edgesDoGWeight", 0.0); }

} // namespace Kyr::Edges

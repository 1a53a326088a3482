/*
 * Translates line status bits into letters and fills the reconstruction settings from the options.
 * The settings are converted once here, so the code that uses them works with radians, squared
 * thresholds and a bounded quantile where noted below.
 */
#include "src/Tracking/LineReconstructionParams.h"

#include "src/Edges/EdgeOptions.h"

namespace Kyr::Edges {

std::array<char, 8> LineStatus::letters(unsigned status)
{
    static constexpr char kLetters[] = "ORFBfAS";
    std::array<char, 8> out{};
    std::size_t n = 0;
    // Bits outside 0x10 to 0x400 are ignored. At most seven letters are written into eight zeroed
    // chars, so the text stays null-terminated; 0x90 gives "OB".
    for (int bit = 0; bit < 7; ++bit)
        if (status & (0x10u << bit)) out[n++] = kLetters[bit];
    return out;
}

// Members initialise in declaration order, and weightsCutoff reads robustMedian, which must
// therefore stay declared before it. minPlaneAngle is turned into radians, whereas minRayAngle
// stays in degrees until cutLine converts it.
ReconstructionParams::ReconstructionParams()
    : showBadLines(EdgeOptions::showBadLines()), linMethod(static_cast<int>(EdgeOptions::reconstrLinMethod())),
      minPlaneAngle(EdgeOptions::reconstrMinPlaneAngleDeg() * 0.017453292519943295),
      sValueStrictness(EdgeOptions::readDouble(L"edgesSValueStrictness")),
      nonlinEnable(EdgeOptions::reconstrNonlinEnable()), nonlinRobust(EdgeOptions::reconstrNonlinRobust()),
      robustMedian(EdgeOptions::reconstrNonlinRobustMedian()),
      tukeyLengths(EdgeOptions::readBool(L"edgesTukeyLengths")),
      squareOnceMore(EdgeOptions::readBool(L"edgesSquareOnceMore")),
      nonlinMaxIterLive(EdgeOptions::readInt(L"edgesNonlinMaxIterLive")),
      nonlinMaxIterPost(EdgeOptions::readInt(L"edgesNonlinMaxIterPost")),
      weightsCutoff(robustMedian ? EdgeOptions::reconstrWeightsCutoffMedian()
                                 : EdgeOptions::reconstrWeightsCutoffMean()),
      maxAvgReprojError(EdgeOptions::reconstrNonlinMaxAvgReprojectionError()),
      onlyBundled(EdgeOptions::readBool(L"edgesOnlyBundled")),
      minNumInliers(EdgeOptions::reconstrMinNumInliers()),
      minInliersBundled(EdgeOptions::readInt(L"edgesMinInliers_bundled")),
      minRayAngle(EdgeOptions::readDouble(L"edgesMinRayAngle")),
      maxDistance(EdgeOptions::reconstrMaxDistance()),
      accuracyThreshSq(EdgeOptions::reconstrAccuracyThresh() * EdgeOptions::reconstrAccuracyThresh()),
      shortenQuantile(EdgeOptions::readDouble(L"edgesShortenQuantile"))
{
    // The upper limit keeps cutLine's two indices apart: ten parameters give 3 and 5 at 0.4, but 4
    // and 4 at 0.5. The negated test below also turns NaN into 0.
    if (shortenQuantile > 0.4) shortenQuantile = 0.4;
    if (!(shortenQuantile > 0.0)) shortenQuantile = 0.0;
}

} // namespace Kyr::Edges

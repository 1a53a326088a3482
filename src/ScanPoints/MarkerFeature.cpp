/*
 * Picks the blob detector's settings by image size and turns the circles it reports into marker
 * records. ringMarkerFeatures filters by code number first, then undistorts the remaining centres
 * in one call and writes the results back by index.
 */
#include "src/ScanPoints/MarkerFeature.h"

#include "VekCamCal/RingMarkerCode.h"

namespace Tamv6m2p4i30t0 {

VgOrvandineBlobDetector::Params ringMarkerDetectorParams(cv::Size size, bool fastMode)
{
    // Widened before multiplying so that a huge image cannot overflow int. An image of exactly 640
    // x 480 still counts as small.
    const bool large = static_cast<long long>(size.width) * size.height > kLargeImagePixels;
    VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 20;
    p.minThreshold = 50;
    p.maxThreshold = 200;
    p.minRepeatability = 1;
    p.minArea = large ? 50.f : 15.f;
    p.maxArea = large ? 10000.f : 2500.f;
    p.codeReadRadii = 1;
    p.readCodes = true;
    p.refineEdges = true;
    p.scale = fastMode && large ? 0.5 : 1.0;
    return p;
}

std::vector<MarkerFeature> ringMarkerFeatures(const std::vector<CircularMarker>& markers, const CameraSensor& camera)
{
    std::vector<MarkerFeature> out;
    std::vector<cv::Point2d> centres;
    for (const CircularMarker& m : markers) {
        if (m.id < RingMarkerCode::kMinCode)
            continue;
        MarkerFeature f;
        f.code = m.id;
        f.ellipse = m.ellipse;
        f.extentFactor = static_cast<float>(m.extentFactor);
        f.fitResidual = m.fitResidual;
        f.validity = m.validity;
        f.imagePosition = cv::Point2d(m.ellipse.center);
        out.push_back(f);
        // Grows in step with out, so index i means the same marker in both when the normalised
        // positions are assigned.
        centres.push_back(f.imagePosition);
    }
    if (centres.empty())
        return out;
    std::vector<cv::Point2d> normalised;
    camera.undistortPoints(centres, normalised);
    for (std::size_t i = 0; i < out.size() && i < normalised.size(); ++i)
        out[i].normalisedPosition = normalised[i];
    return out;
}

} // namespace Tamv6m2p4i30t0

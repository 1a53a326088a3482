// Edge-point tools of the host's image library: contrast enhancement and the
// cleaning and smoothing of edge-point chains (contours in pixel order).
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Settings of the host's feature detection; the edge tools here read none.
struct FeatureDetectionSettings;

class EdgeDetection {
public:
    using Chain = std::vector<cv::Point2f>;

    explicit EdgeDetection(const FeatureDetectionSettings* settings = nullptr) : m_settings(settings) {}

    // Contrast-limited adaptive histogram equalisation of an 8-bit grey image
    // (clip limit 2, 8x8 tiles).
    static void clahe(const cv::Mat& src, cv::Mat& dst);

    // Cleans a chain in place. Always drops repeated points and spurs (a step
    // out and straight back). With `removeLoops`, a point that comes back within
    // `tolerance` pixels of a point at most `span` places before it cuts out the
    // points in between. With `removeShort`, a chain of fewer than `span` points
    // or whose points all lie within `tolerance` pixels of its first is emptied.
    void clean2D(Chain& chain, int span, double tolerance, bool removeLoops, bool removeShort) const;

    // Moving average of the inner points over up to `halfWindow` neighbours on
    // each side (fewer near the ends); the two end points stay.
    void lineSmooth2D(Chain& chain, int halfWindow) const;

private:
    const FeatureDetectionSettings* m_settings;
};

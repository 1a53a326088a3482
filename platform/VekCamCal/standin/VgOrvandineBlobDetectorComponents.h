// The blob detector's contour search of one threshold: the 8-connected
// components of the pixels on the blob's side of the threshold, found from
// their runs per row, and the outer outline of any one of them traced as
// cv::findContours traces it (every border pixel, CHAIN_APPROX_NONE, from the
// component's first pixel in raster order, image borders counting as
// background). The components come in the order cv::findContours gives their
// outer outlines (RETR_LIST or RETR_CCOMP): first pixel last in raster order
// first. A caller traces only the components its bounding box test keeps;
// the outline's bounding box is the component's.
//
// Units: pixels of the image given. Not thread-safe: one search per thread
// (the buffers are reused from threshold to threshold).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace Tamv6m2p4i30t0::blobdetail {

struct Component {
    cv::Rect box;      // bounding box of its pixels
    cv::Point start;   // its first pixel in raster order: where its outline starts
};

class ThresholdComponents {
public:
    // The components of the pixels at or below `threshold` (`dark`) or above
    // it (as cv::threshold's binary images, inverted or not) of an 8-bit
    // one-channel image.
    void find(const cv::Mat& grey, int threshold, bool dark);
    const std::vector<Component>& components() const { return m_components; }
    // The outer outline of one component of the last search.
    void outline(const Component& component, std::vector<cv::Point>& points) const;
    // Whether a pixel lies on the blob's side of the last search's threshold.
    bool inside(int x, int y) const;

private:
    struct Run {
        int x0, x1; // inclusive
    };
    struct Extent {
        int x0, x1, y0, y1; // inclusive
    };
    void addRuns(const std::uint8_t* row, int width);
    void join(int y);
    int root(int run);
    void collect();

    cv::Mat m_grey;
    int m_threshold = 0;
    bool m_dark = true;
    std::vector<std::uint64_t> m_bits; // of one row
    std::vector<Run> m_rowRuns;        // of one row
    std::vector<Run> m_runs;
    std::vector<int> m_rowStart; // first run of each row, and the end
    std::vector<int> m_parent;   // union-find over the runs; a root is its component's first run
    std::vector<Extent> m_extents; // of each component, at its first run
    std::vector<Component> m_components;
};

} // namespace Tamv6m2p4i30t0::blobdetail

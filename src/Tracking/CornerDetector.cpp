// The cached Shi-Tomasi corner detector of new-feature detection.
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/Reconstruction/laserdot_detector_2d.h"
#include "src/Tracking/GuardedCall.h"
#include "src/Tracking/ImageCache.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Kyr::Tools {

using namespace Tamv6m2p4i30t0;

namespace {

constexpr int kMaxLevel = 20;
constexpr int kScanBandRows = 32;

struct Candidate {
    float response;
    int x, y;
};

// The raw corner response of the entry, from the cache or computed and cached.
// A cached response of another size belongs to another entry of the frame
// (the search level changed): it counts as a miss.
cv::Mat cachedResponse(const Sequence& sequence, const Frame& frame, const cv::Mat& image)
{
    ImageCache& cache = ImageCache::instance();
    const ImageCache::Key key = ImageCache::Key::of(sequence);
    if (const ImageCache::Entry* hit = cache.find(key, frame.index()); hit && hit->image.size() == image.size())
        return hit->image.clone();
    const cv::Mat raw = Feature2dLocatorPyrLK_SEQ::minEigenResponse(image);
    cache.insert(key, frame.index(), raw);
    return raw.clone();
}

std::vector<cv::Point2f> selectCorners(const cv::Mat& image, const cv::Mat& response, const cv::Mat& mask,
                                       int maxCorners, double qualityLevel, double minDistance)
{
    std::vector<cv::Point2f> corners;
    double maxVal = 0.0;
    cv::minMaxLoc(response, nullptr, &maxVal, nullptr, nullptr, mask);
    cv::threshold(response, response, maxVal * qualityLevel, 0, cv::THRESH_TOZERO);
    cv::Mat dilated;
    cv::dilate(response, dilated, cv::Mat());
    // The local maxima under the mask, in row order: each band of rows
    // collects its own, at once, and the bands are joined in order. The
    // outermost pixel rows and columns take no part: their response reads
    // pixels the border only mirrors.
    const int bands = std::max(1, response.rows / kScanBandRows);
    std::vector<std::vector<Candidate>> ofBand(static_cast<std::size_t>(bands));
    forEachIndex(
        ofBand.size(),
        [&](std::size_t b) {
            const int y0 = std::max(1, static_cast<int>(b) * response.rows / bands);
            const int y1 = std::min(response.rows - 1, (static_cast<int>(b) + 1) * response.rows / bands);
            for (int y = y0; y < y1; ++y) {
                const float* r = response.ptr<float>(y);
                const float* d = dilated.ptr<float>(y);
                const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
                for (int x = 1; x + 1 < response.cols; ++x)
                    if (r[x] != 0.0f && r[x] == d[x] && m[x]) ofBand[b].push_back({r[x], x, y});
            }
        },
        1);
    std::vector<Candidate> candidates;
    for (const std::vector<Candidate>& found : ofBand) candidates.insert(candidates.end(), found.begin(), found.end());
    if (candidates.empty()) return corners;
    // Strongest first; among equal responses the later pixel first, so the order is fixed.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.response != b.response) return a.response > b.response;
        return a.y != b.y ? a.y > b.y : a.x > b.x;
    });
    const int cell = static_cast<int>(std::lrint(minDistance));
    const int gridW = (image.cols + cell - 1) / cell, gridH = (image.rows + cell - 1) / cell;
    std::vector<std::vector<cv::Point2f>> grid(static_cast<std::size_t>(gridW) * static_cast<std::size_t>(gridH));
    const double minDist2 = minDistance * minDistance;
    for (const Candidate& c : candidates) {
        const int cx = c.x / cell, cy = c.y / cell;
        bool free = true;
        for (int gy = std::max(cy - 1, 0); free && gy <= std::min(cy + 1, gridH - 1); ++gy)
            for (int gx = std::max(cx - 1, 0); free && gx <= std::min(cx + 1, gridW - 1); ++gx)
                for (const cv::Point2f& p : grid[static_cast<std::size_t>(gy * gridW + gx)]) {
                    const float dx = static_cast<float>(c.x) - p.x, dy = static_cast<float>(c.y) - p.y;
                    if (static_cast<double>(dx * dx + dy * dy) < minDist2) {
                        free = false;
                        break;
                    }
                }
        if (!free) continue;
        const cv::Point2f p(static_cast<float>(c.x), static_cast<float>(c.y));
        grid[static_cast<std::size_t>(cy * gridW + cx)].push_back(p);
        corners.push_back(p);
        if (static_cast<int>(corners.size()) >= maxCorners) break;
    }
    return corners;
}

} // namespace

cv::Mat Feature2dLocatorPyrLK_SEQ::minEigenResponse(const cv::Mat& image, int bands)
{
    // Rows a band reads beyond its own: one for the derivatives, one for the
    // block sums of their products.
    constexpr int kHalo = 2;
    constexpr int kBandRows = 32;
    cv::Mat out(image.size(), CV_32F);
    const int rows = image.rows;
    if (rows == 0) return out;
    if (bands <= 0) bands = rows / kBandRows;
    bands = std::clamp(bands, 1, rows);
    const auto firstRow = [&](int band) {
        return static_cast<int>((static_cast<long>(band) * rows + bands - 1) / bands);
    };
    forEachIndex(
        static_cast<std::size_t>(bands),
        [&](std::size_t b) {
            const int y0 = firstRow(static_cast<int>(b)), y1 = firstRow(static_cast<int>(b) + 1);
            const int lo = std::max(0, y0 - kHalo), hi = std::min(rows, y1 + kHalo);
            cv::Mat part;
            // A view into the image: the derivatives read the rows beyond it from the image.
            cv::cornerMinEigenVal(image.rowRange(lo, hi), part, 3, 3, cv::BORDER_REFLECT_101);
            part.rowRange(y0 - lo, y1 - lo).copyTo(out.rowRange(y0, y1));
        },
        1);
    return out;
}

PointList Feature2dLocatorPyrLK_SEQ::goodFeaturesCached(const SequencePtr& sequence, const FramePtr& frame, int level,
                                                        int maxCorners, double qualityLevel, double minDistance,
                                                        const cv::Mat& mask)
{
    PointList corners;
    if (!sequence || !frame || maxCorners < 1 || !(qualityLevel >= DBL_EPSILON) || !(minDistance > 1.0) ||
        level < 0 || level > kMaxLevel || !frame->colorData() || frame->colorData()->empty())
        return corners;
    const std::vector<cv::Mat>& pyramid = frame->colorData()->pyramid();
    // Odd entries hold derivatives, not images.
    if (level % 2 != 0 || level >= static_cast<int>(pyramid.size())) return corners;
    const cv::Mat& image = pyramid[static_cast<std::size_t>(level)];
    if (mask.size() != image.size() || mask.type() != CV_8UC1) return corners;
    const bool ok = guardedCall("Corner detection", [&] {
        const cv::Mat response = cachedResponse(*sequence, *frame, image);
        corners = selectCorners(image, response, mask, maxCorners, qualityLevel, minDistance);
        if (!corners.empty()) laserdot_detector_2d::refineCornersSubPix(pyramid, level, corners);
        // A refinement that ends outside the full image has no corner there.
        const cv::Size full = pyramid.front().size();
        std::erase_if(corners, [&full](const cv::Point2f& p) {
            return !(p.x >= 0.0f && p.y >= 0.0f && p.x <= static_cast<float>(full.width - 1) &&
                     p.y <= static_cast<float>(full.height - 1));
        });
    });
    if (!ok) corners.clear();
    return corners;
}

} // namespace Kyr::Tools

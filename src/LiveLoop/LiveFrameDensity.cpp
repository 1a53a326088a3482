// Point-density and depth-presence colouring of the live image.
#include "src/LiveLoop/LiveFrameDrawing.h"

#include "src/Base/Options.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/LiveLoop/DensityCounts.h"
#include "src/LiveLoop/LoopOptions.h"

#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Tamv6m2p4i30t0;

namespace {

// Bits of Sequence::flags(). The sparse path of colorizePointDensity needs both, because
// kDepthData is tested before kSparse3d selects the path.
constexpr std::uint32_t kDepthData = 0x2;
constexpr std::uint32_t kSparse3d = 0x4;

bool hasFlag(const Sequence* s, std::uint32_t bit) { return s && (s->flags() & bit) != 0; }

bool hasDepth(const Frame& frame) { return frame.depthData() && frame.depthData()->hasDepthValues(); }

// image = (1 - alpha) image + alpha overlay, saturated.
void blend(cv::Mat& image, const cv::Mat& overlay, double alpha)
{
    cv::addWeighted(image, 1.0 - alpha, overlay, alpha, 0.0, image);
}

} // namespace

// Derives the point count that stands for full density, then passes it to the sparse or dense
// variant. The count is the number of target-distance squares that fit in one face of a grid cell:
// a cell size of 10 and a distance of 0.5 give 100 / 0.25 = 400.
void LiveFrameDrawing::colorizePointDensity(const LiveDrawInputs& in, Frame* frame, cv::Mat& image)
{
    if (!frame || !hasFlag(in.sequence, kDepthData)) return;
    // The lock covers just the copy of the cell size; the drawing below runs without it.
    in.sequence->aquirePointDensityGridLock();
    const double cell = in.sequence->getPointDensityGrid().cellSize();
    in.sequence->releasePointDensityGridLock();
    const double d = LoopOptions::get<double>(m_options, L"TargetPtDistance");
    const double ratio = d > 0.0 ? cell * cell / (d * d) : 0.0;
    // A target distance of zero or less gives ratio 0 and therefore the minimum of 2. The upper
    // bound keeps the value inside the range of a 32-bit unsigned before the cast.
    const unsigned threshold = static_cast<unsigned>(std::max(2.0, std::min(ratio, 4.0e9)));
    if (hasFlag(in.sequence, kSparse3d))
        colorizePointDensitySparse(in, frame, image, threshold);
    else
        colorizePointDensityDense(in, frame, image, threshold);
}

// Samples the depth image on a coarse raster and paints one spot per sample into a copy, which is
// blended over the image at the end. Every early return leaves the image as it was.
void LiveFrameDrawing::colorizePointDensityDense(const LiveDrawInputs& in, Frame* frame, cv::Mat& image,
                                                 unsigned threshold)
{
    if (!frame || !hasFlag(in.sequence, kDepthData) || !in.frameDensityMat) return;
    cv::Mat overlay = image.clone();
    // The run's matrix is replaced when this frame has depth; otherwise the last stored one is
    // used again.
    if (hasDepth(*frame)) *in.frameDensityMat = frame->depthData()->depthImg();
    const cv::Mat depth = *in.frameDensityMat;
    // colorizeDepthPresence stores an 8-bit mask in the same matrix, so after a change of
    // colouring mode the type has to be checked before pixels are read as three floats.
    if (depth.empty() || depth.type() != CV_32FC3) return;
    // Keeps the raster near 10000 samples at most: 640 x 480 gives 307200 / 10000 = 30, whose root
    // 5.48 is rounded up to a step of 6, hence 107 x 80 samples.
    const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(depth.rows * depth.cols / 10000)))));
    const int radius = LoopOptions::get<int>(m_options, L"PointGridCircleRadius");
    const DensityPass pass(*m_density, *in.sequence);
    for (int v = 0; v < depth.rows; v += step) {
        for (int u = 0; u < depth.cols; u += step) {
            // The window reaches one step to each side of the sample, so neighbouring windows
            // overlap by half; at the image border it is clipped.
            const cv::Rect window = cv::Rect(u - step, v - step, 2 * step, 2 * step) & cv::Rect(0, 0, depth.cols, depth.rows);
            cv::Point best(-1, -1);
            float bestZ = 0.f;
            for (int y = window.y; y < window.y + window.height; ++y) {
                const cv::Vec3f* row = depth.ptr<cv::Vec3f>(y);
                // The pixel with the largest z in the window stands for the sample. The test on
                // best.x accepts the first pixel whatever its depth.
                for (int x = window.x; x < window.x + window.width; ++x)
                    if (best.x < 0 || row[x][2] > bestZ) {
                        bestZ = row[x][2];
                        best = {x, y};
                    }
            }
            // A largest z of zero means that the window holds no usable depth.
            if (best.x < 0 || bestZ == 0.f) continue;
            const cv::Vec3f p = depth.at<cv::Vec3f>(best);
            drawCircleForDensityAroundPoint(in, overlay, cvRound(best.x * in.drawScale), cvRound(best.y * in.drawScale),
                                            *frame, cv::Vec3d(p[0], p[1], p[2]), threshold, radius);
        }
    }
    blend(image, overlay, LoopOptions::get<double>(m_options, L"PointDensityAlpha"));
}

// Works like the dense variant, but each matrix row is one point: columns 0 and 1 are its image
// position, columns 2 to 4 its coordinates in the frame.
void LiveFrameDrawing::colorizePointDensitySparse(const LiveDrawInputs& in, Frame* frame, cv::Mat& image,
                                                  unsigned threshold)
{
    if (!frame || !hasFlag(in.sequence, kSparse3d) || !in.frameDensityMat) return;
    cv::Mat overlay = image.clone();
    if (hasDepth(*frame)) *in.frameDensityMat = frame->depthData()->sparse();
    const cv::Mat points = *in.frameDensityMat;
    if (points.empty() || points.rows == 0 || points.type() != CV_32FC1 || points.cols < 5) return;
    // The radius follows the draw scale here and never drops below 3: an option value of 4 gives 8
    // at scale 1, and a value of 2 at scale 0.5 gives 2, raised to 3.
    const int radius =
        std::max(3, cvRound(LoopOptions::get<int>(m_options, L"PointGridCircleRadius") * in.drawScale * 2.0));
    const DensityPass pass(*m_density, *in.sequence);
    for (int r = 0; r < points.rows; ++r) {
        const float* p = points.ptr<float>(r);
        if (p[4] == 0.f) continue;
        drawCircleForDensityAroundPoint(in, overlay, static_cast<int>(p[0] * in.drawScale),
                                        static_cast<int>(p[1] * in.drawScale), *frame, cv::Vec3d(p[2], p[3], p[4]),
                                        threshold, radius);
    }
    blend(image, overlay, LoopOptions::get<double>(m_options, L"PointDensityAlpha"));
}

void LiveFrameDrawing::drawCircleForDensityAroundPoint(const LiveDrawInputs& in, cv::Mat& image, int x, int y,
                                                       const Frame& frame, const cv::Vec3d& point, unsigned threshold,
                                                       int radius)
{
    // Sparser places get no spot at all. The bound is 3 percent of the threshold but at least 5: a
    // threshold of 1000 gives 30, one of 100 still gives 5.
    const unsigned minCount = std::max(5u, (3u * threshold) / 100u);
    // Spots that would cross the border are dropped whole. This also makes the pixel read and the
    // sub-image access below valid, so it has to come first.
    if (x - radius - 1 < 0 || x + radius + 1 > image.cols || y - radius - 1 < 0 || y + radius + 1 > image.rows) return;
    const cv::Vec3b pixel = image.at<cv::Vec3b>(y, x);
    // A pure green centre already shows full density, which saves the grid lookup.
    if (pixel == cv::Vec3b(0, 255, 0)) return;

    const Vek_1_1::Vec3d<double> w = frame.from(Vek_1_1::Vec3d<double>(point[0], point[1], point[2]));
    const unsigned maxCount = m_density->maxNear(*in.sequence, w);
    if (maxCount <= minCount) return;
    const double ratio = std::min(1.0, static_cast<double>(maxCount) / threshold);
    // Red falls as density rises while green stays at 255. With a threshold of 1000, a count of
    // 250 gives 255 - 63 = 192, a yellowish green; 1000 or more gives 0.
    const auto red = static_cast<unsigned char>(255 - static_cast<int>(255.0 * ratio));
    if (pixel[0] == 0 && pixel[1] == 255 && pixel[2] > red) return;

    const cv::Rect spot(x - radius, y - radius, 2 * radius, 2 * radius);
    if (in.depthShape == 1) {
        // The mask depends only on the radius, so it is kept from spot to spot and redrawn when
        // the size differs.
        if (m_spotMask.size() != spot.size()) {
            m_spotMask = cv::Mat::zeros(spot.size(), CV_8UC1);
            cv::circle(m_spotMask, cv::Point(radius, radius), radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        }
        image(spot).setTo(cv::Scalar(0, 255, red), m_spotMask);
    } else {
        m_spotMask.release();
        image(spot).setTo(cv::Scalar(0, 255, red));
    }
}

void LiveFrameDrawing::colorizeDepthPresence(const LiveDrawInputs& in, Frame* frame, cv::Mat& image)
{
    if (!frame || !hasFlag(in.sequence, kDepthData) || !in.frameDensityMat) return;
    cv::Mat mask = *in.frameDensityMat;
    if (hasDepth(*frame) && frame->colorData()) {
        // The clone gives the run its own mask, so the resize and later passes do not work on the
        // frame's data.
        mask = frame->depthData()->depthMask(frame->colorData()->colorImg().size()).clone();
        if (!mask.empty()) {
            if (mask.size() != image.size()) cv::resize(mask, mask, image.size(), 0, 0, cv::INTER_LINEAR);
            *in.frameDensityMat = mask;
        }
    }
    // Without new depth the previous mask is used again, provided that it still fits the image. A
    // floating-point matrix left by the density colouring fails the type test.
    if (mask.size() != image.size() || mask.type() != CV_8UC1) return;
    // Each row yields one output channel in the order blue, green, red. A grey of 100 becomes
    // about (94, 120, 135); transform saturates values above 255.
    static const cv::Matx33f kSepia(0.272f, 0.534f, 0.131f, 0.349f, 0.686f, 0.168f, 0.393f, 0.769f, 0.189f);
    cv::Mat sepia;
    cv::transform(image, sepia, kSepia);
    // Any non-zero mask value selects the pixel, so the in-between values from the linear resize
    // count as depth too.
    sepia.copyTo(image, mask);
}

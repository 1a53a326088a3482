/*
 * Computes binary descriptors by comparing small patches of a window sampled around each key
 * point. The constructor draws the triplet arrangement once; compute then converts the image to
 * grey, drops key points whose window would leave it and hands the rest to describe in parallel.
 * describe does no bounds checks, so it depends on that filter having run first. The parallel
 * calls share the grey image and the arrangement for reading, and each writes its own descriptor
 * rows.
 */
#include "src/Tracking/LatchDescriptor.h"

#include "src/Base/ParallelLoop.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace Tamv6m2p4i30t0 {

namespace {

constexpr int kRadius = LatchDescriptor::kWindow / 2; // the window spans -kRadius..kRadius
constexpr int kSide = 2 * kRadius + 1;
constexpr std::uint32_t kArrangementSeed = 0x1A7C4u;
constexpr double kSigma = LatchDescriptor::kWindow / 5.0;

// The seed, the sequence of draws and the rejection rule together define what each descriptor bit
// means. Changing one of them makes new descriptors incomparable with those computed before.
std::vector<LatchDescriptor::Triplet> arrangement(int count, int halfPatch)
{
    std::mt19937 rng(kArrangementSeed);
    std::normal_distribution<double> gauss(0.0, kSigma);
    // Keeps whole patches inside the window: with halfPatch 3 the centres reach 21, and 21 + 3 =
    // 24 is the last sampled offset.
    const int limit = kRadius - halfPatch;
    const auto draw = [&] {
        for (;;) {
            const cv::Point p(static_cast<int>(std::lround(gauss(rng))), static_cast<int>(std::lround(gauss(rng))));
            if (std::abs(p.x) <= limit && std::abs(p.y) <= limit) return p;
        }
    };
    std::vector<LatchDescriptor::Triplet> triplets;
    triplets.reserve(static_cast<std::size_t>(count));
    while (static_cast<int>(triplets.size()) < count) {
        LatchDescriptor::Triplet t{draw(), draw(), draw()};
        const cv::Point d = t.first - t.second;
        // Squared distances are compared: for halfPatch 3, companions offset by (2, 2) are
        // rejected since 8 < 9, while (3, 0) stays. A rejection discards the anchor too.
        if (d.dot(d) < halfPatch * halfPatch) continue;
        triplets.push_back(t);
    }
    return triplets;
}

// Grey image of an 8-bit image; empty for other types.
cv::Mat greyOf(const cv::Mat& image)
{
    // A single-channel image comes back as a header sharing its pixels; two-channel input matches
    // no branch and gives an empty result.
    if (image.depth() != CV_8U) return {};
    if (image.channels() == 1) return image;
    cv::Mat grey;
    if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else if (image.channels() == 4) cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

} // namespace

// m_triplets reads the clamped m_bytes and m_halfPatch, so it must stay declared after them in the
// class. 64 bytes need 512 triplets.
LatchDescriptor::LatchDescriptor(int bytes, bool rotationInvariance, int halfPatch)
    : m_bytes(std::clamp(bytes, 1, 64)), m_rotationInvariance(rotationInvariance),
      m_halfPatch(std::clamp(halfPatch, 1, 8)), m_triplets(arrangement(8 * m_bytes, m_halfPatch))
{
}

void LatchDescriptor::describe(const cv::Mat& grey, const cv::KeyPoint& keyPoint, float* window,
                               std::uint8_t* row) const
{
    const double angle =
        m_rotationInvariance && keyPoint.angle >= 0.0f ? keyPoint.angle * std::numbers::pi / 180.0 : 0.0;
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    const std::size_t step = grey.step1();
    const std::uint8_t* data = grey.ptr<std::uint8_t>();
    for (int v = -kRadius; v <= kRadius; ++v) {
        float* out = window + (v + kRadius) * kSide;
        for (int u = -kRadius; u <= kRadius; ++u) {
            // Turns the window offset into image coordinates: at 90 degrees the offset (1, 0)
            // lands one pixel below the key point.
            const float x = keyPoint.pt.x + c * static_cast<float>(u) - s * static_cast<float>(v);
            const float y = keyPoint.pt.y + s * static_cast<float>(u) + c * static_cast<float>(v);
            const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
            const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
            const std::uint8_t* p = data + static_cast<std::size_t>(y0) * step + static_cast<std::size_t>(x0);
            const float top = p[0] + fx * (static_cast<float>(p[1]) - p[0]);
            const float bottom = p[step] + fx * (static_cast<float>(p[step + 1]) - p[step]);
            out[u + kRadius] = top + fy * (bottom - top);
        }
    }
    const int h = m_halfPatch;
    // Bits are only OR-ed in below, so the row has to start at zero.
    std::fill(row, row + m_bytes, std::uint8_t{0});
    for (std::size_t i = 0; i < m_triplets.size(); ++i) {
        const Triplet& t = m_triplets[i];
        // SSD(anchor, first) - SSD(anchor, second) = sum (f - s)(f + s - 2a).
        float sum = 0.0f;
        for (int dy = -h; dy <= h; ++dy) {
            const float* a = window + (t.anchor.y + dy + kRadius) * kSide + t.anchor.x + kRadius;
            const float* f = window + (t.first.y + dy + kRadius) * kSide + t.first.x + kRadius;
            const float* g = window + (t.second.y + dy + kRadius) * kSide + t.second.x + kRadius;
            // With a = 10, f = 14 and g = 11 the term is 3 * 5 = 15, equal to 16 - 1.
            for (int dx = -h; dx <= h; ++dx) sum += (f[dx] - g[dx]) * (f[dx] + g[dx] - 2.0f * a[dx]);
        }
        // A tie leaves the bit at 0. Triplet 10 sets bit 2 of byte 1.
        if (sum > 0.0f) row[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
}

void LatchDescriptor::compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keyPoints, cv::Mat& descriptors) const
{
    const cv::Mat grey = greyOf(image);
    // The sampled window must stay inside the image, the bilinear neighbour included.
    const float reach = m_rotationInvariance ? static_cast<float>(kRadius * std::numbers::sqrt2) + 1.0f
                                             : static_cast<float>(kRadius) + 1.0f;
    std::vector<cv::KeyPoint> kept;
    if (!grey.empty()) {
        kept.reserve(keyPoints.size());
        // Without rotation the reach is 25, so a 640 pixel wide image keeps x from 25 to just
        // below 614. A NaN coordinate fails the comparisons and drops its point.
        for (const cv::KeyPoint& k : keyPoints)
            if (k.pt.x - reach >= 0.0f && k.pt.y - reach >= 0.0f && k.pt.x + reach < static_cast<float>(grey.cols - 1) &&
                k.pt.y + reach < static_cast<float>(grey.rows - 1))
                kept.push_back(k);
    }
    // The caller's list becomes the described points in their old order, so descriptor row i
    // belongs to keyPoints[i]. An unsupported image empties both outputs.
    keyPoints.swap(kept);
    if (keyPoints.empty()) {
        descriptors.release();
        return;
    }
    cv::Mat rows(static_cast<int>(keyPoints.size()), m_bytes, CV_8U);
    Kyr::Tools::forEachRange(
        keyPoints.size(),
        [&](std::size_t begin, std::size_t end) {
            // One scratch window per range: it is reused between key points but never shared by
            // two ranges.
            std::vector<float> window(static_cast<std::size_t>(kSide * kSide));
            for (std::size_t i = begin; i != end; ++i)
                describe(grey, keyPoints[i], window.data(), rows.ptr<std::uint8_t>(static_cast<int>(i)));
        },
        1);
    descriptors = rows;
}

} // namespace Tamv6m2p4i30t0

#include "VgOrvandineBlobDetectorComponents.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tamv6m2p4i30t0::blobdetail {

namespace {

constexpr int kChunk = 64;

// Bit k set where row[k] <= level, for n <= 64 pixels; level in [0, 254].
std::uint64_t atOrBelow(const std::uint8_t* row, int n, std::uint8_t level)
{
    std::uint64_t bits = 0;
    int k = 0;
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi8(static_cast<char>(level));
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
        const __m128i le = _mm_cmpeq_epi8(_mm_min_epu8(v, t), v);
        bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(le))) << k;
    }
#endif
    for (; k < n; ++k)
        bits |= static_cast<std::uint64_t>(row[k] <= level) << k;
    return bits;
}

std::uint64_t lowBits(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// Steps of the border following, in its direction codes: east, then counter-clockwise.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

} // namespace

bool ThresholdComponents::inside(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_grey.cols || y >= m_grey.rows)
        return false;
    const bool below = m_grey.ptr<std::uint8_t>(y)[x] <= m_threshold;
    return below == m_dark;
}

// The row's pixels on the blob's side as bits, then the runs from the bits
// where a run starts and where one ends (the k-th end closes the k-th start).
void ThresholdComponents::addRuns(const std::uint8_t* row, int width)
{
    // Levels outside 0..254 leave every pixel on one side.
    const bool none = m_threshold < 0, all = m_threshold >= 255;
    const auto level = static_cast<std::uint8_t>(std::clamp(m_threshold, 0, 254));
    const int words = (width + kChunk - 1) / kChunk;
    m_bits.resize(static_cast<std::size_t>(words) + 1);
    for (int w = 0; w < words; ++w) {
        const int base = w * kChunk, n = std::min(kChunk, width - base);
        const std::uint64_t valid = lowBits(n);
        const std::uint64_t below = none ? 0 : all ? valid : atOrBelow(row + base, n, level);
        m_bits[static_cast<std::size_t>(w)] = (m_dark ? below : ~below) & valid;
    }
    m_bits[static_cast<std::size_t>(words)] = 0;

    m_rowRuns.resize(static_cast<std::size_t>(width / 2 + 1));
    Run* const runs = m_rowRuns.data();
    int starts = 0, ends = 0;
    std::uint64_t before = 0; // the bit left of the word
    for (int w = 0; w < words; ++w) {
        const std::uint64_t bits = m_bits[static_cast<std::size_t>(w)];
        const std::uint64_t after = m_bits[static_cast<std::size_t>(w) + 1] & 1; // the bit right of it
        std::uint64_t rising = bits & ~((bits << 1) | before);
        std::uint64_t falling = bits & ~((bits >> 1) | (after << 63));
        const int base = w * kChunk;
        for (; rising != 0; rising &= rising - 1)
            runs[starts++].x0 = base + std::countr_zero(rising);
        for (; falling != 0; falling &= falling - 1)
            runs[ends++].x1 = base + std::countr_zero(falling);
        before = bits >> 63;
    }
    m_runs.insert(m_runs.end(), runs, runs + starts);
}

int ThresholdComponents::root(int run)
{
    while (m_parent[static_cast<std::size_t>(run)] != run) {
        int& p = m_parent[static_cast<std::size_t>(run)];
        p = m_parent[static_cast<std::size_t>(p)];
        run = p;
    }
    return run;
}

// Unites the runs of row y with the runs of row y - 1 that touch them
// (8-connected). A set's root is its smallest run; every run points to a
// smaller one or to itself.
void ThresholdComponents::join(int y)
{
    const int prevEnd = m_rowStart[static_cast<std::size_t>(y)];
    const int end = m_rowStart[static_cast<std::size_t>(y) + 1];
    int j = m_rowStart[static_cast<std::size_t>(y - 1)];
    for (int c = prevEnd; c < end; ++c) {
        const Run run = m_runs[static_cast<std::size_t>(c)];
        while (j < prevEnd && m_runs[static_cast<std::size_t>(j)].x1 + 1 < run.x0)
            ++j;
        int label = c;
        for (int k = j; k < prevEnd && m_runs[static_cast<std::size_t>(k)].x0 <= run.x1 + 1; ++k) {
            const int r = root(k);
            if (label == c) {
                label = r;
                m_parent[static_cast<std::size_t>(c)] = r;
            } else if (r != label) {
                m_parent[static_cast<std::size_t>(std::max(r, label))] = std::min(r, label);
                label = std::min(r, label);
            }
        }
    }
}

void ThresholdComponents::collect()
{
    m_extents.resize(m_runs.size());
    for (int y = 0; y + 1 < static_cast<int>(m_rowStart.size()); ++y)
        for (int i = m_rowStart[static_cast<std::size_t>(y)]; i < m_rowStart[static_cast<std::size_t>(y) + 1]; ++i) {
            const Run& run = m_runs[static_cast<std::size_t>(i)];
            // Runs before i point to their roots already.
            int& r = m_parent[static_cast<std::size_t>(i)];
            r = m_parent[static_cast<std::size_t>(r)];
            Extent& e = m_extents[static_cast<std::size_t>(r)];
            if (r == i) { // a component's first run comes before its others
                e = {run.x0, run.x1, y, y};
                continue;
            }
            e.x0 = std::min(e.x0, run.x0);
            e.x1 = std::max(e.x1, run.x1);
            e.y1 = y;
        }
    m_components.clear();
    for (std::size_t i = m_runs.size(); i-- > 0;) {
        if (m_parent[i] != static_cast<int>(i))
            continue;
        const Extent& e = m_extents[i];
        m_components.push_back({cv::Rect(e.x0, e.y0, e.x1 - e.x0 + 1, e.y1 - e.y0 + 1), cv::Point(m_runs[i].x0, e.y0)});
    }
}

void ThresholdComponents::find(const cv::Mat& grey, int threshold, bool dark)
{
    m_grey = grey;
    m_threshold = threshold;
    m_dark = dark;
    m_runs.clear();
    m_runs.reserve(static_cast<std::size_t>(grey.rows) * 32);
    m_rowStart.clear();
    m_rowStart.reserve(static_cast<std::size_t>(grey.rows) + 1);
    m_rowStart.push_back(0);
    for (int y = 0; y < grey.rows; ++y) {
        addRuns(grey.ptr<std::uint8_t>(y), grey.cols);
        m_rowStart.push_back(static_cast<int>(m_runs.size()));
    }
    m_parent.resize(m_runs.size());
    for (std::size_t i = 0; i < m_parent.size(); ++i)
        m_parent[i] = static_cast<int>(i);
    for (int y = 1; y < grey.rows; ++y)
        join(y);
    collect();
}

// The border following of the contour search from the component's first
// pixel, the outer border's starting direction (west) searched clockwise,
// then counter-clockwise from the step back at every border pixel. `inBlob`
// tells a neighbour (as a point) on the component's side.
template <class InBlob>
void followBorder(cv::Point start, const InBlob& inBlob, std::vector<cv::Point>& points)
{
    int s = 4;
    do
        s = (s - 1) & 7;
    while (!inBlob(start.x + kDx[s], start.y + kDy[s]) && s != 4);
    if (s == 4) { // a single pixel
        points.push_back(start);
        return;
    }
    const cv::Point second(start.x + kDx[s], start.y + kDy[s]);
    cv::Point p = start;
    for (;;) {
        cv::Point q;
        while (s < 15) {
            ++s;
            q = cv::Point(p.x + kDx[s & 7], p.y + kDy[s & 7]);
            if (inBlob(q.x, q.y))
                break;
        }
        s &= 7;
        points.push_back(p);
        if (q == start && p == second)
            break;
        p = q;
        s = (s + 4) & 7;
    }
}

// A neighbour outside the component's box is background: on the blob's side
// it would belong to the component. So a box clear of the image's border
// needs no test of the image's bounds.
void ThresholdComponents::outline(const Component& component, std::vector<cv::Point>& points) const
{
    points.clear();
    const cv::Rect box = component.box;
    const int level = m_threshold;
    const std::uint8_t* const data = m_grey.data;
    const std::size_t step = m_grey.step[0];
    const auto value = [data, step](int x, int y) {
        return data[static_cast<std::size_t>(y) * step + static_cast<std::size_t>(x)];
    };
    const bool clear = box.x > 0 && box.y > 0 && box.x + box.width < m_grey.cols && box.y + box.height < m_grey.rows;
    if (clear && m_dark)
        followBorder(component.start, [&](int x, int y) { return value(x, y) <= level; }, points);
    else if (clear)
        followBorder(component.start, [&](int x, int y) { return value(x, y) > level; }, points);
    else
        followBorder(component.start, [&](int x, int y) {
            if (static_cast<unsigned>(x - box.x) >= static_cast<unsigned>(box.width) ||
                static_cast<unsigned>(y - box.y) >= static_cast<unsigned>(box.height))
                return false;
            return (value(x, y) <= level) == m_dark;
        }, points);
}

} // namespace Tamv6m2p4i30t0::blobdetail

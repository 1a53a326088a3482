/*
 * Finds bright dots in a single-channel image and places them to a fraction of a pixel. find_dots
 * cuts the search frame into strips of rows; each strip converts and blurs its rows, picks local
 * maxima, compares them with the ring of pixels around them and fits a quadratic surface to those
 * that pass. The ring is read from the caller's image, while the peak and the fit use the filtered
 * rows. Strips run in parallel on per-thread scratch memory and fill their own result slots, which
 * are joined in strip order.
 */
#include "src/Reconstruction/laserdot_detector_2d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <tbb/enumerable_thread_specific.h>

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"

namespace {

// Largest patch side that can be fitted. It sizes the tables below and the patch buffer in
// fitPeak, which therefore checks n before it indexes either.
constexpr int kMaxPatch = 9;
constexpr std::size_t kReserve = 20000;
// Rows of the search frame per task; fixed, so the work split does not depend on the thread count.
constexpr int kStripRows = 32;

// Pseudo-inverses of the quadratic design matrices (rows [1, u, v, u^2, v^2, uv])
// for the patch sides 3, 5, 7 and 9, and the border masks of sides 5 to 11.
struct FitTables {
    std::array<std::vector<float>, kMaxPatch + 1> pinv; // 6 x n^2, row major
    std::array<cv::Mat, kMaxPatch + 3> borderMask;

    FitTables()
    {
        for (int n = 3; n <= kMaxPatch; n += 2) {
            const int h = n / 2;
            cv::Mat A(n * n, 6, CV_64F);
            int r = 0;
            // u runs fastest, the same order in which fitPeak fills its patch; if the two
            // differed, weights would be paired with the wrong pixels.
            for (int v = -h; v <= h; ++v)
                for (int u = -h; u <= h; ++u, ++r) {
                    double* row = A.ptr<double>(r);
                    row[0] = 1, row[1] = u, row[2] = v, row[3] = u * u, row[4] = v * v, row[5] = u * v;
                }
            // The full U is n^2 x n^2, which lets the 6 x n^2 sInv stand between V and U^T. For n
            // = 3 the design matrix is 9 x 6 and P comes out 6 x 9.
            cv::SVD svd(A, cv::SVD::FULL_UV);
            cv::Mat sInv = cv::Mat::zeros(6, n * n, CV_64F);
            for (int i = 0; i < 6; ++i) {
                const double s = svd.w.at<double>(i);
                if (s > 1e-6)
                    sInv.at<double>(i, i) = 1.0 / s;
            }
            cv::Mat P = svd.vt.t() * sInv * svd.u.t();
            auto& out = pinv[static_cast<std::size_t>(n)];
            out.resize(static_cast<std::size_t>(6 * n * n));
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < n * n; ++j)
                    out[static_cast<std::size_t>(i * n * n + j)] = static_cast<float>(P.at<double>(i, j));
        }
        for (int side = 5; side <= kMaxPatch + 2; side += 2) {
            cv::Mat m = cv::Mat::zeros(side, side, CV_8U);
            // Marks the four edges without their corners, as i stops one short at both ends: side
            // 5 gets 4 * 3 = 12 pixels.
            for (int i = 1; i < side - 1; ++i)
                m.at<uchar>(0, i) = m.at<uchar>(side - 1, i) = m.at<uchar>(i, 0) = m.at<uchar>(i, side - 1) = 1;
            borderMask[static_cast<std::size_t>(side)] = m;
        }
    }
};

const FitTables& fitTables()
{
    static const FitTables tables;
    return tables;
}

// Built while the library loads, before any detector runs.
[[maybe_unused]] const FitTables& kTablesAtLoad = fitTables();

// A band of rows of a single-channel image; positions and bounds are those of the whole image.
template <class T>
struct Rows {
    const uchar* data;
    std::size_t step;
    int first; // image row of data
    int rows, cols;
    const T* row(int y) const
    {
        // y is an image row: with first = 100, row 103 lies three steps into data. Nothing here
        // checks that the band holds the row, so the caller must have computed it.
        return reinterpret_cast<const T*>(data + static_cast<std::ptrdiff_t>(y - first) * static_cast<std::ptrdiff_t>(step));
    }
};

template <class T>
Rows<T> wholeImage(const cv::Mat& image)
{
    return {image.data, image.step, 0, image.rows, image.cols};
}

template <class T>
DotPeakFit fitPeak(const Rows<T>& image, cv::Point position, int n)
{
    // Each early return hands back the whole-pixel position with the other fields at their
    // defaults; the searches below drop failed fits through rejected().
    DotPeakFit fit;
    fit.x = static_cast<float>(position.x);
    fit.y = static_cast<float>(position.y);
    const int h = n / 2;
    if (n % 2 == 0 || n < 3 || n > kMaxPatch || image.rows < n || image.cols < n)
        return fit;
    const int left = position.x - h, top = position.y - h;
    // The limits are those of the whole image even when the pixels come from a band, so the halo
    // in detectStrip has to cover the patch.
    if (left < 0 || top < 0 || left + n > image.cols || top + n > image.rows)
        return fit;

    std::array<float, kMaxPatch * kMaxPatch> patch;
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (int v = 0; v < n; ++v) {
        const T* row = image.row(top + v) + left;
        for (int u = 0; u < n; ++u) {
            const float value = static_cast<float>(row[u]);
            patch[static_cast<std::size_t>(v * n + u)] = value;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
    }
    const FitTables& tables = fitTables();
    const float* P = tables.pinv[static_cast<std::size_t>(n)].data();
    // c = P * patch; the six sums run side by side, each in pixel order.
    const int m = n * n;
    float c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0;
    for (int j = 0; j < m; ++j) {
        const float value = patch[static_cast<std::size_t>(j)];
        c0 += P[j] * value;
        c1 += P[m + j] * value;
        c2 += P[2 * m + j] * value;
        c3 += P[3 * m + j] * value;
        c4 += P[4 * m + j] * value;
        c5 += P[5 * m + j] * value;
    }
    const std::array<float, 6> c{c0, c1, c2, c3, c4, c5};
    const float det = c[5] * c[5] - 4.0f * c[3] * c[4];
    if (std::abs(det) < 1.1920929e-7f)
        return fit;
    // Both partial derivatives are set to zero and solved for u and v. With c1 = 0.4, c3 = c4 = -1
    // and c2 = c5 = 0, det is -4, du = 0.8 / 4 = 0.2 and dv = 0.
    const float du = (c[5] * c[2] - 2.0f * c[1] * c[4]) * (-1.0f / det);
    const float dv = (c[5] * c[1] - 2.0f * c[2] * c[3]) * (-1.0f / det);
    // Written as negated comparisons so that a NaN shift is turned down as well.
    if (!(std::abs(du) <= 2.5f) || !(std::abs(dv) <= 2.5f))
        return fit;
    // Absolute grey levels, not scaled to the pixel type: the darkest pixel may not exceed 200,
    // the brightest must reach 5 and the two must differ by at least 2. A patch from 10 to 11
    // fails the last test.
    if (lo > 200.0f || hi < 5.0f || hi - lo < 2.0f)
        return fit;

    fit.x = position.x + du;
    fit.y = position.y + dv;
    // Height of the fitted surface at the shifted position, not the brightest pixel. With c0 = 100
    // and the numbers above it is 100 + 0.08 - 0.04 = 100.04.
    fit.peak = c[0] + c[1] * du + c[2] * dv + c[3] * du * du + c[4] * dv * dv + c[5] * du * dv;
    fit.cxx = c[3];
    fit.cyy = c[4];
    fit.offset = std::sqrt(du * du + dv * dv);
    fit.background = lo;

    const int side = n + 2;
    // The square one pixel wider than the patch on each side. If it does not fit into the image,
    // the patch minimum stays as the background.
    if (left - 1 >= 0 && top - 1 >= 0 && left - 1 + side <= image.cols && top - 1 + side <= image.rows) {
        const cv::Mat& border = tables.borderMask[static_cast<std::size_t>(side)];
        double sum = 0;
        int count = 0;
        for (int v = 0; v < side; ++v) {
            const T* row = image.row(top - 1 + v) + left - 1;
            const uchar* mask = border.ptr<uchar>(v);
            for (int u = 0; u < side; ++u)
                if (mask[u]) {
                    sum += static_cast<float>(row[u]);
                    ++count;
                }
        }
        fit.background = static_cast<float>(sum / count);
    }
    return fit;
}

struct Stats {
    double mean = 0, sd = 0;
    int count = 0;
};

// Keeps running sums, so the values need not be stored. For 2 and 4 the mean is 3 and sd = sqrt(20
// / 2 - 9) = 1.
class StatsSum {
public:
    void add(double v) { m_sum += v, m_sq += v * v, ++m_n; }
    Stats stats() const
    {
        Stats s;
        s.count = m_n;
        if (m_n > 0) {
            s.mean = m_sum / m_n;
            // Rounding can push the variance of nearly equal values slightly below zero, and its
            // square root would then be NaN.
            s.sd = std::sqrt(std::max(0.0, m_sq / m_n - s.mean * s.mean));
        }
        return s;
    }

private:
    double m_sum = 0, m_sq = 0;
    int m_n = 0;
};

// Called from find_dots and not from the constructors, so bad settings throw when a search starts.
// A blurSize of zero or less is valid and turns the blur off.
void validate(const laserdot_detector_2d::Params& p)
{
    if (p.blurSize > 0 && p.blurSize % 2 == 0)
        throw std::invalid_argument("laser-dot detector: DotBlurrSize must be odd");
    if (p.ringOuter < 1 || p.ringInner < 0 || p.ringInner > p.ringOuter)
        throw std::invalid_argument("laser-dot detector: DotRingInner/DotRingOuter must satisfy 0 <= inner <= outer, outer >= 1");
}

} // namespace

laserdot_detector_2d::Params LaserDotDetectorSettings::params(bool splitRingTest) const
{
    laserdot_detector_2d::Params p;
    p.minPeak = minPeak;
    p.ringContrastFactor = ringContrastFactor;
    p.neighbourFactor = neighbourFactor;
    p.splitRingTest = splitRingTest;
    p.subpixelPatchSize = subpixelPatchSize;
    p.blurSize = blurSize;
    p.blurSigma = blurSigma;
    p.ringOuter = ringOuter;
    p.ringInner = ringInner;
    return p;
}

laserdot_detector_2d::laserdot_detector_2d(const cv::Mat& image) : laserdot_detector_2d(image, Params()) {}

// Only the address of image is kept, so the image must still exist at each search, and changes to
// its pixels are seen.
laserdot_detector_2d::laserdot_detector_2d(const cv::Mat& image, const Params& params)
    : m_params(params), m_image(&image)
{
    initRingMask(m_params.ringOuter, m_params.ringInner);
}

void laserdot_detector_2d::setRingMask(int outer, int inner) { initRingMask(outer, inner); }

void laserdot_detector_2d::initRingMask(int outer, int inner)
{
    m_ringOffsets.clear();
    if (outer < 0) {
        m_ringMask.release();
        return;
    }
    m_ringMask = cv::Mat::zeros(2 * outer + 1, 2 * outer + 1, CV_8U);
    for (int dy = -outer; dy <= outer; ++dy)
        for (int dx = -outer; dx <= outer; ++dx) {
            // Both radii are inclusive: outer = inner = 2 keeps the four pixels at distance 2.
            // Their offsets count from the mask's upper-left corner, not its centre, to match left
            // and top in testCandidates.
            const int r2 = dx * dx + dy * dy;
            if (inner * inner <= r2 && r2 <= outer * outer) {
                m_ringMask.at<uchar>(dy + outer, dx + outer) = 255;
                m_ringOffsets.emplace_back(dx + outer, dy + outer);
            }
        }
}

// Rows [first, last) of the filtered image F: the float conversion, then the
// Gaussian blur. Each band is computed from the source rows it depends on, so
// its rows equal those of F computed on the whole image.
class laserdot_detector_2d::FilteredBand {
public:
    void compute(const cv::Mat& image, int first, int last, const Params& p)
    {
        m_first = first;
        m_rows = image.rows;
        m_cols = image.cols;
        // The blur needs half a kernel of extra rows above and below. For blurSize 5, rows [100,
        // 132) are computed from rows [98, 134), cut off at the image edges.
        const int k = p.blurSize > 0 ? p.blurSize / 2 : 0;
        const int top = std::max(0, first - k), bottom = std::min(image.rows, last + k);
        cv::Mat converted = view(m_convertedStore, bottom - top, image.cols);
        image.rowRange(top, bottom).convertTo(converted, CV_32F, 1.0, 0.0);
        if (p.blurSize <= 0) {
            m_filtered = converted;
            return;
        }
        // The band is a part of `converted`, whose edges are the image's own
        // wherever the band reaches them: the blur reads the neighbouring rows
        // above and below and reflects only at the image border.
        m_filtered = view(m_filteredStore, last - first, image.cols);
        cv::GaussianBlur(converted.rowRange(first - top, last - top), m_filtered, cv::Size(p.blurSize, p.blurSize),
                         p.blurSigma, p.blurSigma, cv::BORDER_REFLECT_101);
    }

    Rows<float> rows() const { return {m_filtered.data, m_filtered.step, m_first, m_rows, m_cols}; }
    const float* row(int y) const { return m_filtered.ptr<float>(y - m_first); }

    // The 5x5 grey dilation D of F on rows [first, last); F must hold two rows more on each side.
    void dilate(int first, int last, cv::Mat& out) const
    {
        // The rows around the band are part of m_filtered, so the dilation reads them.
        cv::dilate(m_filtered.rowRange(first - m_first, last - m_first), out,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    }

private:
    // A header of exactly rows x cols over `store`, which grows when needed.
    static cv::Mat view(cv::Mat& store, int rows, int cols)
    {
        // Memory is reused when the store has enough rows of the same width. The returned header
        // does not own it, so row pointers taken from a band must not be used after its next
        // compute().
        if (store.rows < rows || store.cols != cols)
            store.create(rows, cols, CV_32F);
        return cv::Mat(rows, cols, CV_32F, store.data, store.step);
    }

    cv::Mat m_convertedStore, m_filteredStore, m_filtered;
    int m_first = 0, m_rows = 0, m_cols = 0;
};

// One thread's working memory, reused by the strips it runs.
struct laserdot_detector_2d::Scratch {
    FilteredBand band;
    cv::Mat dilated;
    std::vector<cv::Point> candidates;
    std::vector<float> ring;
};

// Everything a strip of the search frame contributes, in raster order.
struct laserdot_detector_2d::StripResult {
    std::vector<cv::Point2f> dots;
    std::vector<DotValues> values;
    std::vector<double> ringMeans; // one per candidate
};

// Replaces the contents of dots and values, and returns the average of the candidates' ring means;
// candidates that fail a later test count too.
double laserdot_detector_2d::find_dots(std::vector<cv::Point2f>& dots, std::vector<DotValues>* values)
{
    validate(m_params);
    const int depth = m_image->depth();
    if (m_image->channels() != 1 || (depth != CV_8U && depth != CV_16U && depth != CV_32F && depth != CV_64F))
        throw std::invalid_argument("laser-dot detector: the image must be a single-channel grey image");
    if (m_params.subpixelPatchSize < 3 || m_params.subpixelPatchSize > kMaxPatch || m_params.subpixelPatchSize % 2 == 0)
        KYR_LOG(5, L" DotSubpixelPatchSize %d is not odd in 3..9: no dot can be fitted", m_params.subpixelPatchSize);

    dots.clear();
    dots.reserve(kReserve);
    if (values) {
        values->clear();
        values->reserve(kReserve);
    }
    if (m_useAllCandidates) {
        Scratch scratch;
        scratch.band.compute(*m_image, 0, m_image->rows, m_params);
        return useAllCandidates(scratch.band, dots, values);
    }

    // The search frame in strips of rows; each strip filters the rows it needs,
    // selects its candidates and tests them. The outputs are joined in strip
    // order, which is the candidates' raster order.
    const int r = m_params.ringOuter;
    // A margin of r + 2 keeps the search window, the ring and the 5x5 dilation inside the image.
    // With r = 4 and 100 rows, y runs from 6 to 93 in 3 strips starting at 6, 38 and 70; the last
    // has 24 rows.
    const int y0 = r + 2, y1 = m_image->rows - r - 2;
    const bool frame = y0 < y1 && r + 2 < m_image->cols - r - 2;
    const int strips = frame ? (y1 - y0 + kStripRows - 1) / kStripRows : 0;
    std::vector<StripResult> results(static_cast<std::size_t>(strips));
    tbb::enumerable_thread_specific<Scratch> scratch;
    Kyr::Tools::forEachRange(
        static_cast<std::size_t>(strips),
        [&](std::size_t from, std::size_t to) {
            // Isolated: should the image library run parallel work inside a
            // strip, this thread must not start another strip on the same scratch.
            parallel::isolate([&] {
                Scratch& local = scratch.local();
                for (int s = static_cast<int>(from); s != static_cast<int>(to); ++s) {
                    const int begin = y0 + s * kStripRows;
                    detectStrip(begin, std::min(y1, begin + kStripRows), local, results[static_cast<std::size_t>(s)]);
                }
            });
        },
        1);

    double ringSum = 0;
    std::size_t candidates = 0;
    for (const StripResult& strip : results) {
        for (double mean : strip.ringMeans)
            ringSum += mean;
        candidates += strip.ringMeans.size();
        dots.insert(dots.end(), strip.dots.begin(), strip.dots.end());
        if (values)
            values->insert(values->end(), strip.values.begin(), strip.values.end());
    }
    // Without candidates this is 0.0 / 0.0, a NaN, so callers have to expect that value for an
    // empty or too small search frame.
    return ringSum / static_cast<double>(candidates);
}

void laserdot_detector_2d::detectStrip(int rowBegin, int rowEnd, Scratch& scratch, StripResult& out) const
{
    // F rows for the local-maximum window, the 5x5 dilation and the peak fit with its border square.
    const int n = m_params.subpixelPatchSize;
    // The largest reach of the later steps: r rows for the window, 2 for the dilation, n / 2 + 1
    // for the patch with its border. With r = 4 and n = 9 that is 5, so rows [38, 70) need F on
    // [33, 75).
    const int halo = std::max({m_params.ringOuter, 2, n >= 3 && n <= kMaxPatch ? n / 2 + 1 : 0});
    scratch.band.compute(*m_image, std::max(0, rowBegin - halo), std::min(m_image->rows, rowEnd + halo), m_params);
    selectCandidates(scratch.band, rowBegin, rowEnd, scratch);
    switch (m_image->depth()) {
    case CV_8U: testCandidates<std::uint8_t>(scratch.band, scratch, out); break;
    case CV_16U: testCandidates<std::uint16_t>(scratch.band, scratch, out); break;
    case CV_32F: testCandidates<float>(scratch.band, scratch, out); break;
    default: testCandidates<double>(scratch.band, scratch, out); break;
    }
}

void laserdot_detector_2d::selectCandidates(const FilteredBand& band, int rowBegin, int rowEnd, Scratch& scratch) const
{
    const int r = m_params.ringOuter;
    const int x0 = r + 2, x1 = m_image->cols - r - 2;
    const float minPeak = static_cast<float>(m_params.minPeak);
    scratch.candidates.clear();
    band.dilate(rowBegin, rowEnd, scratch.dilated);
    for (int y = rowBegin; y < rowEnd; ++y) {
        const float* f = band.row(y);
        const float* d = scratch.dilated.ptr<float>(y - rowBegin);
        for (int x = x0; x < x1; ++x) {
            const float v = f[x];
            // Equality with the dilation means that no pixel in the 5x5 neighbourhood is brighter.
            // This quick test spares the other pixels the window scan below.
            if (v != d[x] || !(v > minPeak))
                continue;
            bool keep = true;
            for (int dy = -r; dy <= r && keep; ++dy) {
                const float* w = band.row(y + dy) + x;
                for (int dx = -r; dx <= r; ++dx) {
                    // Ties are broken so that one pixel of a flat pair survives. For equal pixels
                    // at x and x + 1, the left one sees its twin at dx = 1 and stays, while the
                    // right one sees it at dx = -1 and goes; of a vertical pair the upper one
                    // stays.
                    const float u = w[dx];
                    if (u < v)
                        continue;
                    // An equal pixel may stand only here, right below, or in the column to the right.
                    const bool allowed = u == v && ((dx == 0 && (dy == 0 || dy == 1)) || (dx == 1 && dy >= -1 && dy <= 1));
                    if (!allowed) {
                        keep = false;
                        break;
                    }
                }
            }
            if (keep)
                scratch.candidates.emplace_back(x, y);
        }
    }
}

template <class T>
void laserdot_detector_2d::testCandidates(const FilteredBand& band, Scratch& scratch, StripResult& out) const
{
    const cv::Mat& image = *m_image;
    const Rows<float> filtered = band.rows();
    const double k = m_params.ringContrastFactor;
    std::vector<float>& ring = scratch.ring;
    ring.resize(m_ringOffsets.size());
    // A candidate skipped before its ring is measured keeps 0.0 and still counts in the average.
    out.ringMeans.assign(scratch.candidates.size(), 0.0);
    for (std::size_t i = 0; i < scratch.candidates.size(); ++i) {
        const cv::Point p = scratch.candidates[i];
        const int left = p.x - m_params.ringOuter, top = p.y - m_params.ringOuter;
        if (left < 0 || top < 0 || left + m_ringMask.cols > image.cols || top + m_ringMask.rows > image.rows)
            continue;

        // The ring region is read from the caller's image.
        StatsSum all;
        for (std::size_t j = 0; j < m_ringOffsets.size(); ++j) {
            const cv::Point& o = m_ringOffsets[j];
            ring[j] = static_cast<float>(image.ptr<T>(top + o.y)[left + o.x]);
            all.add(ring[j]);
        }
        const Stats s = all.stats();
        out.ringMeans[i] = s.mean;
        if (s.count == 0)
            continue;

        const double peak = filtered.row(p.y)[p.x];
        bool pass = peak > s.mean + k * s.sd;
        if (!pass && m_params.splitRingTest) {
            // A ring across a bright and a dark surface has a large spread that can hide a dot, so
            // it is split at its mean and the peak tested against each part. With half the ring at
            // 10 and half at 50, mean 30 and sd 20, k = 3 asks for more than 90; split, both sds
            // are 0 and a peak of 60 passes with a ratio of 5. A uniform ring has no bright part
            // and fails.
            StatsSum bright, dark;
            for (float v : ring)
                (v > s.mean ? bright : dark).add(v);
            const Stats b = bright.stats(), d = dark.stats();
            pass = b.count > 0 && d.count > 0 && peak > b.mean + k * b.sd && peak > d.mean + k * d.sd &&
                   b.mean / d.mean > 1.5;
        }
        if (!pass)
            continue;
        const DotPeakFit fit = fitPeak(filtered, p, m_params.subpixelPatchSize);
        if (fit.rejected())
            continue;
        out.dots.emplace_back(fit.x, fit.y);
        out.values.emplace_back(fit.peak, fit.cxx, fit.cyy, fit.offset, fit.background, 0.0f);
    }
}

// Fits each 5x5 maximum above minPeak without the window scan or the ring test, so equal pixels of
// a plateau can each yield a dot. No ring is measured, hence the returned 0.
double laserdot_detector_2d::useAllCandidates(const FilteredBand& band, std::vector<cv::Point2f>& dots,
                                              std::vector<DotValues>* values) const
{
    const int r = m_params.ringOuter;
    const int x0 = r + 2, x1 = m_image->cols - r - 2;
    const float minPeak = static_cast<float>(m_params.minPeak);
    const Rows<float> filtered = band.rows();
    const int y0 = r + 2, y1 = m_image->rows - r - 2;
    if (y0 >= y1 || x0 >= x1)
        return 0;
    cv::Mat dilated;
    band.dilate(y0, y1, dilated);
    for (int y = y0; y < y1; ++y) {
        const float* f = band.row(y);
        const float* d = dilated.ptr<float>(y - y0);
        for (int x = x0; x < x1; ++x) {
            if (f[x] != d[x] || !(f[x] > minPeak))
                continue;
            const DotPeakFit fit = fitPeak(filtered, cv::Point(x, y), m_params.subpixelPatchSize);
            if (fit.rejected())
                continue;
            dots.emplace_back(fit.x, fit.y);
            if (values)
                values->emplace_back(fit.peak, fit.cxx, fit.cyy, fit.offset, fit.background, 0.0f);
        }
    }
    return 0;
}

DotPeakFit laserdot_detector_2d::fitDotPeak(const cv::Mat& image, cv::Point position, int n)
{
    if (image.type() == CV_32FC1)
        return fitPeak(wholeImage<float>(image), position, n);
    if (image.type() == CV_8UC1)
        return fitPeak(wholeImage<std::uint8_t>(image), position, n);
    // Other pixel types come back unfitted at the whole-pixel position, as a failed fit does.
    DotPeakFit fit;
    fit.x = static_cast<float>(position.x);
    fit.y = static_cast<float>(position.y);
    return fit;
}

void laserdot_detector_2d::refineCornersSubPix(const std::vector<cv::Mat>& pyramid, int level,
                                               std::vector<cv::Point2f>& points)
{
    if (pyramid.empty() || points.empty() || level < 0 || level >= static_cast<int>(pyramid.size()))
        return;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.01);
    // Each step goes down two entries and doubles the coordinates once, so entries two apart have
    // to differ by a factor of two in size. From level 4, x = 10 becomes about 20 in entry 2 and
    // 40 in entry 0.
    for (int e = level; e >= 0; e -= 2) {
        // These are half sizes: 1 gives a 3x3 search window, and 3 gives a 7x7 one at entry 0.
        const int half = e > 0 ? 1 : 3;
        cv::cornerSubPix(pyramid[static_cast<std::size_t>(e)], points, cv::Size(half, half), cv::Size(-1, -1), criteria);
        if (e > 0)
            for (cv::Point2f& p : points)
                p *= 2.0f;
    }
}

void laserdot_detector_2d::convertKeyPoints(const std::vector<cv::Mat>& pyramid, int level,
                                            std::vector<cv::KeyPoint>& keyPoints)
{
    std::vector<cv::Point2f> points;
    cv::KeyPoint::convert(keyPoints, points);
    refineCornersSubPix(pyramid, level, points);
    // Only the position is written back, so size, angle and response stay. The conversion keeps
    // the order, so index i is the same key point in both vectors.
    for (std::size_t i = 0; i < keyPoints.size() && i < points.size(); ++i)
        keyPoints[i].pt = points[i];
}

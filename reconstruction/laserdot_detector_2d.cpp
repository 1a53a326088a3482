/*
 * Finds bright laser dots in a grey image and locates them to a fraction of a pixel. find_dots
 * converts and optionally blurs the image, picks local maxima, compares each peak with the ring of
 * pixels around it and fits a quadratic surface to the survivors. The blurred copy supplies peaks
 * and fits, while the ring statistics come from the original image. Lookup tables for the fit are
 * built once and shared read-only by the parallel loops. Separate static helpers refine points
 * through an image pyramid.
 */
#include "reconstruction/laserdot_detector_2d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "plugin/VgLogging.h"

namespace {

constexpr int kMaxPatch = 9;
constexpr std::size_t kReserve = 20000;

// Pseudo-inverses of the quadratic design matrices (rows [1, u, v, u^2, v^2, uv])
// for the patch sides 3, 5, 7 and 9, and the border masks of sides 5 to 11.
struct FitTables {
    // Indexed directly by patch side, so the entries for unused sides stay empty; borderMask is
    // indexed the same way up to side 11.
    std::array<std::vector<float>, kMaxPatch + 1> pinv; // 6 x n^2, row major
    std::array<cv::Mat, kMaxPatch + 3> borderMask;

    FitTables()
    {
        for (int n = 3; n <= kMaxPatch; n += 2) {
            const int h = n / 2;
            cv::Mat A(n * n, 6, CV_64F);
            int r = 0;
            // Rows run over v first and u second. fitDotPeak fills its patch in the same order,
            // and the two must stay in step.
            for (int v = -h; v <= h; ++v)
                for (int u = -h; u <= h; ++u, ++r) {
                    double* row = A.ptr<double>(r);
                    row[0] = 1, row[1] = u, row[2] = v, row[3] = u * u, row[4] = v * v, row[5] = u * v;
                }
            // FULL_UV makes u a square matrix of n * n rows, which is what the 6 x n^2 shape of
            // sInv needs in the product below.
            cv::SVD svd(A, cv::SVD::FULL_UV);
            cv::Mat sInv = cv::Mat::zeros(6, n * n, CV_64F);
            for (int i = 0; i < 6; ++i) {
                const double s = svd.w.at<double>(i);
                // Singular values near zero are left at 0 in the inverse instead of blowing up the
                // result.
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
            // Marks the outermost cells without the four corners, 4 * (side - 2) of them: 12 for
            // side 5, 20 for side 7.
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

// T must match the element type of the image, as nothing is checked here; readerFor makes that
// choice. The row comes before the column.
template <class T>
float pixelAt(const cv::Mat& image, int y, int x)
{
    return static_cast<float>(image.ptr<T>(y)[x]);
}

using PixelReader = float (*)(const cv::Mat&, int, int);

// Returns null for types other than these four single-channel ones, which find_dots uses to refuse
// an image before any pixel is read.
PixelReader readerFor(const cv::Mat& image)
{
    switch (image.type()) {
    case CV_8UC1: return &pixelAt<std::uint8_t>;
    case CV_16UC1: return &pixelAt<std::uint16_t>;
    case CV_32FC1: return &pixelAt<float>;
    case CV_64FC1: return &pixelAt<double>;
    default: return nullptr;
    }
}

struct Stats {
    double mean = 0, sd = 0;
    int count = 0;
};

class StatsSum {
public:
    void add(double v) { m_sum += v, m_sq += v * v, ++m_n; }
    Stats stats() const
    {
        Stats s;
        s.count = m_n;
        if (m_n > 0) {
            s.mean = m_sum / m_n;
            // Population deviation from the mean of squares. For 1, 2 and 3 that is sqrt(14/3 -
            // 4), about 0.82. Rounding can push the difference slightly below zero, so it is
            // clamped before the root.
            s.sd = std::sqrt(std::max(0.0, m_sq / m_n - s.mean * s.mean));
        }
        return s;
    }

private:
    double m_sum = 0, m_sq = 0;
    int m_n = 0;
};

// Runs at the start of find_dots, not in the constructor. A blurSize of zero or less means no blur
// and passes; a positive one must be odd because GaussianBlur accepts only odd kernels.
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

// Only the address of the image is kept, so the caller's cv::Mat must outlive the detector.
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
            const int r2 = dx * dx + dy * dy;
            // Squared distances avoid a root, and both radii are inclusive. With inner 1 and outer
            // 2 the squares 1, 2 and 4 pass and 0, 5 and 8 do not, which gives 12 offsets. They
            // are stored from the top-left corner of the mask, not from its centre.
            if (inner * inner <= r2 && r2 <= outer * outer) {
                m_ringMask.at<uchar>(dy + outer, dx + outer) = 255;
                m_ringOffsets.emplace_back(dx + outer, dy + outer);
            }
        }
}

double laserdot_detector_2d::find_dots(std::vector<cv::Point2f>& dots, std::vector<DotValues>* values)
{
    validate(m_params);
    if (!readerFor(*m_image))
        throw std::invalid_argument("laser-dot detector: the image must be a single-channel grey image");
    // A bad patch size is only logged: fitDotPeak returns early for it, before any fit is made.
    if (m_params.subpixelPatchSize < 3 || m_params.subpixelPatchSize > kMaxPatch || m_params.subpixelPatchSize % 2 == 0)
        KYR_LOG(5, L" DotSubpixelPatchSize %d is not odd in 3..9: no dot can be fitted", m_params.subpixelPatchSize);

    cv::Mat filtered;
    // This makes a separate float copy with unchanged grey values, so the in-place blur does not
    // touch the caller's image and minPeak stays in the image's own units.
    m_image->convertTo(filtered, CV_32F, 1.0, 0.0);
    if (m_params.blurSize > 0)
        cv::GaussianBlur(filtered, filtered, cv::Size(m_params.blurSize, m_params.blurSize), m_params.blurSigma,
                         m_params.blurSigma, cv::BORDER_REFLECT_101);
    cv::Mat dilated;
    // Each pixel of dilated holds the maximum of its 5 x 5 surroundings, so a pixel equal to it is
    // a local maximum.
    cv::dilate(filtered, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));

    dots.clear();
    dots.reserve(kReserve);
    if (values) {
        values->clear();
        values->reserve(kReserve);
    }
    // A return of 0 means that the all-candidates mode is on and has already filled the lists; the
    // ring test is then skipped.
    if (useAllCandidates(filtered, dilated, dots, values) == 0)
        return 0;

    const std::vector<cv::Point> candidates = selectCandidates(filtered, dilated);
    const std::size_t n = candidates.size();
    // The loop writes results by candidate index, so threads need no lock. char is used because
    // elements of vector<bool> share bytes and could not be written in parallel.
    std::vector<char> accepted(n, 0);
    std::vector<cv::Point2f> positions(n);
    std::vector<DotValues> candidateValues(n);
    std::vector<double> ringMeans(n, 0.0);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, n, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i)
                accepted[i] = testCandidate(filtered, candidates[i], positions[i], candidateValues[i], ringMeans[i]);
        },
        tbb::auto_partitioner());

    double ringSum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Rejected candidates count too: the result is the average ring brightness over all
        // candidates, not just over accepted dots.
        ringSum += ringMeans[i];
        if (!accepted[i])
            continue;
        // Collecting in index order keeps the output independent of thread timing, and dots and
        // values stay aligned.
        dots.push_back(positions[i]);
        if (values)
            values->push_back(candidateValues[i]);
    }
    return ringSum / static_cast<double>(n);
}

std::vector<cv::Point> laserdot_detector_2d::selectCandidates(const cv::Mat& filtered, const cv::Mat& dilated) const
{
    const int r = m_params.ringOuter;
    // The margin keeps the ring window of radius r inside the image with two pixels to spare. With
    // 20 rows and r = 3, y runs from 5 to 14.
    const int y0 = r + 2, y1 = filtered.rows - r - 2, x0 = r + 2, x1 = filtered.cols - r - 2;
    std::vector<cv::Point> result;
    if (y0 >= y1 || x0 >= x1)
        return result;
    cv::Mat mask = cv::Mat::zeros(filtered.size(), CV_8U);
    const float minPeak = static_cast<float>(m_params.minPeak);
    tbb::parallel_for(
        tbb::blocked_range<int>(y0, y1, 1),
        [&](const tbb::blocked_range<int>& range) {
            for (int y = range.begin(); y != range.end(); ++y) {
                const float* f = filtered.ptr<float>(y);
                const float* d = dilated.ptr<float>(y);
                uchar* m = mask.ptr<uchar>(y);
                for (int x = x0; x < x1; ++x) {
                    const float v = f[x];
                    // Cheap test first, so that the full window is scanned only for pixels that
                    // are a 5 x 5 maximum. The negated comparison also drops NaN.
                    if (v != d[x] || !(v > minPeak))
                        continue;
                    bool keep = true;
                    for (int dy = -r; dy <= r && keep; ++dy) {
                        const float* w = filtered.ptr<float>(y + dy) + x;
                        for (int dx = -r; dx <= r; ++dx) {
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
                    m[x] = keep ? 1 : 0;
                }
            }
        },
        tbb::auto_partitioner());
    // A serial scan of the mask yields candidates row by row, in the same order whatever the
    // threads did.
    for (int y = y0; y < y1; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = x0; x < x1; ++x)
            if (m[x])
                result.emplace_back(x, y);
    }
    return result;
}

bool laserdot_detector_2d::testCandidate(const cv::Mat& filtered, cv::Point p, cv::Point2f& position,
                                         DotValues& values, double& ringMean) const
{
    const cv::Mat& image = *m_image;
    const PixelReader read = readerFor(image);
    const int left = p.x - m_params.ringOuter, top = p.y - m_params.ringOuter;
    if (left < 0 || top < 0 || left + m_ringMask.cols > image.cols || top + m_ringMask.rows > image.rows)
        return false;

    StatsSum ring;
    for (const cv::Point& o : m_ringOffsets)
        ring.add(read(image, top + o.y, left + o.x));
    const Stats all = ring.stats();
    // Stored before any brightness test, because find_dots averages the value for rejected
    // candidates as well.
    ringMean = all.mean;
    if (all.count == 0)
        return false;

    const double peak = filtered.at<float>(p.y, p.x);
    const double k = m_params.ringContrastFactor;
    // The peak must exceed the ring's mean by k deviations. The peak comes from the filtered
    // image, the ring from the original.
    bool pass = peak > all.mean + k * all.sd;
    // Second chance for a dot on a brightness edge, where the mixed ring has a large deviation.
    // With half the ring at 100, half at 20 and k = 3, the limit is 60 + 3 * 40 = 180 and a peak
    // of 150 fails. Split at the mean, each half has deviation 0, 150 exceeds both, and the ratio
    // 100 / 20 = 5 is above 1.5, so it passes.
    if (!pass && m_params.splitRingTest) {
        StatsSum bright, dark;
        for (const cv::Point& o : m_ringOffsets) {
            const double v = read(image, top + o.y, left + o.x);
            (v > all.mean ? bright : dark).add(v);
        }
        const Stats b = bright.stats(), d = dark.stats();
        pass = b.count > 0 && d.count > 0 && peak > b.mean + k * b.sd && peak > d.mean + k * d.sd &&
               b.mean / d.mean > 1.5;
    }
    if (!pass)
        return false;
    const DotPeakFit fit = fitDotPeak(filtered, p, m_params.subpixelPatchSize);
    if (fit.rejected())
        return false;
    position = cv::Point2f(fit.x, fit.y);
    values = DotValues(fit.peak, fit.cxx, fit.cyy, fit.offset, fit.background, 0.0f);
    return true;
}

// Returns 1 without touching the lists when the mode is off, 0 after filling them. Unlike
// selectCandidates it has no rule for equal pixels, so a flat top can yield several dots.
double laserdot_detector_2d::useAllCandidates(const cv::Mat& filtered, const cv::Mat& dilated,
                                              std::vector<cv::Point2f>& dots, std::vector<DotValues>* values) const
{
    if (!m_useAllCandidates)
        return 1;
    const int r = m_params.ringOuter;
    const float minPeak = static_cast<float>(m_params.minPeak);
    for (int y = r + 2; y < filtered.rows - r - 2; ++y) {
        const float* f = filtered.ptr<float>(y);
        const float* d = dilated.ptr<float>(y);
        for (int x = r + 2; x < filtered.cols - r - 2; ++x) {
            if (f[x] != d[x] || !(f[x] > minPeak))
                continue;
            const DotPeakFit fit = fitDotPeak(filtered, cv::Point(x, y), m_params.subpixelPatchSize);
            if (fit.rejected())
                continue;
            dots.emplace_back(fit.x, fit.y);
            if (values)
                values->emplace_back(fit.peak, fit.cxx, fit.cyy, fit.offset, fit.background, 0.0f);
        }
    }
    return 0;
}

// Fits c0 + c1 u + c2 v + c3 u^2 + c4 v^2 + c5 uv to the n x n patch around position and takes the
// surface's stationary point as the dot. Every early return leaves just the start position filled
// in; callers must ask rejected() before using the result.
DotPeakFit laserdot_detector_2d::fitDotPeak(const cv::Mat& image, cv::Point position, int n)
{
    DotPeakFit fit;
    fit.x = static_cast<float>(position.x);
    fit.y = static_cast<float>(position.y);
    const int h = n / 2;
    if (n % 2 == 0 || n < 3 || n > kMaxPatch || image.rows < n || image.cols < n)
        return fit;
    const int left = position.x - h, top = position.y - h;
    if (left < 0 || top < 0 || left + n > image.cols || top + n > image.rows)
        return fit;
    PixelReader read = nullptr;
    if (image.type() == CV_32FC1)
        read = &pixelAt<float>;
    else if (image.type() == CV_8UC1)
        read = &pixelAt<std::uint8_t>;
    else
        return fit;

    std::array<float, kMaxPatch * kMaxPatch> patch{};
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            const float value = read(image, top + v, left + u);
            patch[static_cast<std::size_t>(v * n + u)] = value;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
    // Multiplying the stored pseudo-inverse by the patch gives the least-squares coefficients, so
    // no system is solved per dot.
    const std::vector<float>& P = fitTables().pinv[static_cast<std::size_t>(n)];
    std::array<float, 6> c{};
    for (int i = 0; i < 6; ++i) {
        float sum = 0;
        const float* row = P.data() + i * n * n;
        for (int j = 0; j < n * n; ++j)
            sum += row[j] * patch[static_cast<std::size_t>(j)];
        c[static_cast<std::size_t>(i)] = sum;
    }
    const float det = c[5] * c[5] - 4.0f * c[3] * c[4];
    // A determinant near zero means a flat or ridge-like surface without a single stationary
    // point, and the divisions below would fail.
    if (std::abs(det) < 1.1920929e-7f)
        return fit;
    // Sets both derivatives to zero and solves for u and v. With c1 = 0.8, c3 = c4 = -1 and c2 =
    // c5 = 0, det is -4, du = 1.6 * 0.25 = 0.4 and dv = 0; the peak is then c0 + 0.16.
    const float du = (c[5] * c[2] - 2.0f * c[1] * c[4]) * (-1.0f / det);
    const float dv = (c[5] * c[1] - 2.0f * c[2] * c[3]) * (-1.0f / det);
    // Written as negated comparisons so that a NaN shift is turned away along with one beyond 2.5
    // pixels.
    if (!(std::abs(du) <= 2.5f) || !(std::abs(dv) <= 2.5f))
        return fit;
    // Turns away patches that are bright throughout, dark throughout or nearly flat. The limits
    // are plain grey values, as find_dots does not rescale the image.
    if (lo > 200.0f || hi < 5.0f || hi - lo < 2.0f)
        return fit;

    fit.x = position.x + du;
    fit.y = position.y + dv;
    fit.peak = c[0] + c[1] * du + c[2] * dv + c[3] * du * du + c[4] * dv * dv + c[5] * du * dv;
    fit.cxx = c[3];
    fit.cyy = c[4];
    fit.offset = std::sqrt(du * du + dv * dv);
    fit.background = lo;

    const int side = n + 2;
    // The background is the mean of the cells just outside the patch, 20 of them for n = 5. If
    // that larger square leaves the image, the patch minimum set above stays.
    if (left - 1 >= 0 && top - 1 >= 0 && left - 1 + side <= image.cols && top - 1 + side <= image.rows) {
        const cv::Mat& border = fitTables().borderMask[static_cast<std::size_t>(side)];
        double sum = 0;
        int count = 0;
        for (int v = 0; v < side; ++v)
            for (int u = 0; u < side; ++u)
                if (border.at<uchar>(v, u)) {
                    sum += read(image, top - 1 + v, left - 1 + u);
                    ++count;
                }
        fit.background = static_cast<float>(sum / count);
    }
    return fit;
}

void laserdot_detector_2d::refineCornersSubPix(const std::vector<cv::Mat>& pyramid, int level,
                                               std::vector<cv::Point2f>& points)
{
    if (pyramid.empty() || points.empty() || level < 0 || level >= static_cast<int>(pyramid.size()))
        return;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.01);
    // Points come in as coordinates of pyramid entry `level`. The loop goes down two entries at a
    // time and doubles the points each time, so two entries stand for one halving of the image.
    // From level 4, x = 10 is refined, doubled to about 20 for entry 2, then to about 40 for entry
    // 0.
    for (int e = level; e >= 0; e -= 2) {
        // Half sizes: a 3 x 3 window on the reduced images and 7 x 7 on entry 0.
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
    // Only the position is replaced; size, angle and the other key point fields stay as they were.
    for (std::size_t i = 0; i < keyPoints.size() && i < points.size(); ++i)
        keyPoints[i].pt = points[i];
}

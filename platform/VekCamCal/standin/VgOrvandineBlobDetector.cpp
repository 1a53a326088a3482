// Blob search over a threshold sweep (contours filtered by area, circularity,
// inertia and convexity, grouped across thresholds), an ellipse per group
// refined on sub-pixel edge points where the grey crosses the level midway
// between the blob and the ring around it, then by a blurred-ellipse model
// fitted to the grey of the outline's pixels, and the reading of the code ring
// of coded markers: sampled through the dot's ellipse frame, thresholded at
// the same level, the sector phase chosen that separates the sectors best.
#include "VekCamCal/VgOrvandineBlobDetector.h"

#include "VekCamCal/RingMarkerCode.h"
#include "VgOrvandineBlobDetectorComponents.h"
#include "VgOrvandineBlobDetectorEdgeModel.h"
#include "VgOrvandineBlobDetectorEllipseFit.h"

#include "Parallel/ParallelRanges.h"

#include <opencv2/imgproc.hpp>


#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace Tamv6m2p4i30t0 {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSamplesPerSector = 8;
constexpr int kRingSamples = RingMarkerCode::kSectors * kSamplesPerSector;
constexpr double kReadRadius = 0.5 * (RingMarkerCode::kCodeInner + RingMarkerCode::kCodeOuter);
constexpr double kGapRadius = 0.5 * (RingMarkerCode::kGapInner + RingMarkerCode::kCodeInner);
constexpr double kQuietRadius = 0.5 * (RingMarkerCode::kCodeOuter + RingMarkerCode::kExtent);
// Several read radii spread over the code ring's middle, clear of its edges.
constexpr double kCodeReadSpread = RingMarkerCode::kCodeOuter - RingMarkerCode::kCodeInner - 0.3;
constexpr double kMinSectorMargin = 0.15; // of the contrast: a sector closer to the level is unreadable
constexpr double kMinLightShare = 0.85;   // of the gap and quiet-zone samples

struct Blob {
    cv::Point2d centre;
    double radius = 0.0;
    std::vector<cv::Point> contour;
};

// Twice the area of the closed outline, exact for integer points (as the
// area cv::moments gives it: half its absolute value).
std::int64_t twiceArea(const std::vector<cv::Point>& outline)
{
    std::int64_t sum = 0;
    cv::Point previous = outline.back();
    for (const cv::Point& q : outline) {
        sum += static_cast<std::int64_t>(previous.x) * q.y - static_cast<std::int64_t>(q.x) * previous.y;
        previous = q;
    }
    return sum < 0 ? -sum : sum;
}

// The blobs of one threshold, in working-image pixels: the components'
// outer outlines (the hole a light disc leaves in a dark surrounding, a
// marker's print on a dark wall, is no blob), traced only where the bounding
// box passes, then filtered by the cheaper tests first.
// `search` is the caller's, its buffers reused from threshold to threshold.
std::vector<Blob> blobsAt(const cv::Mat& grey, int threshold, const VgOrvandineBlobDetector::Params& p,
                          double areaScale, blobdetail::ThresholdComponents& search)
{
    const bool dark = !p.filterByColor || p.blobColor == 0;
    search.find(grey, threshold, dark);
    const double minArea = p.minArea * areaScale, maxArea = p.maxArea * areaScale;

    std::vector<Blob> blobs;
    std::vector<cv::Point> contour;
    for (const blobdetail::Component& component : search.components()) {
        const cv::Rect& box = component.box;
        if (p.filterByArea && (box.area() < minArea || 0.25 * kPi * box.area() > 1.5 * maxArea))
            continue;
        // The outline runs through pixel centres inside the box: its area is at most the centres' box.
        if (p.filterByArea && static_cast<double>(box.width - 1) * (box.height - 1) < minArea)
            continue;
        search.outline(component, contour);
        if (contour.size() < 5)
            continue;
        const double area = 0.5 * static_cast<double>(twiceArea(contour)); // cv::moments' m00
        if (area <= 0.0 || (p.filterByArea && (area < minArea || area >= maxArea)))
            continue;
        if (p.filterByCircularity) {
            const double perimeter = cv::arcLength(contour, true);
            const double circularity = 4.0 * kPi * area / (perimeter * perimeter);
            if (circularity < p.minCircularity || circularity >= p.maxCircularity)
                continue;
        }
        const cv::Moments m = cv::moments(contour);
        if (p.filterByInertia) {
            const double d = std::hypot(m.mu20 - m.mu02, 2.0 * m.mu11);
            const double major = m.mu20 + m.mu02 + d, minor = m.mu20 + m.mu02 - d;
            const double ratio = major > 0.0 ? minor / major : 0.0;
            if (ratio < p.minInertiaRatio || ratio >= p.maxInertiaRatio)
                continue;
        }
        const cv::Point2d centre(m.m10 / area, m.m01 / area);
        const int cx = static_cast<int>(std::lround(centre.x)), cy = static_cast<int>(std::lround(centre.y));
        if (p.filterByColor && !search.inside(cx, cy))
            continue;
        if (p.filterByConvexity) {
            std::vector<cv::Point> hull;
            cv::convexHull(contour, hull);
            const double hullArea = cv::contourArea(hull);
            const double convexity = hullArea > 0.0 ? area / hullArea : 0.0;
            if (convexity < p.minConvexity || convexity >= p.maxConvexity)
                continue;
        }
        blobs.push_back({centre, std::sqrt(area / kPi), contour});
    }
    return blobs;
}

// The blobs of every threshold, grouped: one group per place found at
// `minRepeatability` thresholds or more; each group's blobs in threshold order.
std::vector<std::vector<Blob>> groupedBlobs(const cv::Mat& grey, const VgOrvandineBlobDetector::Params& p,
                                            double scale)
{
    std::vector<int> thresholds;
    for (int t = p.minThreshold; t < p.maxThreshold; t += p.thresholdStep)
        thresholds.push_back(t);
    std::vector<std::vector<Blob>> perThreshold(thresholds.size());
    parallel::forEachRange(thresholds.size(), [&](std::size_t begin, std::size_t end) {
        blobdetail::ThresholdComponents search;
        for (std::size_t i = begin; i != end; ++i)
            perThreshold[i] = blobsAt(grey, thresholds[i], p, scale * scale, search);
    });

    const double minDistance = p.minDistBetweenBlobs * scale;
    std::vector<std::vector<Blob>> groups;
    for (std::vector<Blob>& blobs : perThreshold)
        for (Blob& blob : blobs) {
            auto same = std::find_if(groups.begin(), groups.end(), [&](const std::vector<Blob>& g) {
                const Blob& typical = g[g.size() / 2];
                const double d = cv::norm(typical.centre - blob.centre);
                return d < minDistance || d < typical.radius || d < blob.radius;
            });
            if (same == groups.end())
                groups.push_back({std::move(blob)});
            else
                same->push_back(std::move(blob));
        }
    std::erase_if(groups, [&](const std::vector<Blob>& g) { return g.size() < p.minRepeatability; });
    return groups;
}

// Bilinear grey value; empty outside the image.
[[gnu::always_inline]] inline std::optional<double> sample(const cv::Mat& grey, double x, double y)
{
    if (!(x >= 0.0 && y >= 0.0 && x <= grey.cols - 1.0 && y <= grey.rows - 1.0))
        return std::nullopt;
    const int x0 = std::min(static_cast<int>(x), grey.cols - 2 < 0 ? 0 : grey.cols - 2);
    const int y0 = std::min(static_cast<int>(y), grey.rows - 2 < 0 ? 0 : grey.rows - 2);
    const int x1 = std::min(x0 + 1, grey.cols - 1), y1 = std::min(y0 + 1, grey.rows - 1);
    const double fx = x - x0, fy = y - y0;
    const std::uint8_t* r0 = grey.ptr<std::uint8_t>(y0);
    const std::uint8_t* r1 = grey.ptr<std::uint8_t>(y1);
    const double top = r0[x0] + fx * (r0[x1] - r0[x0]);
    const double bottom = r1[x0] + fx * (r1[x1] - r1[x0]);
    return top + fy * (bottom - top);
}

// Bilinear grey value of a point known to lie in [0, cols - 1) x [0, rows - 1):
// the same value as `sample` without its tests.
struct InteriorSampler {
    const std::uint8_t* data;
    std::size_t step;
    int cols, rows;

    explicit InteriorSampler(const cv::Mat& grey)
        : data(grey.data), step(grey.step[0]), cols(grey.cols), rows(grey.rows)
    {
    }
    bool holds(const cv::Point2d& p) const { return p.x >= 0.0 && p.y >= 0.0 && p.x < cols - 1.0 && p.y < rows - 1.0; }
    double operator()(double x, double y) const
    {
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        const int x1 = x0 + 1;
        const double fx = x - x0, fy = y - y0;
        const std::uint8_t* r0 = data + static_cast<std::size_t>(y0) * step;
        const std::uint8_t* r1 = r0 + step;
        const double top = r0[x0] + fx * (r0[x1] - r0[x0]);
        const double bottom = r1[x0] + fx * (r1[x1] - r1[x0]);
        return top + fy * (bottom - top);
    }
};

// cos and sin of 2 pi k / N for k = 0 .. N - 1: the sample angles of a ring.
template <int N>
const std::array<cv::Vec2d, N>& unitCircle()
{
    static const std::array<cv::Vec2d, N> steps = [] {
        std::array<cv::Vec2d, N> out;
        for (int k = 0; k < N; ++k) {
            const double phi = 2.0 * kPi * k / N;
            out[static_cast<std::size_t>(k)] = cv::Vec2d(std::cos(phi), std::sin(phi));
        }
        return out;
    }();
    return steps;
}

// The ellipse's frame: centre and the map of the unit circle onto the ellipse.
struct EllipseFrame {
    cv::Point2d centre;
    cv::Matx22d A;

    explicit EllipseFrame(const cv::RotatedRect& e) : centre(e.center)
    {
        const double t = e.angle * kPi / 180.0;
        A = cv::Matx22d(std::cos(t), -std::sin(t), std::sin(t), std::cos(t)) *
            cv::Matx22d(0.5 * e.size.width, 0.0, 0.0, 0.5 * e.size.height);
    }
    // The image step of one unit of radius at angle phi, and the point at `radius` along it.
    cv::Point2d ray(double phi) const
    {
        const cv::Vec2d v = A * cv::Vec2d(std::cos(phi), std::sin(phi));
        return {v[0], v[1]};
    }
    cv::Point2d along(double radius, const cv::Point2d& direction) const { return centre + radius * direction; }
    // The image step of the unit circle's point (cos, sin).
    cv::Point2d ray(const cv::Vec2d& unit) const
    {
        const cv::Vec2d v = A * unit;
        return {v[0], v[1]};
    }
    // Mean grey of `N` samples at `radius`, and the share above `level`; empty when one is outside.
    template <int N>
    std::optional<std::pair<double, double>> ring(const cv::Mat& grey, double radius, double level) const
    {
        constexpr int n = N;
        double sum = 0.0;
        int above = 0;
        for (const cv::Vec2d& unit : unitCircle<N>()) {
            const cv::Point2d p = along(radius, ray(unit));
            const std::optional<double> v = sample(grey, p.x, p.y);
            if (!v)
                return std::nullopt;
            sum += *v;
            above += *v > level;
        }
        return std::pair{sum / n, static_cast<double>(above) / n};
    }
};

// Grey levels inside the blob and in the ring around it.
struct Levels {
    double inner = 0.0, outer = 0.0;
    double level() const { return 0.5 * (inner + outer); }
    double contrast() const { return std::abs(outer - inner); }
};

std::optional<Levels> levelsOf(const cv::Mat& grey, const EllipseFrame& f)
{
    const std::optional<std::pair<double, double>> centre = f.ring<1>(grey, 0.0, 0.0);
    const std::optional<std::pair<double, double>> inner = f.ring<16>(grey, 0.5, 0.0);
    const std::optional<std::pair<double, double>> outer = f.ring<32>(grey, kGapRadius, 0.0);
    if (!centre || !inner || !outer)
        return std::nullopt;
    return Levels{(centre->first + 16.0 * inner->first) / 17.0, outer->first};
}

// Sub-pixel points of the outline where the grey crosses the level, along
// rays of the ellipse frame from the inside out.
std::vector<cv::Point2d> edgePoints(const cv::Mat& grey, const EllipseFrame& f, const Levels& levels)
{
    const cv::Vec2d axes(cv::norm(f.A * cv::Vec2d(1, 0)), cv::norm(f.A * cv::Vec2d(0, 1)));
    const double major = std::max(axes[0], axes[1]);
    const int n = std::clamp(static_cast<int>(2.0 * kPi * major), 32, 360);
    const double step = 0.25 / major; // about a quarter pixel
    const double level = levels.level();
    const bool rising = levels.outer > levels.inner;
    std::vector<cv::Point2d> points;
    points.reserve(static_cast<std::size_t>(n));
    const auto valueAt = [&grey, &f](double r, const cv::Point2d& direction) {
        const cv::Point2d p = f.along(r, direction);
        return sample(grey, p.x, p.y);
    };
    const auto crosses = [rising, level](double previous, double v) {
        return (rising && previous < level && v >= level) || (!rising && previous > level && v <= level);
    };
    const InteriorSampler interior(grey);
    // The fewest rays, those of every small blob, from the fixed table (the same angles).
    const std::array<cv::Vec2d, 32>& fewest = unitCircle<32>();
    for (int k = 0; k < n; ++k) {
        const cv::Point2d direction =
            n == 32 ? f.ray(fewest[static_cast<std::size_t>(k)]) : f.ray(2.0 * kPi * k / n);
        // A ray wholly inside the image (its points move monotonically with r) needs no tests.
        if (interior.holds(f.along(0.5, direction)) && interior.holds(f.along(1.5, direction))) {
            cv::Point2d p = f.along(0.5, direction);
            double previous = interior(p.x, p.y);
            for (double r = 0.5 + step; r <= 1.5; r += step) {
                p = f.along(r, direction);
                const double v = interior(p.x, p.y);
                if (crosses(previous, v)) {
                    const double s = (level - previous) / (v - previous);
                    points.push_back(f.along(r - step + s * step, direction));
                    break;
                }
                previous = v;
            }
            continue;
        }
        std::optional<double> previous = valueAt(0.5, direction);
        for (double r = 0.5 + step; previous && r <= 1.5; r += step) {
            const std::optional<double> v = valueAt(r, direction);
            if (!v)
                break;
            if (crosses(*previous, *v)) {
                const double s = (level - *previous) / (*v - *previous);
                points.push_back(f.along(r - step + s * step, direction));
                break;
            }
            previous = v;
        }
    }
    return points;
}

// Root mean square distance of the points from the ellipse (to first order).
double residualOf(const std::vector<cv::Point2d>& points, const cv::RotatedRect& e)
{
    const EllipseFrame f(e);
    const cv::Matx22d inverse = f.A.inv();
    double sum = 0.0;
    for (const cv::Point2d& p : points) {
        const cv::Vec2d q = inverse * cv::Vec2d(p.x - f.centre.x, p.y - f.centre.y);
        const double length = cv::norm(q);
        if (length <= 0.0)
            continue;
        const double d = (length - 1.0) * cv::norm(f.A * (q / length));
        sum += d * d;
    }
    return points.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(points.size()));
}

// Fits the ellipse to points taken relative to `origin` (better conditioned).
std::optional<cv::RotatedRect> fitAbout(const std::vector<cv::Point2d>& points, cv::Point2d origin)
{
    if (points.size() < 6)
        return std::nullopt;
    std::vector<cv::Point2f> local;
    local.reserve(points.size());
    for (const cv::Point2d& p : points)
        local.emplace_back(static_cast<float>(p.x - origin.x), static_cast<float>(p.y - origin.y));
    cv::RotatedRect e = blobdetail::fitEllipse(local);
    if (!(e.size.width > 0.f && e.size.height > 0.f) || !std::isfinite(e.center.x) || !std::isfinite(e.center.y))
        return std::nullopt;
    e.center = cv::Point2f(static_cast<float>(e.center.x + origin.x), static_cast<float>(e.center.y + origin.y));
    return e;
}

struct Ellipse {
    cv::RotatedRect rect;
    double residual = 0.0;
    Levels levels;
};

std::optional<Ellipse> measure(const cv::Mat& grey, const Blob& blob, const VgOrvandineBlobDetector::Params& p)
{
    std::vector<cv::Point2d> contour(blob.contour.begin(), blob.contour.end());
    std::optional<cv::RotatedRect> e = fitAbout(contour, blob.centre);
    if (!e)
        return std::nullopt;
    const int passes = p.refineEdges ? 2 : 0;
    // The refinement replaces the outline's residual.
    Ellipse out{*e, passes > 0 ? 0.0 : residualOf(contour, *e), {}};
    for (int pass = 0; pass <= passes; ++pass) {
        const EllipseFrame frame(out.rect);
        const std::optional<Levels> levels = levelsOf(grey, frame);
        if (!levels)
            return std::nullopt;
        out.levels = *levels;
        if (pass == passes)
            break;
        const std::vector<cv::Point2d> edge = edgePoints(grey, frame, *levels);
        const std::optional<cv::RotatedRect> refined = fitAbout(edge, cv::Point2d(out.rect.center));
        if (!refined || cv::norm(cv::Point2d(refined->center - out.rect.center)) > 0.5 * std::max(e->size.width, 1.f))
            return std::nullopt;
        out.rect = *refined;
        out.residual = residualOf(edge, *refined);
    }
    const bool dark = !p.filterByColor || p.blobColor == 0;
    const double signedContrast = dark ? out.levels.outer - out.levels.inner : out.levels.inner - out.levels.outer;
    if (signedContrast < p.minContrast || (p.maxFitResidual > 0.0 && out.residual > p.maxFitResidual))
        return std::nullopt;
    // A blob kept has the last word on its ellipse said by the intensity fit on the outline's
    // pixels; the residual stays the edge points' scatter about their own ellipse (a blur moves
    // the midway crossings of a small blob inwards, not its outline).
    if (passes > 0)
        if (const std::optional<cv::RotatedRect> model =
                blobdetail::fitBlurredEllipse(grey, {out.rect, out.levels.inner, out.levels.outer}))
            out.rect = *model;
    return out;
}

struct Reading {
    int code = 0;
    double validity = 0.0;
};

// Steps of the reading: the gap and the quiet zone light, the 16 sector means
// of the best phase all clearly on one side of the level, a valid word.
std::optional<Reading> readCode(const cv::Mat& grey, const Ellipse& e, int radii)
{
    const EllipseFrame f(e.rect);
    const double level = e.levels.level(), contrast = e.levels.contrast();
    const std::optional<std::pair<double, double>> gap = f.ring<32>(grey, kGapRadius, level);
    const std::optional<std::pair<double, double>> quiet = f.ring<64>(grey, kQuietRadius, level);
    if (!gap || !quiet || gap->second < kMinLightShare || quiet->second < kMinLightShare)
        return std::nullopt;

    std::array<double, kRingSamples> values{};
    for (int j = 0; j < kRingSamples; ++j) {
        const cv::Point2d direction = f.ray(unitCircle<kRingSamples>()[static_cast<std::size_t>(j)]);
        double sum = 0.0;
        for (int r = 0; r < radii; ++r) {
            const double t = radii == 1 ? 0.0 : static_cast<double>(r) / (radii - 1) - 0.5;
            const cv::Point2d q = f.along(kReadRadius + t * kCodeReadSpread, direction);
            const std::optional<double> v = sample(grey, q.x, q.y);
            if (!v)
                return std::nullopt;
            sum += *v;
        }
        values[static_cast<std::size_t>(j)] = sum / radii;
    }

    double bestScore = -1.0, bestMargin = 0.0;
    std::uint16_t word = 0;
    for (int phase = 0; phase < kSamplesPerSector; ++phase) {
        double score = 0.0, margin = contrast;
        std::uint16_t w = 0;
        for (int k = 0; k < RingMarkerCode::kSectors; ++k) {
            double mean = 0.0;
            for (int j = 0; j < kSamplesPerSector; ++j)
                mean += values[static_cast<std::size_t>((k * kSamplesPerSector + phase + j) % kRingSamples)];
            mean /= kSamplesPerSector;
            score += std::abs(mean - level);
            margin = std::min(margin, std::abs(mean - level));
            w = static_cast<std::uint16_t>((w << 1) | (mean < level ? 1 : 0));
        }
        if (score > bestScore) {
            bestScore = score;
            bestMargin = margin;
            word = w;
        }
    }
    const double validity = contrast > 0.0 ? bestMargin / contrast : 0.0;
    if (validity < kMinSectorMargin)
        return std::nullopt;
    const std::optional<int> code = RingMarkerCode::decode(word);
    if (!code)
        return std::nullopt;
    return Reading{*code, validity};
}

cv::Mat greyOf(const cv::Mat& image)
{
    if (image.depth() != CV_8U)
        return {};
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image;
    else if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else if (image.channels() == 4)
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

// Code-ring sectors are round enough to pass as plain circles: a plain blob
// whose centre lies on the print of a read marker is part of that marker.
void dropPrintedParts(std::vector<CircularMarker>& markers)
{
    std::vector<EllipseFrame> prints;
    for (const CircularMarker& m : markers)
        if (m.isCoded())
            prints.emplace_back(m.ellipse);
    std::erase_if(markers, [&](const CircularMarker& m) {
        return !m.isCoded() && std::any_of(prints.begin(), prints.end(), [&](const EllipseFrame& f) {
                   const cv::Vec2d q = f.A.inv() * cv::Vec2d(m.ellipse.center.x - f.centre.x,
                                                             m.ellipse.center.y - f.centre.y);
                   return cv::norm(q) < RingMarkerCode::kExtent;
               });
    });
}

// The marker of one blob in input pixels (the working image `scale` times
// the input's size); empty when its ellipse cannot be measured.
std::optional<CircularMarker> markerOf(const cv::Mat& working, const Blob& blob,
                                       const VgOrvandineBlobDetector::Params& p, double scale)
{
    const std::optional<Ellipse> e = measure(working, blob, p);
    if (!e)
        return std::nullopt;
    const auto toInput = [scale](cv::Point2f q) {
        return cv::Point2f(static_cast<float>((q.x + 0.5) / scale - 0.5), static_cast<float>((q.y + 0.5) / scale - 0.5));
    };
    const bool dark = !p.filterByColor || p.blobColor == 0;
    CircularMarker marker;
    marker.ellipse = cv::RotatedRect(toInput(e->rect.center),
                                     cv::Size2f(static_cast<float>(e->rect.size.width / scale),
                                                static_cast<float>(e->rect.size.height / scale)),
                                     e->rect.angle);
    marker.fitResidual = e->residual / scale;
    marker.id = dark ? p.blackCircleId : p.whiteCircleId;
    if (dark && p.readCodes)
        if (const std::optional<Reading> reading = readCode(working, *e, p.codeReadRadii)) {
            marker.id = reading->code;
            marker.extentFactor = RingMarkerCode::kExtent;
            marker.validity = reading->validity;
        }
    return marker;
}

void validate(const VgOrvandineBlobDetector::Params& p)
{
    if (p.thresholdStep <= 0)
        throw std::invalid_argument("blob detector: the threshold step must be positive");
    if (p.minRepeatability < 1)
        throw std::invalid_argument("blob detector: the minimum repeatability must be at least 1");
    if (!(p.scale > 0.0 && p.scale <= 1.0))
        throw std::invalid_argument("blob detector: the working scale must lie in (0, 1]");
    if (p.codeReadRadii < 1 || p.codeReadRadii > 9)
        throw std::invalid_argument("blob detector: the code ring is read at 1 to 9 radii");
}

} // namespace

VgOrvandineBlobDetector::VgOrvandineBlobDetector() : VgOrvandineBlobDetector(Params()) {}

VgOrvandineBlobDetector::VgOrvandineBlobDetector(const Params& params) : m_params(params) { validate(m_params); }

void VgOrvandineBlobDetector::detect(const cv::Mat& image, std::vector<CircularMarker>& markers,
                                     const cv::Mat& mask) const
{
    markers.clear();
    const cv::Mat grey = greyOf(image);
    if (grey.empty())
        return;
    const bool masked = !mask.empty();
    if (masked && (mask.size() != grey.size() || mask.type() != CV_8UC1))
        return;

    cv::Mat working = grey;
    if (m_params.scale < 1.0) {
        const cv::Size size(std::max(1, static_cast<int>(std::lround(grey.cols * m_params.scale))),
                            std::max(1, static_cast<int>(std::lround(grey.rows * m_params.scale))));
        cv::resize(grey, working, size, 0, 0, cv::INTER_AREA);
    }
    const double scale = static_cast<double>(working.cols) / grey.cols;
    // The groups are measured side by side; the markers keep the groups' order.
    const std::vector<std::vector<Blob>> groups = groupedBlobs(working, m_params, scale);
    std::vector<std::optional<CircularMarker>> found(groups.size());
    parallel::forEachIndex(groups.size(), [&](std::size_t i) {
        found[i] = markerOf(working, groups[i][groups[i].size() / 2], m_params, scale);
    });
    for (const std::optional<CircularMarker>& marker : found) {
        if (!marker)
            continue;
        if (masked) {
            const int x = static_cast<int>(std::lround(marker->ellipse.center.x));
            const int y = static_cast<int>(std::lround(marker->ellipse.center.y));
            if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows || mask.at<std::uint8_t>(y, x) == 0)
                continue;
        }
        markers.push_back(*marker);
    }
    dropPrintedParts(markers);
    std::sort(markers.begin(), markers.end(), [](const CircularMarker& a, const CircularMarker& b) {
        return a.ellipse.center.y != b.ellipse.center.y ? a.ellipse.center.y < b.ellipse.center.y
                                                        : a.ellipse.center.x < b.ellipse.center.x;
    });
}

} // namespace Tamv6m2p4i30t0

// The merge of nearly collinear segments, shared by every element type the
// detector's merge template is used with.
#include "src/Edges/LineDetection.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <span>

namespace Kyr::Edges {

namespace {

constexpr double kPi = 3.14159265358979323846;
// More bins than this only cost memory: wider bins still hold every pair
// closer than the merge angle in the same or neighbouring bins.
constexpr double kMaxBins = 36000.0;

// The geometry of one element, cached so that the pair tests need not recompute it. An element of
// zero length gets NaN line coefficients (0 / 0), so it can merge only with a longer one: two of
// them fail the line-distance test, whose comparison is false for NaN.
struct Element {
    cv::Point2d p1, p2;
    double angle = 0.0, length = 0.0;
    double a = 0.0, b = 0.0, c = 0.0; // normalised line
    cv::Rect2d box;

    void set(const cv::Vec4d& e, double margin)
    {
        p1 = {e[0], e[1]};
        p2 = {e[2], e[3]};
        angle = std::atan2(p1.y - p2.y, p1.x - p2.x);
        // Folds the direction into (0, pi] so that the order of the end points does not matter:
        // (0,0)-(10,0) gives atan2(0, -10) = pi, and the reverse gives 0, which becomes pi too.
        if (angle <= 0.0) angle += kPi;
        length = std::hypot(p2.x - p1.x, p2.y - p1.y);
        a = (p1.y - p2.y) / length;
        b = (p2.x - p1.x) / length;
        c = (p2.y * p1.x - p1.y * p2.x) / length;
        box = {std::min(p1.x, p2.x) - margin, std::min(p1.y, p2.y) - margin, std::abs(p2.x - p1.x) + 2 * margin,
               std::abs(p2.y - p1.y) + 2 * margin};
    }
    bool inBox(const cv::Point2d& q) const
    {
        return q.x >= box.x && q.x < box.x + box.width && q.y >= box.y && q.y < box.y + box.height;
    }
    double lineDistance(const cv::Point2d& q) const { return std::abs(a * q.x + b * q.y + c); }
};

double pointToSegment(const cv::Point2d& q, const cv::Point2d& s, const cv::Point2d& e)
{
    const cv::Point2d d = e - s;
    const double len2 = d.dot(d);
    // A zero-length segment gets t = -1 and so falls through to the end-point distances instead of
    // dividing by zero. For s = (0,0), e = (10,0), q = (12,0), t is 1.2 and the result is 2, the
    // distance to e.
    const double t = len2 > 0.0 ? (q - s).dot(d) / len2 : -1.0;
    if (t >= 0.0 && t <= 1.0) return std::abs(d.x * (q.y - s.y) - d.y * (q.x - s.x)) / std::sqrt(len2);
    return std::min(std::hypot(q.x - s.x, q.y - s.y), std::hypot(q.x - e.x, q.y - e.y));
}

} // namespace

std::vector<bool> LineDetection::mergeNearlyCollinear(MergeList& list, std::size_t n) const
{
    std::vector<bool> removed(n, false);
    const double maxAngle = params.mergeMaxAngleDeg * kPi / 180.0;
    if (n < 2 || !(maxAngle > 0.0)) return removed;
    const double margin = std::max(params.mergeMaxLineDist, params.mergeMaxGap);
    // Rounding the count down makes a bin at least as wide as the merge angle, so two angles
    // closer than that lie in the same or adjoining bins. For 7 degrees, 180 / 7 = 25.7 gives 25
    // bins of 7.2 degrees.
    const std::size_t binCount = static_cast<std::size_t>(std::clamp(std::floor(kPi / maxAngle), 1.0, kMaxBins));
    const double binWidth = kPi / static_cast<double>(binCount);

    // The elements of bin b, in list order: order[first[b]] .. order[first[b + 1] - 1].
    std::vector<Element> el(n);
    std::vector<std::size_t> binOf(n), first(binCount + 1, 0), order(n);
    for (std::size_t i = 0; i < n; ++i) {
        el[i].set(list.ends(i), margin);
        const double bin = std::floor(el[i].angle / binWidth);
        // An angle of exactly pi would land one past the end; the clamp puts it in the last bin.
        binOf[i] = static_cast<std::size_t>(std::clamp(bin, 0.0, static_cast<double>(binCount - 1)));
        ++first[binOf[i] + 1];
    }
    // The counts were stored one place up, so the running sum turns them into start offsets:
    // counts 2, 0, 3 become 0, 2, 2, 5.
    for (std::size_t b = 0; b < binCount; ++b) first[b + 1] += first[b];
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < n; ++i) order[next[binOf[i]]++] = i;
    const auto bin = [&](std::size_t b) {
        return std::span<const std::size_t>(order.data() + first[b], first[b + 1] - first[b]);
    };

    // Merges j into i when every test passes; true when it did.
    const auto tryPair = [&](std::size_t i, std::size_t j) {
        const bool jLonger = el[j].length >= el[i].length;
        const Element& L = jLonger ? el[j] : el[i];
        const Element& S = jLonger ? el[i] : el[j];
        if (!L.inBox(S.p1) && !L.inBox(S.p2)) return false;
        // Directions repeat every pi, so 179 and 1 degrees are 2 apart: d is 178, and pi - d gives
        // the 2.
        double d = std::fmod(el[i].angle - el[j].angle, kPi);
        if (d < 0.0) d += kPi;
        if (!(std::min(d, kPi - d) < maxAngle)) return false;
        if (!(L.lineDistance(S.p1) < params.mergeMaxLineDist && L.lineDistance(S.p2) < params.mergeMaxLineDist))
            return false;
        // Two segments that do not cross are closest at one of their four end points, so these
        // four distances give the gap.
        const double gap = std::min({pointToSegment(el[j].p1, el[i].p1, el[i].p2),
                                     pointToSegment(el[j].p2, el[i].p1, el[i].p2),
                                     pointToSegment(el[i].p1, el[j].p1, el[j].p2),
                                     pointToSegment(el[i].p2, el[j].p1, el[j].p2)});
        if (!(gap < params.mergeMaxGap)) return false;
        if (list.merge(i, j, el[i].length, el[j].length)) list.swap(i, j);
        // The merge moved the end points, so the cached geometry must follow before i meets its
        // next partner. The element stays in the bin of its first angle.
        el[i].set(list.ends(i), margin);
        removed[j] = true;
        return true;
    };
    const auto pass = [&](std::span<const std::size_t> own, std::span<const std::size_t> partners) {
        bool merged = false;
        for (const std::size_t i : own) {
            if (removed[i]) continue;
            for (const std::size_t j : partners)
                if (j != i && !removed[j] && !removed[i]) merged = tryPair(i, j) || merged;
        }
        return merged;
    };
    for (std::size_t b = 0; b < binCount; ++b) {
        // The bin before b takes b as its partner in its own turn, and the modulo joins the last
        // bin to the first because angles near pi and near 0 are the same direction. A merge
        // lengthens a segment, which may bring it near elements already tested, hence one repeat.
        for (const std::size_t nb : {b, (b + 1) % binCount}) {
            if (pass(bin(b), bin(nb))) pass(bin(b), bin(nb));
        }
    }
    return removed;
}

int LineDetection::merge2LinesegsPrecompLength(LineSeg2d& a, const LineSeg2d& b, double, double)
{
    const std::vector<cv::Point2f> ends = {
        {static_cast<float>(a.x1), static_cast<float>(a.y1)}, {static_cast<float>(a.x2), static_cast<float>(a.y2)},
        {static_cast<float>(b.x1), static_cast<float>(b.y1)}, {static_cast<float>(b.x2), static_cast<float>(b.y2)}};
    cv::Vec4f line;
    cv::fitLine(ends, line, cv::DIST_L2, 0.0, 0.01, 0.01);
    const double vx = line[0], vy = line[1], x0 = line[2], y0 = line[3];
    const double v2 = vx * vx + vy * vy;
    double tmin = 0.0, tmax = 0.0;
    bool first = true;
    for (const cv::Point2d p : {cv::Point2d(a.x1, a.y1), cv::Point2d(a.x2, a.y2), cv::Point2d(b.x1, b.y1),
                                cv::Point2d(b.x2, b.y2)}) {
        // Position of the end point along the fitted line, measured from the line's own point.
        // Merging (0,0)-(10,0) with (12,0)-(20,0) fits through the mean x = 10.5, so t runs from
        // -10.5 to 9.5 and a becomes 20 pixels long. Only a's coordinates change; its scaleMask
        // stays.
        const double t = (vx * (p.x - x0) + vy * (p.y - y0)) / v2;
        tmin = first ? t : std::min(tmin, t);
        tmax = first ? t : std::max(tmax, t);
        first = false;
    }
    a.x1 = x0 + vx * tmin;
    a.y1 = y0 + vy * tmin;
    a.x2 = x0 + vx * tmax;
    a.y2 = y0 + vy * tmax;
    return 0;
}

int LineDetection::merge2Linesegs(LineSeg2d& a, const LineSeg2d& b)
{
    return merge2LinesegsPrecompLength(a, b, a.length(), b.length());
}

void LineDetection::mergeLines(const std::vector<LineSeg2d>& in, std::vector<LineSeg2d>& out) const
{
    mergeLinesegs(
        in, out, [](const LineSeg2d& s) { return cv::Vec4d(s.x1, s.y1, s.x2, s.y2); },
        [](LineSeg2d& a, LineSeg2d& b, double la, double lb) { return merge2LinesegsPrecompLength(a, b, la, lb); });
}

} // namespace Kyr::Edges

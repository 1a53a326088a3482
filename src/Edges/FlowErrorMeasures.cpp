/*
 * Measures how far tracked points stray from a known flow field. For each point the reference
 * vector is picked from the field and compared with the tracked displacement, giving end-point and
 * angular errors and the parts along and across a given direction. The per-point and the averaging
 * functions share the same test of which points count, so their counts agree for the same input.
 */
#include "src/Edges/FlowErrorMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kyr::Edges::FlowErrorMeasures {

namespace {

// Marks a field entry without a known flow; it is compared exactly, so a field must hold this very
// value.
constexpr float kUnknown = std::numeric_limits<float>::max();
// Fills the per-point results of points that do not count, so it must be filtered out before any
// statistics.
constexpr double kNotCounted = std::numeric_limits<double>::max();

// The largest of the four entries around p; false when one is unknown.
bool lookUp(const cv::Mat_<cv::Vec2f>& field, int ix, int iy, cv::Vec2d& g)
{
    const cv::Vec2f candidates[4] = {field(iy, ix), field(iy, ix + 1), field(iy + 1, ix), field(iy + 1, ix + 1)};
    // Starting below zero lets an entry with zero flow be chosen too; on equal lengths the first
    // one stays.
    double best = -1.0;
    for (const cv::Vec2f& c : candidates) {
        // One unknown neighbour rejects the point, even when the other three are known.
        if (c[0] == kUnknown) return false;
        const double m = std::hypot(static_cast<double>(c[0]), static_cast<double>(c[1]));
        if (m > best) {
            best = m;
            g = cv::Vec2d(c[0], c[1]);
        }
    }
    return true;
}

struct PointErrors {
    double endpoint, angular, along, across;
};

// The errors of point i, false when it does not count.
bool pointErrors(const cv::Point2f& p, const cv::Point2f& t, unsigned char status,
                 const cv::Mat_<cv::Vec2f>& field, const cv::Vec2d& d, PointErrors& e)
{
    if (status == 0) return false;
    const double fx = std::floor(static_cast<double>(p.x)), fy = std::floor(static_cast<double>(p.y));
    // The neighbours at +1 must exist, so in a field 640 wide the largest usable column is 638.
    // Written as a negated condition, the test also rejects NaN coordinates.
    if (!(fx >= 0.0 && fx < field.cols - 1.0 && fy >= 0.0 && fy < field.rows - 1.0)) return false;
    cv::Vec2d g;
    if (!lookUp(field, static_cast<int>(fx), static_cast<int>(fy), g)) return false;
    const cv::Vec2d f(static_cast<double>(t.x) - p.x, static_cast<double>(t.y) - p.y);
    // The across direction is d turned by 90 degrees. With d = (1, 0), reference (2, 0) and
    // displacement (5, 4), the difference (3, 4) gives along 3, across 4 and end-point error 5. d
    // must have unit length for these to be in pixels.
    const cv::Vec2d n(-d[1], d[0]);
    e.angular = angularError(g, f);
    e.endpoint = endpointError(g, f);
    e.along = std::abs(d.dot(f - g));
    e.across = std::abs(n.dot(f - g));
    return true;
}

void put(std::vector<double>* out, std::size_t i, double v)
{
    if (out) (*out)[i] = v;
}

} // namespace

// Angle in degrees between the two flows extended by a third component of 1, which keeps the norms
// above zero even without motion: (0, 0) against (1, 0) gives 45.
double angularError(const cv::Vec2d& u, const cv::Vec2d& v)
{
    const cv::Vec3d a(u[0], u[1], 1.0), b(v[0], v[1], 1.0);
    const double c = a.dot(b) / (cv::norm(a) * cv::norm(b));
    // Rounding can push the cosine of equal vectors just past 1, where acos would return NaN.
    return std::acos(std::clamp(c, -1.0, 1.0)) * 57.29577951308232;
}

double endpointError(const cv::Vec2d& u, const cv::Vec2d& v) { return cv::norm(v - u); }

double directionalError(const cv::Vec2d& u, const cv::Vec2d& v, const cv::Vec2d& d) { return std::abs((u - v).dot(d)); }

void calcErrors(const std::vector<cv::Point2f>& points, const std::vector<cv::Point2f>& tracked,
                const std::vector<unsigned char>& status, const cv::Mat_<cv::Vec2f>& groundTruth, int& count,
                std::vector<double>* endpointErrors, std::vector<double>* angularErrors, cv::Vec2d d,
                std::vector<double>* alongErrors, std::vector<double>* acrossErrors)
{
    count = 0;
    const std::size_t n = points.size();
    // Requested outputs are resized to one entry per point, so index i matches points[i] whether
    // or not the point counts.
    for (std::vector<double>* out : {endpointErrors, angularErrors, alongErrors, acrossErrors})
        if (out) out->assign(n, kNotCounted);
    for (std::size_t i = 0; i < n; ++i) {
        PointErrors e{};
        // The size tests come first and guard the indexing; points beyond the end of tracked or
        // status simply do not count.
        if (i >= tracked.size() || i >= status.size() ||
            !pointErrors(points[i], tracked[i], status[i], groundTruth, d, e))
            continue;
        ++count;
        put(endpointErrors, i, e.endpoint);
        put(angularErrors, i, e.angular);
        put(alongErrors, i, e.along);
        put(acrossErrors, i, e.across);
    }
}

void calcErrorsAvg(const std::vector<cv::Point2f>& points, const std::vector<cv::Point2f>& tracked,
                   const std::vector<unsigned char>& status, const cv::Mat_<cv::Vec2f>& groundTruth, int& count,
                   double* endpointError, double* angularError, cv::Vec2d d, double* alongError,
                   double* acrossError)
{
    count = 0;
    double sums[4] = {};
    for (std::size_t i = 0; i < points.size(); ++i) {
        PointErrors e{};
        if (i >= tracked.size() || i >= status.size() ||
            !pointErrors(points[i], tracked[i], status[i], groundTruth, d, e))
            continue;
        ++count;
        sums[0] += e.endpoint;
        sums[1] += e.angular;
        sums[2] += e.along;
        sums[3] += e.across;
    }
    double* outputs[4] = {endpointError, angularError, alongError, acrossError};
    // Null outputs are skipped. Without a counted point the quotient is 0.0 / 0, a NaN, so count
    // tells whether the means can be used.
    for (int k = 0; k < 4; ++k)
        if (outputs[k]) *outputs[k] = sums[k] / count;
}

} // namespace Kyr::Edges::FlowErrorMeasures

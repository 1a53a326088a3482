/*
 * Carries line segments from one frame to the next. Control points are spread along each old
 * segment and moved by optical flow checked forward and backward, then a line is fitted to the
 * survivors by RANSAC and checked against the image gradient. The state bits of a feature steer
 * everything after that: 0 means still good, and the later steps skip, drop or delete features
 * with another value. processFrame fixes the order of the steps, and when too few good lines
 * remain it detects new ones outside the areas already covered. The per-frame lists hold raw
 * pointers to features that were added to the sequence's LineFeatures, so deletion comes last.
 * Random draws are kept apart from the parallel fitting, so results do not depend on how threads
 * are scheduled.
 */
#include "src/Tracking/FlowBasedLinesegTracker.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Sequence.h"
#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/Edges/CvHelper.h"
#include "src/Edges/EdgeOptions.h"
#include "src/Edges/OptFlow.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace Kyr::Edges {

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Values stored here by this code: 0 good, 2 no line found, 3 not confirmed by the gradient, 4 too
// short, 6 too curved, and Merged for a segment absorbed by another. Too few tracked points leave
// the default status of SegmentFit.
constexpr std::uint32_t kStateMask = Tam::LineFeatureFlag::StateMask;

// Taken from the steady clock, so differences stay right when the system time is changed; the
// value itself is not a time of day.
double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::uint64_t tickSeed()
{
    const auto ms = static_cast<std::uint64_t>(nowMs());
    // A multiply-with-carry generator such as cv::RNG would return zeros for ever from state 0, so
    // that value is replaced.
    return ms ? ms : 0xFFFFFFFFull;
}

// Option values outside 1 to 5 fall back to plain least squares.
int distType(int option)
{
    switch (option) {
    case 1: return cv::DIST_WELSCH;
    case 2: return cv::DIST_HUBER;
    case 3: return cv::DIST_FAIR;
    case 4: return cv::DIST_L1;
    case 5: return cv::DIST_L12;
    default: return cv::DIST_L2;
    }
}

unsigned stateOf(const Tam::LineFeature* f) { return f->flags() & kStateMask; }
// Replaces the state bits alone; the other flags of the feature survive, and bits of s outside the
// mask are cut off.
void setState(Tam::LineFeature* f, unsigned s) { f->flags((f->flags() & ~kStateMask) | (s & kStateMask)); }

LineSeg2d segmentOf(const Tam::LineFeature* f)
{
    const auto& s = f->segment();
    return {s[0], s[1], s[2], s[3], static_cast<std::int32_t>(f->detectionMask())};
}

void setSegment(Tam::LineFeature* f, const LineSeg2d& s)
{
    f->segment({s.x1, s.y1, s.x2, s.y2});
    f->detectionMask(static_cast<std::uint32_t>(s.scaleMask));
}

cv::Vec2f unitDirection(const Tam::LineFeature* f)
{
    const auto& s = f->segment();
    const double dx = s[2] - s[0], dy = s[3] - s[1], l = std::hypot(dx, dy);
    // A segment of zero length gives the zero vector instead of a division by zero.
    return l > 0.0 ? cv::Vec2f(static_cast<float>(dx / l), static_cast<float>(dy / l)) : cv::Vec2f(0.f, 0.f);
}

// Singular values up to n * eps * largest count as zero. The thin
// decomposition is enough: only the first three columns of U meet b.
cv::Vec3d fitParabola(const std::vector<double>& t, const std::vector<double>& s)
{
    // Least-squares fit of s = x0 t² + x1 t + x2, returned in that order. At least three points
    // are needed, or the matrix sizes in the last product do not match; edgeIsStraight checks this
    // beforehand.
    const int n = static_cast<int>(t.size());
    cv::Mat A(n, 3, CV_64F), b(n, 1, CV_64F);
    for (int i = 0; i < n; ++i) {
        A.at<double>(i, 0) = t[i] * t[i];
        A.at<double>(i, 1) = t[i];
        A.at<double>(i, 2) = 1.0;
        b.at<double>(i) = s[i];
    }
    cv::Mat w, u, vt;
    cv::SVD::compute(A, w, u, vt);
    const double limit = n * 2.220446049250313e-16 * w.at<double>(0);
    cv::Mat ub = u.t() * b;
    cv::Mat y = cv::Mat::zeros(3, 1, CV_64F);
    // Components without support in the data stay 0, which picks the solution of smallest norm.
    // This matters when the points have fewer than three distinct t values and the parabola is not
    // determined.
    for (int i = 0; i < w.rows; ++i)
        if (w.at<double>(i) > limit) y.at<double>(i) = ub.at<double>(i) / w.at<double>(i);
    const cv::Mat x = vt.t() * y;
    return {x.at<double>(0), x.at<double>(1), x.at<double>(2)};
}

// The segment of the line p + t d that spans the projections of the points
// (not empty), from the smallest t to the largest.
std::array<double, 4> extentOf(const cv::Vec2d& p, const cv::Vec2d& d, const std::vector<cv::Point2f>& points)
{
    double tmin = std::numeric_limits<double>::max(), tmax = -tmin;
    const double dd = d.dot(d);
    for (const cv::Point2f& q : points) {
        // Dividing by d·d lets d have any non-zero length. With p = (0, 0), d = (2, 0) and q = (6,
        // 1), t is 12 / 4 = 3, and p + 3d gives the foot point (6, 0).
        const double t = ((q.x - p[0]) * d[0] + (q.y - p[1]) * d[1]) / dd;
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
    }
    return {p[0] + tmin * d[0], p[1] + tmin * d[1], p[0] + tmax * d[0], p[1] + tmax * d[1]};
}

// The tracked positions of the points in [range.first, range.second) that the
// flow kept.
std::vector<cv::Point2f> usablePoints(const std::vector<cv::Point2f>& tracked,
                                      const std::vector<unsigned char>& status,
                                      std::pair<std::size_t, std::size_t> range)
{
    std::vector<cv::Point2f> out;
    for (std::size_t i = range.first; i < range.second; ++i)
        if (status[i]) out.push_back(tracked[i]);
    return out;
}

// Moves more than three points across their fitted line onto the gradient's
// sub-pixel maximum; may drop points.
void refineParabolic(const cv::Mat& gradient, int maxShift, std::vector<cv::Point2f>& points)
{
    // Runs before the RANSAC samples are drawn, because it can change both the positions and the
    // number of points.
    if (points.size() <= 3 || gradient.empty()) return;
    cv::Vec4f l;
    cv::fitLine(points, l, cv::DIST_L2, 0, 0.01, 0.01);
    // fitLine returns the direction first, so (-l[1], l[0]) is the line's normal, the direction in
    // which the points are shifted.
    LineDetection::refineEdgePointsParabolic(gradient, points, cv::Vec2d(-l[1], l[0]), maxShift);
}

} // namespace

FlowBasedLinesegTracker::Parameters::Parameters()
{
    // One option selects at most one sub-pixel method: 1 refines whole segments after the fit, 2
    // moves single points before the fit, 3 refines the flow result itself. Another value switches
    // all three off.
    const int subpix = static_cast<int>(EdgeOptions::subpixMethod());
    subpixMaxSimilarity = subpix == 3;
    subpixRefineSegments = subpix == 1;
    subpixParabolic = subpix == 2;
    adaptCptDist = EdgeOptions::readDouble(L"edgesAdaptCptDist");
    const int side = EdgeOptions::kltWinSide();
    kltWinSize = cv::Size(side, side);
    kltMaxLevel = EdgeOptions::kltMaxPyramidLevel();
    usePrediction = EdgeOptions::usePointPrediction();
    kltMinEigThreshold = EdgeOptions::kltMinEigThreshold();
    minInlierRatio = EdgeOptions::readDouble(L"edgesMinInlierRatio");
    fitline2dMaxDist = EdgeOptions::readDouble(L"edgesFitline2dMaxd");
    fitline2dDistType = distType(EdgeOptions::readInt(L"edgesFitline2dWeight"));
    maxCurvature = EdgeOptions::readDouble(L"edgesMaxCurvature");
    // verifySegment compares this scaled value directly with the length of the gradient vector.
    verifMinMagnitude = EdgeOptions::verifMinMagnitudeSobel() * 4.0;
    // Degrees to radians, as std::cos in verifySegment expects.
    verifMaxAngle = EdgeOptions::verifMaxAngleDevDeg() * 0.017453292519943295;
    minNumObservations = EdgeOptions::reconstrMinNumInliers();
    minNumLines = EdgeOptions::trackMinNumLines();
    maxNumLines = EdgeOptions::trackMaxNumLines();
    minLineDetInterval = EdgeOptions::trackMinLineDetInterval();
    cvLineWidth = EdgeOptions::lineWidthCV();
}

FlowBasedLinesegTracker& FlowBasedLinesegTracker::instance()
{
    // Constructed once; concurrent first calls wait for the one construction.
    static FlowBasedLinesegTracker tracker;
    return tracker;
}

// The clock seeds the generator, so RANSAC draws differ between program runs until resetForRun
// sets a fixed state.
FlowBasedLinesegTracker::FlowBasedLinesegTracker() : rng(tickSeed()) {}

FlowBasedLinesegTracker::~FlowBasedLinesegTracker() = default;

// Rereads the tracker's options and puts the generator in a fixed state, so that the same input
// then gives the same RANSAC draws. The parameters of lineDetection and the collected timing
// records are left as they are.
void FlowBasedLinesegTracker::resetForRun()
{
    params = Parameters();
    rng.state = 42;
}

// Returns true only when a line detection ran on this frame; false covers both refused input and a
// frame that was merely tracked. A null previous frame marks the start of a run: nothing is
// tracked, and the options are read anew.
bool FlowBasedLinesegTracker::processFrame(Tam::Sequence* sequence, Frame* previous, Frame* current,
                                           const double* motion)
{
    if (!sequence || !sequence->camera() || !current) return false;
    Tam::LineFeatures* features = sequence->lineFeatures();
    Tam::LineTargets* targets = sequence->lineTargets();
    if (!features || !targets) return false;
    const double t0 = nowMs();
    const bool timing = EdgeOptions::enableTiming();
    TimingRecord record;
    record.frame = current->index();

    const KyrCamera* camera = sequence->camera();
    if (!previous) {
        params = Parameters();
        lineDetection.params = LineDetection::Parameters();
    } else {
        // Both frames need their undistorted images before track asks for their pyramids and
        // gradients.
        previous->calcUndistImage(camera);
    }
    current->calcUndistImage(camera);

    FeatureList list;
    if (previous) {
        cloneTrackedFeas(features, targets, previous, current, list);
        if (timing) {
            record.count = static_cast<std::uint32_t>(list.size());
            for (const LineFeature* f : list) record.length += segmentOf(f).length();
        }
        if (!list.empty()) {
            // The order matters. track sets the states that refining and growing look at; lost
            // features leave the list before merging, so they cannot absorb a good one; short
            // segments are flagged only after merging, which gives small pieces the chance to
            // become part of a longer line.
            track(list, previous, current, camera, targets, motion);
            if (params.subpixRefineSegments) refineLinesegs(list, current);
            growLinesegs(list, current);
            removeLostFeasFromList(list);
            mergeLinesegs(list, targets);
            flagShortLinesegs(list);
        }
        if (timing) {
            // At this point the record covers tracking alone; the same record is reused below with
            // the time of the whole frame and then of the whole cycle.
            record.ms = static_cast<std::int64_t>(nowMs() - t0);
            trackingTimes.push_back(record);
        }
    }
    const bool detected = detectNewLinesIfNecessary(list, sequence, current);
    // Comes after the detection so that new lines get their first count in the frame that found
    // them. It may remove features that list still points to, so list must not be used afterwards.
    incCountersRmInvalidFeas(current, features, targets);
    if (timing) {
        const double end = nowMs();
        if (previous) {
            record.ms = static_cast<std::int64_t>(end - t0);
            frameTimes.push_back(record);
            // Measured from the end of the preceding timed call, so it includes the time the
            // program spent outside this function.
            record.ms = static_cast<std::int64_t>(end - lastFrameEnd);
            cycleTimes.push_back(record);
        }
        lastFrameEnd = end;
    }
    return detected;
}

void FlowBasedLinesegTracker::cloneTrackedFeas(Tam::LineFeatures* features, Tam::LineTargets*, Frame* previous,
                                               Frame* current, FeatureList& out) const
{
    for (const LineFeature* f : features->featuresOf(previous)) {
        // A line lost in the previous frame is not taken up again; only features in state 0 get a
        // successor.
        if (stateOf(f) != 0) continue;
        Vek_1_1::SmartPtr<LineFeature> copy(new LineFeature());
        copy->init();
        // Sharing the target id is what links the observations of one line across frames. The copy
        // starts with the old segment, which track replaces once a new one is fitted.
        copy->targetId(f->targetId());
        copy->frameId(current->id());
        setState(copy.get(), 0);
        copy->segment(f->segment());
        copy->detectionMask(f->detectionMask());
        features->add(copy);
        out.push_back(copy.get());
    }
}

// Appends points spread evenly over the segment, both end points included. Segments shorter than 2
// pixels add none and so end up with too few points in fitSegment.
void FlowBasedLinesegTracker::getControlPoints(const LineFeature* feature, cv::Size,
                                               std::vector<cv::Point2f>& out) const
{
    const LineSeg2d s = segmentOf(feature);
    const double L = s.length();
    if (L < 2.0) return;
    // With adaptCptDist = 0.05, a segment of 100 pixels gets a spacing of 180 * 0.05 = 9 and
    // ceil(100 / 9) = 12 points. The constant 80 keeps the count bounded: however long the line,
    // it cannot exceed 1 / 0.05 = 20 points.
    const double spacing = params.adaptCptDist > 0.0 ? std::max((L + 80.0) * params.adaptCptDist, 2.0)
                                                      : params.cptDist;
    // At least two points, which also keeps the divisor n - 1 below from becoming zero.
    const int n = std::max(static_cast<int>(std::ceil(L / spacing)), 2);
    const double ux = (s.x2 - s.x1) / L, uy = (s.y2 - s.y1) / L;
    const double mx = (s.x1 + s.x2) / 2.0, my = (s.y1 + s.y2) / 2.0;
    for (int i = 0; i < n; ++i) {
        // Signed distance from the midpoint. For n = 3 and L = 10 the values are -5, 0 and 5.
        const double k = (2.0 * i - (n - 1)) * 0.5 * L / (n - 1);
        out.emplace_back(static_cast<float>(mx + ux * k), static_cast<float>(my + uy * k));
    }
}

// T holds eleven numbers: a 3x3 projective matrix row by row, then the centre to which its
// coordinates refer. Points are moved to that centre, mapped, divided by w and moved back. The
// results are appended, so out must be empty if its indices are to match those of points.
void FlowBasedLinesegTracker::predictMotion(const std::vector<cv::Point2f>& points, std::vector<cv::Point2f>& out,
                                            const double* T)
{
    for (const cv::Point2f& p : points) {
        const double dx = p.x - T[9], dy = p.y - T[10];
        const double w = 1.0 / (T[6] * dx + T[7] * dy + T[8]);
        out.emplace_back(static_cast<float>((T[0] * dx + T[1] * dy + T[2]) * w + T[9]),
                         static_cast<float>((T[3] * dx + T[4] * dy + T[5]) * w + T[10]));
    }
}

int FlowBasedLinesegTracker::fitLineRansac(const std::vector<cv::Point2f>& points, cv::Vec2d& point,
                                           cv::Vec2d& direction, std::vector<cv::Point2f>& inliers)
{
    return fitLineRansacDrawn(points, drawRansacSamples(points, rng), point, direction, inliers);
}

// Runs the sampling loop shared by drawing and scoring. The copy is reordered as it goes, and the
// indices from draw refer to its current order. Replaying recorded samples therefore works only on
// the same points in the same initial order, where it repeats the same swaps and the same
// rejections.
template <class Draw, class Score>
void FlowBasedLinesegTracker::forEachRansacSample(std::vector<cv::Point2f>& copy, const Draw& draw,
                                                  const Score& score) const
{
    const unsigned n = static_cast<unsigned>(copy.size());
    // A sample of two coincident points has no line: it is drawn again, at
    // most as many extra times as there are iterations.
    int redraws = params.ransacIterations;
    for (int it = 0; it < params.ransacIterations;) {
        const cv::Vec2i sample = draw(n);
        std::swap(copy[0], copy[static_cast<std::size_t>(sample[0])]);
        std::swap(copy[1], copy[static_cast<std::size_t>(sample[1])]);
        const cv::Point2f p0 = copy[0], p1 = copy[1];
        const double s = std::hypot(static_cast<double>(p1.x - p0.x), static_cast<double>(p1.y - p0.y));
        // Written as a negation so that a NaN distance is rejected as well.
        if (!(s > 0.0)) {
            // The budget ends the loop when the points all coincide: with 100 iterations, 101
            // useless draws are made and then it stops.
            if (--redraws < 0) break;
            continue;
        }
        ++it;
        score(p0, p1, s);
    }
}

FlowBasedLinesegTracker::RansacSamples FlowBasedLinesegTracker::drawRansacSamples(
    const std::vector<cv::Point2f>& points, cv::RNG& generator) const
{
    RansacSamples samples;
    const int n = static_cast<int>(points.size());
    // The generator is not advanced for a set that is too small. fitLineRansacDrawn tests the same
    // condition, so it never reads from the empty sample list.
    if (n < 2 || n < params.minNumPoints) return samples;
    std::vector<cv::Point2f> copy(points);
    forEachRansacSample(
        copy,
        [&](unsigned count) {
            // The first index is drawn before the second.
            const int first = static_cast<int>(generator.next() % count);
            // The first point has been swapped to slot 0 by the time this index is used, so
            // choosing from 1 to count - 1 cannot pick it again. For count = 5 the result is 1 to
            // 4.
            const int second = static_cast<int>(generator.next() % (count - 1) + 1);
            // Rejected draws are recorded too; without them the replay would fall out of step with
            // the list.
            samples.emplace_back(first, second);
            return samples.back();
        },
        [](const cv::Point2f&, const cv::Point2f&, double) {});
    return samples;
}

// Returns the number of inliers of the best sample, or 0 on failure, in which case point,
// direction and inliers are left untouched. It uses no generator and changes no member, so several
// segments can be fitted at once.
int FlowBasedLinesegTracker::fitLineRansacDrawn(const std::vector<cv::Point2f>& points,
                                                const RansacSamples& samples, cv::Vec2d& point,
                                                cv::Vec2d& direction, std::vector<cv::Point2f>& inliers) const
{
    const int n = static_cast<int>(points.size());
    const int m = params.minNumPoints;
    if (n < 2 || n < m) return 0;
    // The smallest acceptable inlier set. With 25 points and a ratio of 0.5 it is 12, unless
    // minNumPoints is higher.
    const int k = std::max(m, static_cast<int>(n * params.minInlierRatio));
    const double t = params.fitline2dMaxDist;
    std::vector<cv::Point2f> copy(points), best;
    std::vector<unsigned char> inside(points.size());
    double bestCost = std::numeric_limits<double>::max();
    std::size_t next = 0;
    forEachRansacSample(
        copy, [&](unsigned) { return samples[next++]; },
        [&](const cv::Point2f& p0, const cv::Point2f& p1, double s) {
            // The line is a x + b y + c = 0 with (a, b) of length 1, so the expression below is
            // the distance in pixels. For p0 = (0, 0) and p1 = (2, 0) this gives a = 0, b = 1, c =
            // 0, and the distance is |y|.
            const float a = static_cast<float>((p0.y - p1.y) / s);
            const float b = static_cast<float>((p1.x - p0.x) / s);
            const float c =
                static_cast<float>((static_cast<double>(p1.y) * p0.x - static_cast<double>(p0.y) * p1.x) / s);
            std::size_t count = 0;
            double cost = 0.0;
            for (std::size_t i = 0; i < copy.size(); ++i) {
                const double d = std::abs(a * copy[i].x + b * copy[i].y + c);
                // A point exactly at the limit counts as an inlier. The flags follow the present
                // order of copy, so they hold only until the next swap.
                inside[i] = !(d > t);
                if (!inside[i]) continue;
                ++count;
                cost += d * d;
            }
            // The set is gathered only when it is the best so far.
            if (static_cast<int>(count) >= k && (count > best.size() || (count == best.size() && cost < bestCost))) {
                best.clear();
                for (std::size_t i = 0; i < copy.size(); ++i)
                    if (inside[i]) best.push_back(copy[i]);
                bestCost = cost;
            }
        });
    if (static_cast<int>(best.size()) < k) return 0;
    const int type = params.fitline2dDistType;
    // The width of the robust weighting follows the inlier distance; the remaining distance types
    // do not use this parameter.
    const double param = (type == cv::DIST_FAIR || type == cv::DIST_HUBER) ? 0.2 * t
                         : type == cv::DIST_WELSCH                        ? 0.66 * t
                                                                          : 0.0;
    cv::Vec4f line;
    // The final line is fitted to the inliers of the best sample instead of running through its
    // two points. The inliers are not counted again against the new line.
    cv::fitLine(best, line, type, param, 0.01, 0.01);
    direction = cv::Vec2d(line[0], line[1]);
    point = cv::Vec2d(line[2], line[3]);
    inliers = best;
    return static_cast<int>(best.size());
}

// Turns the points into the frame of the line, t along it and s across it, and fits a parabola
// s(t) whose bend is compared with maxCurvature. The direction d must have unit length for t and s
// to be pixels.
bool FlowBasedLinesegTracker::edgeIsStraight(const cv::Vec2d& p, const cv::Vec2d& d,
                                             const std::vector<cv::Point2f>& points) const
{
    if (points.size() < 3) return false;
    std::vector<double> ts, ss;
    double tmin = std::numeric_limits<double>::max(), tmax = -tmin;
    for (const cv::Point2f& q : points) {
        const double qx = q.x - p[0], qy = q.y - p[1];
        const double t = qx * d[0] + qy * d[1];
        ts.push_back(t);
        ss.push_back(-d[1] * qx + d[0] * qy);
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
    }
    const cv::Vec3d a = fitParabola(ts, ss);
    if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2])) {
        KYR_LOG(1000, L"non-finite result");
        return false;
    }
    const double a2 = a[0], a1 = a[1];
    // No measurable bend counts as straight whatever the limit is, and this also avoids dividing
    // by zero for the vertex.
    if (std::abs(a2) < 2.220446049250313e-16) return true;
    const double c = params.maxCurvature;
    double value;
    // The sign of maxCurvature chooses the measure and its magnitude is the limit: negative tests
    // the largest curvature on the span, positive the mean curvature.
    if (c < 0.0) {
        const auto curvature = [&](double t) {
            const double g = 2.0 * a2 * t + a1;
            return std::abs(2.0 * a2 * std::pow(1.0 + g * g, -1.5));
        };
        const double vertex = -a1 / (2.0 * a2);
        // Curvature peaks at the vertex, where the slope is 0, and falls off on both sides. If the
        // vertex lies outside the span, the largest value is therefore at one of the ends.
        value = (vertex > tmin && vertex < tmax) ? std::abs(2.0 * a2) : std::max(curvature(tmin), curvature(tmax));
    } else {
        const auto g = [&](double t) {
            const double u = 2.0 * a2 * t + a1;
            return u / std::sqrt(u * u + 1.0);
        };
        // u / sqrt(u² + 1) has the curvature as its derivative, so the difference over the length
        // is the mean. For a2 = 0.001, a1 = 0 and t from -50 to 50 the slopes are -0.1 and 0.1,
        // giving about 0.199 / 100 = 0.00199.
        value = std::abs(g(tmax) - g(tmin)) / (tmax - tmin);
    }
    return value < std::abs(c);
}

void FlowBasedLinesegTracker::calcLineseg(const cv::Vec2d& p, const cv::Vec2d& d,
                                          const std::vector<cv::Point2f>& points, LineFeature* feature)
{
    if (!points.empty()) feature->segment(extentOf(p, d, points));
}

bool FlowBasedLinesegTracker::verifyLinesegInImage(Frame* frame, LineFeature* feature) const
{
    // Works on a copy, so the feature keeps its segment when the check fails.
    Segment segment = feature->segment();
    if (!verifySegment(frame->undistEnhancedGradient(), segment)) return false;
    feature->segment(segment);
    return true;
}

// Samples the gradient along the segment and shortens the segment to its longest confirmed
// stretch. It returns false, leaving the segment unchanged, when no stretch of at least
// verifMinLength is found.
bool FlowBasedLinesegTracker::verifySegment(const cv::Mat& g, Segment& segment) const
{
    if (g.empty()) return false;
    const LineSeg2d s{segment[0], segment[1], segment[2], segment[3], 0};
    const double length = s.length();
    if (length < params.verifMinLength) return false;
    const double M = params.verifMinMagnitude, low = 0.75 * M;
    const double cf = std::cos(params.verifMaxAngle), ch = std::cos(params.verifMaxAngle / 2.0);
    const cv::Point2d p1(s.x1, s.y1), v(s.x2 - s.x1, s.y2 - s.y1);
    const cv::Point2d u = v / length, nn(-u.y, u.x);
    // Rounding up keeps neighbouring samples at most one pixel apart.
    const int N = static_cast<int>(std::ceil(length));
    cv::Mat hits(1, N + 1, CV_8U, cv::Scalar(0));
    for (int i = 0; i <= N; ++i) {
        const cv::Point2d q = p1 + v * (static_cast<double>(i) / N);
        double gx = 0, gy = 0;
        if (!CvHelper::getSubpix_16SC2(g, static_cast<int>(g.step1()), q, gx, gy)) continue;
        const double m = std::hypot(gx, gy);
        if (!(m > low)) continue;
        // Cosine of the angle between the gradient and the segment's normal. The absolute value
        // accepts edges from dark to bright and from bright to dark alike.
        const double a = std::abs(nn.x * gx + nn.y * gy) / m;
        // Weak gradients must meet the stricter angle. With M = 100 and a maximum angle of 20
        // degrees, a gradient of length 90 that is 15 degrees off (0.966) misses cos 10° = 0.985
        // and fails, while one of length 110 passes because 0.966 exceeds cos 20° = 0.940.
        if (a > ch || (a > cf && m > M)) hits.at<unsigned char>(i) = 255;
    }
    // Closing with a width of 5 bridges gaps of up to four samples, so small interruptions do not
    // split an edge. The default border value keeps the two ends from being eroded.
    cv::morphologyEx(hits, hits, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 1)),
                     cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    int bestStart = -1, bestEnd = -1;
    for (int i = 0; i <= N;) {
        if (!hits.at<unsigned char>(i)) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 <= N && hits.at<unsigned char>(j + 1)) ++j;
        // On equal lengths the earlier run is kept.
        if (bestStart < 0 || j - i > bestEnd - bestStart) {
            bestStart = i;
            bestEnd = j;
        }
        i = j + 1;
    }
    if (bestStart < 0) return false;
    const cv::Point2d a = p1 + v * (static_cast<double>(bestStart) / N);
    const cv::Point2d b = p1 + v * (static_cast<double>(bestEnd) / N);
    // The confirmed stretch can be much shorter than the segment tested at the top, so the length
    // is checked again.
    if (std::hypot(b.x - a.x, b.y - a.y) < params.verifMinLength) return false;
    segment = {a.x, a.y, b.x, b.y};
    return true;
}

void FlowBasedLinesegTracker::track(FeatureList& features, Frame* previous, Frame* current, const KyrCamera* camera,
                                    const Tam::LineTargets* targets, const double* motion)
{
    if (!previous || !current || !camera || !targets) return;
    std::vector<cv::Point2f> points, tracked;
    std::vector<cv::Vec2f> dirs;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const LineFeature* f : features) {
        const std::size_t first = points.size();
        getControlPoints(f, {}, points);
        // resize fills only the newly added entries, so earlier points keep the direction of their
        // own segment.
        dirs.resize(points.size(), unitDirection(f));
        // Half-open range of this feature's points in the common list; it is empty for a segment
        // without control points. All segments share one flow call, and these ranges split its
        // result again.
        ranges.emplace_back(first, points.size());
    }
    // The contents of tracked are the starting guesses of the flow: positions moved by the frame
    // motion if there is one, else the old positions.
    if (params.usePrediction && motion) predictMotion(points, tracked, motion);
    else tracked = points;

    std::vector<unsigned char> status(points.size(), 0);
    if (!points.empty()) {
        const OptFlow::Pyramid& prevPyr = previous->undistTrackingPyramid();
        const OptFlow::Pyramid& curPyr = current->undistTrackingPyramid();
        OptFlow::trackFwdBwdOnLines(prevPyr, curPyr, points, tracked, dirs, status, params.kltWinSize,
                                    params.kltMaxLevel, params.kltTermCrit, params.kltMinEigThreshold);
        if (params.subpixMaxSimilarity) {
            OptFlow::Pyramid gradient;
            OptFlow::buildGradientMagnitudePyramid(curPyr, gradient, cv::Size(3, 3), 0);
            OptFlow::maximizeSimilarityAndGradient(
                prevPyr, curPyr, gradient, points, tracked, status, params.kltWinSize, cv::Size(3, 3), 0, 1000.0,
                cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.0001));
        }
    }
    // These two options are read on every call, unlike the ones kept in params.
    const int extSubpix = EdgeOptions::readInt(L"edgesExtSubpix");
    const bool inliersOnly = EdgeOptions::readBool(L"edgesLinesegInliers");
    const cv::Mat gradient = current->undistEnhancedGradient();

    std::vector<std::vector<cv::Point2f>> usable(features.size());
    for (std::size_t k = 0; k < features.size(); ++k) usable[k] = usablePoints(tracked, status, ranges[k]);
    const std::vector<SegmentFit> fits = fitTrackedSegments(usable, gradient, extSubpix, inliersOnly);
    for (std::size_t k = 0; k < features.size(); ++k) {
        // A feature without a fitted line keeps the segment copied from the previous frame, and
        // only its state tells that it was lost.
        if (fits[k].hasSegment) features[k]->segment(fits[k].segment);
        setState(features[k], fits[k].status);
    }
}

std::vector<FlowBasedLinesegTracker::SegmentFit> FlowBasedLinesegTracker::fitTrackedSegments(
    std::vector<std::vector<cv::Point2f>>& usable, const cv::Mat& gradient, int extSubpix, bool inliersOnly)
{
    // The segments are refined and fitted independently; only their RANSAC
    // samples come from the one generator, drawn in list order in between.
    const std::size_t count = usable.size();
    // Has to finish before the samples are drawn, since their indices and the generator's use
    // depend on the final points.
    if (params.subpixParabolic)
        Kyr::Tools::forEachIndex(
            count, [&](std::size_t k) { refineParabolic(gradient, extSubpix, usable[k]); }, 1);
    std::vector<RansacSamples> samples(count);
    // Kept serial: the generator is shared, and a fixed order of draws makes the result
    // independent of the threads.
    for (std::size_t k = 0; k < count; ++k) samples[k] = drawRansacSamples(usable[k], rng);
    std::vector<SegmentFit> fits(count);
    // Each task writes only its own slot of fits, so no lock is needed.
    Kyr::Tools::forEachIndex(
        count, [&](std::size_t k) { fits[k] = fitSegment(gradient, usable[k], samples[k], inliersOnly); }, 1);
    return fits;
}

// Sets the status ahead of each test, so an early return already carries the right reason: 2
// before the line fit, 6 before the curvature test.
FlowBasedLinesegTracker::SegmentFit FlowBasedLinesegTracker::fitSegment(const cv::Mat& gradient,
                                                                       const std::vector<cv::Point2f>& usable,
                                                                       const RansacSamples& samples,
                                                                       bool inliersOnly) const
{
    SegmentFit fit;
    if (static_cast<int>(usable.size()) < params.minNumPoints) return fit;
    cv::Vec2d p, d;
    std::vector<cv::Point2f> inliers;
    fit.status = 2;
    if (fitLineRansacDrawn(usable, samples, p, d, inliers) < params.minNumPoints) return fit;
    fit.status = 6;
    // Tests all usable points, not the inliers: on a bent edge the points that show the bend are
    // the ones RANSAC throws out. A limit of 0 turns the test off.
    if (params.maxCurvature != 0.0 && !edgeIsStraight(p, d, usable)) return fit;
    fit.segment = extentOf(p, d, inliersOnly ? inliers : usable);
    fit.hasSegment = true;
    // The segment counts as found even if the gradient does not confirm it, so state 3 goes with
    // the new, unshortened position.
    fit.status = verifySegment(gradient, fit.segment) ? 0 : 3;
    return fit;
}

void FlowBasedLinesegTracker::refineLinesegs(FeatureList& features, Frame* frame) const
{
    const bool inClahe = EdgeOptions::readBool(L"edgesRefineInClahe");
    cv::Mat g1, g2;
    if (inClahe) {
        // Here g1 carries the gradient alone and g2 stays empty; in the other branch they are the
        // separate x and y derivatives of the grey image.
        g1 = frame->undistEnhancedGradient();
    } else {
        const cv::Mat grey = frame->undistGreyImg();
        if (grey.empty()) return;
        cv::Scharr(grey, g1, CV_16S, 1, 0);
        cv::Scharr(grey, g2, CV_16S, 0, 1);
    }
    if (g1.empty()) return;
    for (LineFeature* f : features) {
        if (stateOf(f) != 0) continue;
        LineSeg2d s = segmentOf(f);
        LineDetection::refineLinesegSubpix(g1, g2, s, 0.5, 2, 4);
        setSegment(f, s);
    }
}

void FlowBasedLinesegTracker::growLinesegs(FeatureList& features, Frame* frame) const
{
    const cv::Mat g = frame->undistEnhancedGradient();
    if (g.empty()) return;
    // Can run in parallel because every task changes only its own feature, while the gradient is
    // just read.
    Kyr::Tools::forEachIndex(
        features.size(),
        [&](std::size_t k) {
            LineFeature* f = features[k];
            if (stateOf(f) != 0) return;
            LineSeg2d s = segmentOf(f);
            lineDetection.growLineAtEndpoints(s, g);
            setSegment(f, s);
        },
        4);
}

void FlowBasedLinesegTracker::mergeLinesegs(FeatureList& features, const Tam::LineTargets* targets) const
{
    const auto ends = [](const LineFeature* f) {
        const auto& s = f->segment();
        return cv::Vec4d(s[0], s[1], s[2], s[3]);
    };
    // Joins two segments and returns whether b survives. A reconstructed target wins over one that
    // is not, then one without bad-line flags, then the one tracked in more frames, and last the
    // longer segment; on a full tie a stays.
    const auto merge = [targets](LineFeature* a, LineFeature* b, double la, double lb) {
        const Tam::LineTarget* ta = targets ? targets->getByID(a->targetId()) : nullptr;
        const Tam::LineTarget* tb = targets ? targets->getByID(b->targetId()) : nullptr;
        int bSurvives = -1; // undecided
        if (ta && tb) {
            const auto good = [](const Tam::LineTarget* t) {
                return (t->flags() & Tam::LineTargetFlag::Reconstructed) &&
                       !(t->flags() & Tam::LineTargetFlag::BadLineMask);
            };
            const bool ra = ta->flags() & Tam::LineTargetFlag::Reconstructed;
            const bool rb = tb->flags() & Tam::LineTargetFlag::Reconstructed;
            if (ra != rb) bSurvives = rb;
            else if (good(ta) != good(tb)) bSurvives = good(tb);
            else if (ta->trackCount() != tb->trackCount()) bSurvives = tb->trackCount() > ta->trackCount();
        }
        // Also decides when one of the targets does not exist.
        if (bSurvives < 0) bSurvives = lb > la;
        LineSeg2d sa = segmentOf(a);
        LineDetection::merge2LinesegsPrecompLength(sa, segmentOf(b), la, lb);
        LineFeature* survivor = bSurvives ? b : a;
        LineFeature* other = bSurvives ? a : b;
        survivor->segment({sa.x1, sa.y1, sa.x2, sa.y2});
        // Only detection bits that both segments had remain set.
        survivor->detectionMask(a->detectionMask() & b->detectionMask());
        // The absorbed feature stays in the list with this state; incCountersRmInvalidFeas deals
        // with it at the end of the frame.
        setState(other, Tam::LineFeatureFlag::Merged);
        return bSurvives;
    };
    // The same list is passed on both sides, so the segments are merged among themselves.
    lineDetection.mergeLinesegs(features, features, ends, merge);
}

void FlowBasedLinesegTracker::flagShortLinesegs(FeatureList& features) const
{
    for (LineFeature* f : features)
        if (stateOf(f) == 0 && segmentOf(f).squaredLength() < params.minLength * params.minLength) setState(f, 4);
}

// Drops only the pointers. The features stay in LineFeatures, where incCountersRmInvalidFeas later
// finds them through the frame.
void FlowBasedLinesegTracker::removeLostFeasFromList(FeatureList& features)
{
    std::erase_if(features, [](const LineFeature* f) { return stateOf(f) != 0; });
}

bool FlowBasedLinesegTracker::detectNewLinesIfNecessary(FeatureList& features, Tam::Sequence* sequence,
                                                        Frame* current)
{
    // Counts every processed frame. The count is reset only after a detection has run, so once the
    // interval is over the number of lines is checked again in each frame until one does.
    sequence->framesSinceLineDetection(sequence->framesSinceLineDetection() + 1);
    if (!(sequence->frames()->size() == 1 || sequence->framesSinceLineDetection() >= params.minLineDetInterval))
        return false;
    const int valid = static_cast<int>(
        std::count_if(features.begin(), features.end(), [](const LineFeature* f) { return stateOf(f) == 0; }));
    // Merged and short segments are still in the list but do not count as valid.
    if (!(valid < params.minNumLines)) return false;

    const double t0 = nowMs();
    const cv::Mat grey = current->undistGreyImg();
    cv::Mat mask(grey.size(), CV_8U, cv::Scalar(255));
    for (const LineFeature* f : features) {
        if (stateOf(f) != 0) continue;
        const auto& s = f->segment();
        // Paints the known lines into the mask as zero bands 8 pixels wide, so that the detector
        // does not report them a second time.
        cv::line(mask, cv::Point(cvRound(s[0]), cvRound(s[1])), cv::Point(cvRound(s[2]), cvRound(s[3])),
                 cv::Scalar(0), 8, cv::LINE_8);
    }
    std::vector<LineSeg2d> found;
    lineDetection.globalLineDetect(current, sequence->camera(), found, mask);
    TimingRecord record;
    record.frame = current->index();
    // Count and length describe everything the detector found, before the list is cut down.
    record.count = static_cast<std::uint32_t>(found.size());
    for (const LineSeg2d& s : found) record.length += s.length();
    // Fills up to the maximum only: with a limit of 200 and 30 valid lines, at most 170 new ones
    // are kept.
    LineDetection::keepNBestLines(found, params.maxNumLines - valid);

    // Each new line starts a target of its own, with this frame's feature as its first
    // observation.
    for (const LineSeg2d& s : found) {
        Vek_1_1::SmartPtr<Tam::LineTarget> target(new Tam::LineTarget());
        target->init();
        sequence->lineTargets()->add(target);
        Vek_1_1::SmartPtr<LineFeature> f(new LineFeature());
        f->init();
        f->frameId(current->id());
        f->targetId(target->id());
        setSegment(f.get(), s);
        setState(f.get(), 0);
        sequence->lineFeatures()->add(f);
        features.push_back(f.get());
    }
    if (EdgeOptions::enableTiming()) {
        record.ms = static_cast<std::int64_t>(nowMs() - t0);
        detectionTimes.push_back(record);
    }
    sequence->framesSinceLineDetection(0);
    return true;
}

// Settles the frame's result. Good features raise the count of their target; a lost feature is
// removed alone if its target has enough observations, otherwise the target goes too, with its
// features in all frames.
void FlowBasedLinesegTracker::incCountersRmInvalidFeas(Frame* current, Tam::LineFeatures* features,
                                                       Tam::LineTargets* targets) const
{
    // Held while the loop removes features, some of them later in the list.
    std::vector<Vek_1_1::SmartPtr<LineFeature>> list;
    for (LineFeature* f : features->featuresOf(current)) list.emplace_back(f);
    for (const Vek_1_1::SmartPtr<LineFeature>& held : list) {
        LineFeature* f = held.get();
        Tam::LineTarget* t = targets->getByID(f->targetId());
        if (stateOf(f) == 0) {
            if (t) {
                t->flags(t->flags() | Tam::LineTargetFlag::Seen);
                t->trackCount(t->trackCount() + 1);
            }
            continue;
        }
        // With minNumObservations = 3, a target tracked in 3 frames keeps its earlier features and
        // loses only this one, while a target with 2 is deleted completely.
        if (!t || static_cast<int>(t->trackCount()) >= params.minNumObservations) {
            features->remove(held);
            continue;
        }
        // Holds the target while its features are removed and until it has been taken out of the
        // list itself.
        const Vek_1_1::SmartPtr<Tam::LineTarget> keep(t);
        for (LineFeature* g : features->featuresOf(t)) features->remove(Vek_1_1::SmartPtr<LineFeature>(g));
        targets->remove(keep);
    }
}

} // namespace Kyr::Edges

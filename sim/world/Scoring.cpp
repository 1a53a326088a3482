/*
 * Compares estimated poses, points and markers with the simulated truth and condenses the
 * differences into ErrorStats. The trajectory scores share one path: associateByTime pairs the
 * poses, paired collects their positions, and alignSimilarity fits the estimate to the truth
 * before errors are taken. Points and markers are compared with the Scene directly, so they need
 * world coordinates, which markerError can produce through its similarity. The functions keep no
 * state between calls.
 */
#include "sim/world/Scoring.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

#include <Eigen/Geometry>

namespace sim {

namespace {

Eigen::Vector3d toEigen(const cv::Vec3d& v) { return {v[0], v[1], v[2]}; }

// Parallel lists: entry i of each describes the same pair. The index holds positions in the
// caller's own lists, for code that needs orientations or has to mark a true frame.
struct Pairs {
    std::vector<Eigen::Vector3d> estimate, truth;
    std::vector<std::pair<std::size_t, std::size_t>> index;
};

Pairs paired(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth, double maxTimeDifference)
{
    Pairs p;
    p.index = associateByTime(estimate, truth, maxTimeDifference);
    for (const auto& [e, t] : p.index) {
        p.estimate.push_back(estimate[e].position);
        p.truth.push_back(truth[t].position);
    }
    return p;
}

} // namespace

// Takes its list by value because finding the median reorders it. An empty list gives all zeros,
// so look at count to tell "no data" from "no error". The maximum starts at 0, which suits the
// non-negative distances and angles passed in here.
ErrorStats ErrorStats::of(std::vector<double> values)
{
    ErrorStats s;
    s.count = values.size();
    if (values.empty())
        return s;
    double sum = 0.0, squares = 0.0;
    for (double v : values) {
        sum += v;
        squares += v * v;
        s.max = std::max(s.max, v);
    }
    s.mean = sum / static_cast<double>(values.size());
    s.rmse = std::sqrt(squares / static_cast<double>(values.size()));
    // nth_element puts the value of rank mid in place, with nothing larger before it. For an even
    // count the other middle value is then the largest of the front part: {4, 1, 3, 2} gives 3 at
    // index 2, 2 below it, and a median of 2.5.
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    s.median = values[mid];
    if (values.size() % 2 == 0) {
        const double below = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
        s.median = 0.5 * (s.median + below);
    }
    return s;
}

Similarity alignSimilarity(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                           bool withScale)
{
    if (from.size() != to.size())
        throw std::invalid_argument("the point lists to align differ in length");
    if (from.size() < 3)
        throw std::invalid_argument("an alignment needs at least three point pairs");
    Eigen::Matrix3Xd src(3, static_cast<Eigen::Index>(from.size())), dst(3, static_cast<Eigen::Index>(to.size()));
    for (std::size_t i = 0; i < from.size(); ++i) {
        src.col(static_cast<Eigen::Index>(i)) = from[i];
        dst.col(static_cast<Eigen::Index>(i)) = to[i];
    }
    const Eigen::Matrix4d T = Eigen::umeyama(src, dst, withScale);
    Similarity s;
    const Eigen::Matrix3d sR = T.topLeftCorner<3, 3>();
    // The upper-left block is scale times rotation. A rotation has determinant 1, so the block's
    // determinant is the scale cubed: a scale of 2 gives 8, and the cube root returns 2. Without
    // scaling this comes out as 1 up to rounding.
    s.scale = std::cbrt(sR.determinant());
    s.rotation = sR / s.scale;
    s.translation = T.topRightCorner<3, 1>();
    return s;
}

std::vector<std::pair<std::size_t, std::size_t>> associateByTime(const std::vector<StampedPose>& estimate,
                                                                 const std::vector<StampedPose>& truth,
                                                                 double maxTimeDifference)
{
    // Sorted copies of the time stamps with their original indices, so the truth may come in any
    // order and matches still refer to the caller's list.
    std::vector<std::pair<double, std::size_t>> times;
    times.reserve(truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i)
        times.emplace_back(truth[i].time, i);
    std::sort(times.begin(), times.end());
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t e = 0; e < estimate.size(); ++e) {
        const double t = estimate[e].time;
        // Index 0 is the smallest possible second member, so this finds the first stamp not before
        // t, even one exactly equal. The nearest stamp is either that one or its predecessor.
        auto it = std::lower_bound(times.begin(), times.end(), std::make_pair(t, std::size_t{0}));
        double best = maxTimeDifference;
        std::size_t match = truth.size();
        // At the start of the list both candidates are the same entry; past its end only the
        // predecessor counts. The predecessor comes second and the test is <=, so it wins ties:
        // stamps 1 and 3 with t = 2 and a limit of 1 match stamp 1. Several estimates may match
        // the same true pose.
        for (auto c : {it, it == times.begin() ? it : std::prev(it)})
            if (c != times.end() && std::abs(c->first - t) <= best) {
                best = std::abs(c->first - t);
                match = c->second;
            }
        if (match < truth.size())
            out.emplace_back(e, match);
    }
    return out;
}

TrajectoryScore absoluteTrajectoryError(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                                        bool withScale, double maxTimeDifference)
{
    const Pairs p = paired(estimate, truth, maxTimeDifference);
    TrajectoryScore score;
    // Throws with fewer than three pairs, so a trajectory that barely overlaps the truth gives an
    // exception, not a score.
    score.alignment = alignSimilarity(p.estimate, p.truth, withScale);
    std::vector<double> errors;
    errors.reserve(p.estimate.size());
    for (std::size_t i = 0; i < p.estimate.size(); ++i)
        errors.push_back((score.alignment.apply(p.estimate[i]) - p.truth[i]).norm());
    score.error = ErrorStats::of(std::move(errors));
    return score;
}

RelativeScore relativePoseError(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                                int step, bool withScale, double maxTimeDifference)
{
    if (step < 1)
        throw std::invalid_argument("the step of the relative pose error must be at least 1");
    const Pairs p = paired(estimate, truth, maxTimeDifference);
    // Only the scale is needed: a common rotation and shift of the whole trajectory cancels out of
    // motions expressed in the first pose's own frame.
    const double scale = alignSimilarity(p.estimate, p.truth, withScale).scale;
    std::vector<double> translation, rotation;
    // Adding the step, not subtracting it from the unsigned size, avoids wrapping below zero. Five
    // pairs with a step of 2 give three motions; a step as long as the list gives empty
    // statistics.
    for (std::size_t i = 0; i + static_cast<std::size_t>(step) < p.index.size(); ++i) {
        const std::size_t j = i + static_cast<std::size_t>(step);
        const StampedPose &e0 = estimate[p.index[i].first], &e1 = estimate[p.index[j].first];
        const StampedPose &t0 = truth[p.index[i].second], &t1 = truth[p.index[j].second];
        // Motions in the first pose's own frame.
        const Eigen::Quaterniond qe = e0.orientation.conjugate() * e1.orientation;
        const Eigen::Quaterniond qt = t0.orientation.conjugate() * t1.orientation;
        const Eigen::Vector3d de = scale * (e0.orientation.conjugate() * (e1.position - e0.position));
        const Eigen::Vector3d dt = t0.orientation.conjugate() * (t1.position - t0.position);
        translation.push_back((de - dt).norm());
        // The rotation left over between true and estimated motion: turns of 8 and 10 degrees
        // about the same axis leave 2. The conjugate stands for the inverse, which holds for unit
        // quaternions only.
        rotation.push_back(Eigen::AngleAxisd(qt.conjugate() * qe).angle() * 180.0 / std::numbers::pi);
    }
    return {ErrorStats::of(std::move(translation)), ErrorStats::of(std::move(rotation))};
}

double trackedFraction(const std::vector<StampedPose>& estimate, const std::vector<StampedPose>& truth,
                       double maxPositionError, double maxTimeDifference)
{
    if (truth.empty())
        return 0.0;
    const Pairs p = paired(estimate, truth, maxTimeDifference);
    // With an infinite limit the fit could not change the outcome, and with fewer than three pairs
    // it would throw. In both cases the positions are compared as they are.
    const Similarity align = p.estimate.size() >= 3 && std::isfinite(maxPositionError)
                                 ? alignSimilarity(p.estimate, p.truth, true)
                                 : Similarity{};
    // Flags per true frame, so two estimates matched to the same frame count once: with four true
    // frames, three estimates that hit two of them score 0.5.
    std::vector<char> tracked(truth.size(), 0);
    for (std::size_t i = 0; i < p.estimate.size(); ++i)
        if ((align.apply(p.estimate[i]) - p.truth[i]).norm() <= maxPositionError)
            tracked[p.index[i].second] = 1;
    return static_cast<double>(std::count(tracked.begin(), tracked.end(), 1)) / static_cast<double>(truth.size());
}

ErrorStats pointToSurface(const Scene& scene, const std::vector<Eigen::Vector3d>& points)
{
    std::vector<double> d;
    d.reserve(points.size());
    // The distance is unsigned, so points in front of and behind a surface count alike.
    for (const Eigen::Vector3d& p : points)
        d.push_back(scene.distance(cv::Vec3d(p.x(), p.y(), p.z())));
    return ErrorStats::of(std::move(d));
}

MarkerScore markerError(const Scene& scene, const std::vector<FoundMarker>& found, const Similarity& toWorld)
{
    // Ordered by code, which is why missing codes are reported in ascending order.
    std::map<int, Eigen::Vector3d> truth;
    for (const RingMarker& m : scene.markers())
        truth[m.code] = toEigen(m.centre);
    MarkerScore score;
    std::vector<double> errors;
    std::map<int, bool> seen;
    for (const FoundMarker& f : found) {
        const auto it = truth.find(f.code);
        if (it == truth.end()) {
            score.unknown.push_back(f.code);
            continue;
        }
        const double e = (toWorld.apply(f.position) - it->second).norm();
        // A code found twice adds two errors and two perCode entries, while the seen map only
        // records that it was found.
        errors.push_back(e);
        score.perCode.emplace_back(f.code, e);
        seen[f.code] = true;
    }
    for (const auto& [code, position] : truth)
        if (!seen.count(code))
            score.missing.push_back(code);
    score.error = ErrorStats::of(std::move(errors));
    return score;
}

} // namespace sim

/*
 * Matches binary-descriptor features between two frames and turns the surviving pairs into shared
 * targets or a 2-D motion estimate; a second part carries features from one frame to another by
 * optical flow. The frame-level calls get their features from findFbmFeatures, which reuses those
 * stored in the sequence or computes new ones, and hand both lists to matchChain. Matches hold
 * positions in these two lists, so the lists must keep their order until the matches have been
 * used. Missing input, a failed OpenCV call or too few matches gives an empty list or a default
 * estimate.
 */
#include "src/Tracking/Matcher2.h"

#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Reconstruction/laserdot_detector_2d.h"
#include "src/Tracking/ForwardBackwardFlow.h"
#include "src/Tracking/GuardedCall.h"
#include "src/Tracking/LatchDescriptor.h"
#include "src/Tracking/MatcherSettings.h"
#include "src/Tracking/TargetNumbers.h"
#include "src/Tracking/TrackingOptions.h"


#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <unordered_map>

namespace Tamv6m2p4i30t0 {

namespace {

using namespace MatcherSettings;

const DescriptorExtractor& descriptorExtractor()
{
    // One extractor serves all calls, built on first use. Descriptors stored in a sequence are
    // compared with newly computed ones, so both must come from the same arguments.
    static const LatchDescriptor extractor(64, true, 3);
    return extractor;
}

bool isDescriptorFeature(Feature* f) { return (f->flags() & FeatureFlag::DescriptorComputed) != 0; }

// Row i belongs to features[i], which lets queryIdx and trainIdx index the feature lists later.
// Every feature needs a descriptor: an empty one adds no row and would shift the index of all that
// follow.
cv::Mat stackedDescriptors(const Matcher2::FeatureList& features)
{
    cv::Mat rows;
    for (const Matcher2::FeaturePtr& f : features) rows.push_back(f->descriptor());
    return rows;
}

// Ratio test on the nearest distance d0 and a farther one d. With ratio 0.8, 20 against 30 gives
// 0.67 and passes, 27 against 30 gives 0.9 and fails. Two zero distances are accepted explicitly,
// because 0/0 is NaN and would fail the comparison.
bool accepts(float d0, float d, float ratio) { return (d0 == 0.0f && d == 0.0f) || d0 / d < ratio; }

cv::Point2f pointOf(const Feature& f) { return toFlowPoint(f.position().x, f.position().y); }

} // namespace

Matcher2::Matcher2()
{
    const TrackingOptions::OptionsPtr o = TrackingOptions::current();
    const TrackingOptions::FlowSettings flow = TrackingOptions::FlowSettings::read(o);
    m_flowWindow = flow.window;
    m_flowLevels = flow.levels;
    m_backwardsCheckDist = flow.backwardsCheckDist;
    m_maxTrackError = flow.maxTrackError;
    m_detectionLevel = TrackingOptions::named<int>(o, L"MatcherSearchLevel");
    // A refused value, such as 3 or -2, is just logged here. computeFbmFeatures repeats the test
    // and returns no features, while optical flow does not use this level and goes on working.
    if (m_detectionLevel < 0 || m_detectionLevel % 2 != 0)
        KYR_LOG(1, L"Option \"MatcherSearchLevel\" value %d refused (a pyramid entry must be even and 0 or more); "
                   L"no descriptor features",
                m_detectionLevel);
}

// --- descriptor features -----------------------------------------------------

Matcher2::FeatureList Matcher2::findFbmFeatures(const SequencePtr& sequence, const FramePtr& frame) const
{
    // Newly computed features are not stored here; targetsFromMatches adds a pair to the sequence
    // when it creates a target for it.
    if (!sequence || !frame || !sequence->features()) return {};
    FeatureList cached = sequence->features()->featuresOf(frame, isDescriptorFeature);
    const bool complete = std::all_of(cached.begin(), cached.end(), [](const FeaturePtr& f) {
        return !f->descriptor().empty();
    });
    // all_of is true for an empty list, so the emptiness test is what sends a frame without stored
    // features on to the computation.
    if (!cached.empty() && complete) return cached;
    // One missing descriptor discards the whole stored set. Otherwise the recomputed features
    // would stand beside old ones of the same frame.
    if (!complete)
        for (const FeaturePtr& f : cached) sequence->remove(f);
    return computeFbmFeatures(frame);
}

// Detects key points on the last pyramid entry, converts their coordinates, and describes them on
// the first entry. The result has at least m_minGoodMatches features or none, since matchChain
// could not succeed with fewer.
Matcher2::FeatureList Matcher2::computeFbmFeatures(const FramePtr& frame) const
{
    FeatureList result;
    const Vek_1_1::SmartPtr<KyrData::ColorData>& colour = frame->colorData();
    if (!colour || colour->empty() || m_detectionLevel < 0 || m_detectionLevel % 2 != 0) return result;
    std::vector<cv::KeyPoint> keys;
    cv::Mat descriptors;
    const bool ok = guardedCall("Descriptor features", [&] {
        const std::vector<cv::Mat> pyramid = descriptorPyramid(colour->colorImg(), kEnhancement, m_detectionLevel);
        if (pyramid.empty()) return;
        const cv::Ptr<cv::ORB> orb =
            cv::ORB::create(m_orbFeatures, m_orbScaleFactor, m_orbLevels, m_orbEdgeThreshold, m_orbFirstLevel, m_orbWtaK,
                            static_cast<cv::ORB::ScoreType>(m_orbScoreType), m_orbPatchSize, kFastThreshold);
        orb->detect(pyramid.back(), keys);
        laserdot_detector_2d::convertKeyPoints(pyramid, m_detectionLevel, keys);
        descriptorExtractor().compute(pyramid.front(), keys, descriptors);
    });
    if (!ok || descriptors.rows < m_minGoodMatches || descriptors.rows == 0) return result;
    result.reserve(static_cast<std::size_t>(descriptors.rows));
    // Row i and keys[i] are taken as the same point, so the extractor must leave keys and rows in
    // the same order.
    for (int i = 0; i < descriptors.rows; ++i) {
        FeaturePtr f(new Feature());
        f->init();
        f->position({keys[static_cast<std::size_t>(i)].pt.x, keys[static_cast<std::size_t>(i)].pt.y});
        f->descriptor(descriptors.row(i));
        // Valid is not set yet, and flow skips features without it. They receive it in
        // targetsFromMatches together with a new target.
        f->flags(FeatureFlag::DescriptorComputed);
        f->frame(frame->id());
        result.push_back(f);
    }
    return result;
}

// --- the matching stages -----------------------------------------------------

Matcher2::Matches Matcher2::ratioMatches(const cv::Mat& a, const cv::Mat& b, float ratio, bool relaxed)
{
    Matches out;
    // The relaxed test reads a third neighbour, so fewer than three rows on either side gives no
    // matches; the strict test keeps the same limit.
    if (a.rows < 3 || b.rows < 3) return out;
    // Relaxed mode also accepts a match that stands out against the third neighbour. With ratio
    // 0.8 and distances 20, 22, 30, the strict test fails at 0.91, but 20/30 = 0.67 passes, so one
    // near-duplicate in the other frame does not cost the match.
    const int k = relaxed ? 3 : 2;
    std::vector<Matches> knn;
    const bool ok = guardedCall("Descriptor matching", [&] {
        // Cross-checking stays off because OpenCV allows it just for a single neighbour;
        // symmetricMatches does the mutual test instead.
        cv::BFMatcher matcher(cv::NORM_HAMMING, false);
        matcher.clear();
        matcher.knnMatch(a, b, knn, k, cv::noArray(), false);
    });
    if (!ok) return out;
    for (const Matches& n : knn) {
        if (static_cast<int>(n.size()) < k) continue;
        const float d0 = n[0].distance;
        if (accepts(d0, n[1].distance, ratio) || (relaxed && accepts(d0, n[2].distance, ratio)))
            out.emplace_back(n[0].queryIdx, n[0].trainIdx, -1, d0);
    }
    return out;
}

namespace {

// The k nearest columns of every row of a table of distances, nearest first
// (a later column replaces an earlier one only when strictly nearer).
std::vector<Matcher2::Matches> nearestOfRows(const cv::Mat& table, int k)
{
    std::vector<Matcher2::Matches> out(static_cast<std::size_t>(table.rows));
    // With fewer columns than k the rows come out short, and ratioFilter drops them.
    const int kept = std::min(k, table.cols);
    if (kept <= 0) return out;
    std::vector<int> distance(static_cast<std::size_t>(kept)), column(static_cast<std::size_t>(kept));
    for (int q = 0; q < table.rows; ++q) {
        std::fill(distance.begin(), distance.end(), INT_MAX);
        std::fill(column.begin(), column.end(), -1);
        const int* row = table.ptr<int>(q);
        for (int j = 0; j < table.cols; ++j) {
            const int d = row[j];
            // The arrays stay sorted, so comparing with the last slot rejects most columns at
            // once. For slots 10, 20, 30 and d = 15, 20 moves to the last slot, 10 stops the loop,
            // and 15 goes between them: 10, 15, 20. An equal distance goes behind the earlier
            // column.
            if (!(d < distance.back())) continue;
            int t = kept - 2;
            for (; t >= 0 && distance[static_cast<std::size_t>(t)] > d; --t) {
                distance[static_cast<std::size_t>(t) + 1] = distance[static_cast<std::size_t>(t)];
                column[static_cast<std::size_t>(t) + 1] = column[static_cast<std::size_t>(t)];
            }
            distance[static_cast<std::size_t>(t + 1)] = d;
            column[static_cast<std::size_t>(t + 1)] = j;
        }
        Matcher2::Matches& n = out[static_cast<std::size_t>(q)];
        for (int t = 0; t < kept && column[static_cast<std::size_t>(t)] >= 0; ++t)
            n.emplace_back(q, column[static_cast<std::size_t>(t)], 0, static_cast<float>(distance[static_cast<std::size_t>(t)]));
    }
    return out;
}

// Applies the same rule as ratioMatches. Change both together, because ratioMatchesBothWays may
// take either route. k must be at least 3 when relaxed is set, as n[2] is read.
Matcher2::Matches ratioFilter(const std::vector<Matcher2::Matches>& knn, int k, float ratio, bool relaxed)
{
    Matcher2::Matches out;
    for (const Matcher2::Matches& n : knn) {
        if (static_cast<int>(n.size()) < k) continue;
        const float d0 = n[0].distance;
        if (accepts(d0, n[1].distance, ratio) || (relaxed && accepts(d0, n[2].distance, ratio)))
            out.emplace_back(n[0].queryIdx, n[0].trainIdx, -1, d0);
    }
    return out;
}

} // namespace

// Hamming distance is symmetric, so one table serves both directions: its rows give a to b, its
// transpose b to a. For 800 rows on each side the table holds 640000 ints, about 2.5 MB, and the
// transpose as much again.
std::pair<Matcher2::Matches, Matcher2::Matches> Matcher2::ratioMatchesBothWays(const cv::Mat& a, const cv::Mat& b,
                                                                               float ratio, bool relaxed)
{
    if (a.rows < 3 || b.rows < 3) return {};
    if (a.type() != CV_8U || b.type() != CV_8U || a.cols != b.cols) return {ratioMatches(a, b, ratio, relaxed), ratioMatches(b, a, ratio, relaxed)};
    const int k = relaxed ? 3 : 2;
    cv::Mat table, transposed;
    const bool ok = guardedCall("Descriptor matching", [&] {
        // CV_32S must stay in step with nearestOfRows, which reads the table as int.
        cv::batchDistance(a, b, table, CV_32S, cv::noArray(), cv::NORM_HAMMING);
        cv::transpose(table, transposed);
    });
    if (!ok) return {};
    return {ratioFilter(nearestOfRows(table, k), k, ratio, relaxed),
            ratioFilter(nearestOfRows(transposed, k), k, ratio, relaxed)};
}

Matcher2::Matches Matcher2::symmetricMatches(const Matches& ab, const Matches& ba)
{
    // The key is a query index of ba, which is a row of b and therefore comparable with trainIdx
    // of ab.
    std::unordered_multimap<int, const cv::DMatch*> byQuery;
    for (const cv::DMatch& n : ba) byQuery.emplace(n.queryIdx, &n);
    Matches out;
    for (const cv::DMatch& m : ab) {
        const auto [first, last] = byQuery.equal_range(m.trainIdx);
        // A match 4 to 9 needs a match 9 to 4 with the same distance. Exact comparison works
        // because Hamming distances are whole numbers. The break keeps repeated entries in ba from
        // producing the match twice.
        for (auto it = first; it != last; ++it)
            if (it->second->trainIdx == m.queryIdx && it->second->distance == m.distance) {
                out.emplace_back(m.queryIdx, m.trainIdx, -1, m.distance);
                break;
            }
    }
    return out;
}

Matcher2::Matches Matcher2::distanceFilter(const Matches& matches)
{
    if (matches.empty()) return {};
    std::vector<double> d;
    d.reserve(matches.size());
    for (const cv::DMatch& m : matches) d.push_back(m.distance);
    std::sort(d.begin(), d.end());
    double sum = 0.0;
    for (const double v : d) sum += v;
    const double mean = sum / static_cast<double>(d.size());
    const double median = d[d.size() / 2];
    // Distances 10, 20, 30, 40 have mean 25 and upper median 30, so the threshold is 25 and 10 and
    // 20 stay. As the comparison is strict, at most half of the matches remain, unless the
    // threshold falls to DBL_EPSILON, which lets exact matches with distance 0 through.
    const double threshold = std::max(DBL_EPSILON, std::min(mean, median));
    Matches out;
    for (const cv::DMatch& m : matches)
        if (m.distance < threshold) out.push_back(m);
    return out;
}

Matcher2::Matches Matcher2::geometricFilter(const Matches& matches, const std::vector<cv::Point2f>& a,
                                            const std::vector<cv::Point2f>& b)
{
    Matches out;
    // a[i] and b[i] must be the two points of matches[i], since the masks are read back by that
    // index.
    if (matches.empty() || a.size() != matches.size() || b.size() != matches.size()) return out;
    const int n = static_cast<int>(matches.size());
    cv::Mat maskF(n, 1, CV_8U, cv::Scalar(255)), maskH(n, 1, CV_8U, cv::Scalar(255));
    cv::Mat F, H;
    const bool ok = guardedCall("Geometric match filter", [&] {
        F = cv::findFundamentalMat(a, b, kFundamentalMethod, 1.0, kFundamentalConfidence, maskF);
        // Least median ignores the pixel threshold 1.0 and derives its inlier bound from the
        // residuals, so it needs more than half of the pairs to be right.
        H = cv::findHomography(a, b, cv::LMEDS, 1.0, maskH, kHomographyIterations, kHomographyConfidence);
    });
    // Without a fitted matrix the masks say nothing: no pair is confirmed.
    if (!ok || F.empty() || H.empty() || maskF.total() != matches.size() || maskH.total() != matches.size())
        return out;
    // A pair must agree with both models: the fundamental matrix ties a point to a line, the
    // homography to one position.
    for (int i = 0; i < n; ++i)
        if (maskF.at<std::uint8_t>(i) && maskH.at<std::uint8_t>(i)) out.push_back(matches[static_cast<std::size_t>(i)]);
    return out;
}

// Runs the filters from cheap to costly and stops as soon as one leaves fewer than
// m_minGoodMatches. out is filled on success and empty otherwise.
bool Matcher2::matchChain(const FeatureList& a, const FeatureList& b, Matches& out) const
{
    out.clear();
    const cv::Mat da = stackedDescriptors(a), db = stackedDescriptors(b);
    const auto [ab, ba] = ratioMatchesBothWays(da, db, m_ratio, m_relaxed);
    if (static_cast<int>(ab.size()) < m_minGoodMatches) return false;
    if (static_cast<int>(ba.size()) < m_minGoodMatches) return false;
    Matches s = symmetricMatches(ab, ba);
    if (static_cast<int>(s.size()) < m_minGoodMatches) return false;
    s = distanceFilter(s);
    if (static_cast<int>(s.size()) < m_minGoodMatches) return false;
    std::vector<cv::Point2f> pa, pb;
    // The points are collected after the distance filter and in the order of s, as geometricFilter
    // requires.
    for (const cv::DMatch& m : s) {
        pa.push_back(pointOf(*a[static_cast<std::size_t>(m.queryIdx)]));
        pb.push_back(pointOf(*b[static_cast<std::size_t>(m.trainIdx)]));
    }
    s = geometricFilter(s, pa, pb);
    if (static_cast<int>(s.size()) < m_minGoodMatches) return false;
    out.swap(s);
    return true;
}

// --- results -------------------------------------------------------------------

MotionEstimate Matcher2::fbmMotion(const SequencePtr& sequence, FeatureList& a, FeatureList& b) const
{
    MotionEstimate estimate;
    Matches s;
    if (!sequence || a.empty() || b.empty() || !matchChain(a, b, s)) return estimate;
    std::vector<Estimator::Point> pa, pb;
    for (const cv::DMatch& m : s) {
        pa.push_back(a[static_cast<std::size_t>(m.queryIdx)]->position());
        pb.push_back(b[static_cast<std::size_t>(m.trainIdx)]->position());
    }
    const KyrCamera* camera = sequence->camera();
    const Estimator::Point centre = camera ? camera->principalpoint() : Estimator::Point(0.0, 0.0);
    Estimator().motion(pa, pb, {}, centre, estimate);
    return estimate;
}

// Creates no targets, but findFbmFeatures may still remove an incomplete stored set from the
// sequence.
MotionEstimate Matcher2::fbmMotion(SequencePtr sequence, FramePtr a, FramePtr b)
{
    if (!sequence || !a || !b) return {};
    FeatureList fa = findFbmFeatures(sequence, a), fb = findFbmFeatures(sequence, b);
    return fbmMotion(sequence, fa, fb);
}

Matcher2::TargetList Matcher2::targetsFromMatches(const SequencePtr& sequence, const Matches& matches, FeatureList& a,
                                                  FeatureList& b) const
{
    TargetList out;
    for (const cv::DMatch& m : matches) {
        Feature& fa = *a[static_cast<std::size_t>(m.queryIdx)];
        Feature& fb = *b[static_cast<std::size_t>(m.trainIdx)];
        // Features are changed through the pointers in a and b, so the caller's lists see the new
        // targets. A pair whose features already belong to different targets is skipped and
        // neither is rebound, so the result can be shorter than matches.
        const bool hasA = !fa.target().empty(), hasB = !fb.target().empty();
        Uuid id;
        if (!hasA && !hasB) {
            TargetPtr t(new Target());
            t->init();
            t->displayNumber(TargetNumbers::nextDescriptorNumber());
            t->flags(t->flags() | TargetFlag::DescriptorMatched);
            // The target goes in before the features that refer to its id.
            sequence->add(t);
            id = t->id();
            for (const FeaturePtr& f : {a[static_cast<std::size_t>(m.queryIdx)], b[static_cast<std::size_t>(m.trainIdx)]}) {
                f->target(id);
                // Valid is added to the existing flags, because findFbmFeatures later recognises
                // the feature by DescriptorComputed.
                f->flags(f->flags() | FeatureFlag::Valid);
                sequence->add(f);
            }
        } else if (hasA && !hasB) {
            id = fa.target();
            fb.target(id);
        } else if (!hasA && hasB) {
            id = fb.target();
            fa.target(id);
        } else if (fa.target() == fb.target()) {
            id = fa.target();
        } else {
            continue;
        }
        out.emplace_back(sequence->target(id));
    }
    return out;
}

Matcher2::TargetList Matcher2::matchFbmFeatures(const SequencePtr& sequence, FeatureList& a, FeatureList& b) const
{
    Matches s;
    if (!sequence || a.empty() || b.empty() || !matchChain(a, b, s)) return {};
    return targetsFromMatches(sequence, s, a, b);
}

Matcher2::TargetList Matcher2::fbm(SequencePtr sequence, FramePtr a, FramePtr b)
{
    if (!sequence || !a || !b) return {};
    FeatureList fa = findFbmFeatures(sequence, a);
    FeatureList fb = findFbmFeatures(sequence, b);
    return matchFbmFeatures(sequence, fa, fb);
}

// --- optical-flow transfer -----------------------------------------------------

ResultCode Matcher2::trackForwardBackward(const std::vector<cv::Mat>& prevPyramid,
                                          const std::vector<cv::Mat>& nextPyramid, const PointList& prev,
                                          PointList& next, int maxLevel, cv::Size window, double backDist,
                                          double maxTrackError)
{
    // next must arrive filled, one starting position per point of prev. Writing the last test as a
    // negation also refuses a NaN distance.
    if (prev.empty() || next.empty() || prev.size() != next.size() || prevPyramid.empty() || nextPyramid.empty() ||
        maxLevel < 0 || window.width < 3 || window.height < 3 || !(backDist >= 0.0))
        return ResultCode::FlowInputRejected;
    FlowCheck check;
    check.maxLevel = maxLevel;
    check.window = window;
    check.backwardsCheckDist = backDist;
    check.maxTrackError = maxTrackError;
    check.bounds = nextPyramid.front().size();
    return forwardBackwardFlow(prevPyramid, nextPyramid, prev, next, check) ? ResultCode::Ok
                                                                             : ResultCode::FlowInputRejected;
}

Matcher2::FeatureList Matcher2::flow(const SequencePtr& sequence, const FramePtr& a, FeatureList& features,
                                     const FramePtr& b, const MotionEstimate& prediction) const
{
    if (!sequence || !a || !b || features.empty()) return {};
    PointList prev, next;
    prev.reserve(features.size());
    next.reserve(features.size());
    for (const FeaturePtr& f : features) {
        // Skipped features still take a slot in both lists, so that index i means the same feature
        // in prev, next and features.
        if (!f || !(f->flags() & FeatureFlag::Valid)) {
            prev.push_back(INVALID_POINT);
            next.push_back(INVALID_POINT);
            continue;
        }
        prev.push_back(pointOf(*f));
        // The prediction sets where the search starts; without one it starts at the old position.
        if (prediction.isValid() && isUsablePoint(prev.back())) {
            const Vek_1_1::SVec2d<double> q = prediction.apply({prev.back().x, prev.back().y});
            next.push_back(toFlowPoint(q.x, q.y));
        } else {
            next.push_back(prev.back());
        }
    }
    // Stands in for the pyramid of a frame without colour data. trackForwardBackward refuses an
    // empty pyramid, so this case ends in the logged failure below.
    const std::vector<cv::Mat> empty;
    const std::vector<cv::Mat>& pa = a->colorData() ? a->colorData()->pyramid() : empty;
    const std::vector<cv::Mat>& pb = b->colorData() ? b->colorData()->pyramid() : empty;
    if (trackForwardBackward(pa, pb, prev, next, m_flowLevels, cv::Size(m_flowWindow, m_flowWindow),
                             m_backwardsCheckDist, m_maxTrackError) != ResultCode::Ok) {
        KYR_LOG(3, L"Tracking failed from frame %d to %d", static_cast<int>(a->index()), static_cast<int>(b->index()));
        return {};
    }
    FeatureList out;
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (!isUsablePoint(prev[i]) || !isUsablePoint(next[i])) continue;
        FeaturePtr g(new Feature());
        g->init();
        g->position({next[i].x, next[i].y});
        g->flags(FeatureFlag::Valid | FeatureFlag::DescriptorPoint);
        g->frame(b->id());
        // Taking over the target id continues the track in frame b. Lost points leave no gap in
        // the result, so relate it to the input by target, not by index. The new features are
        // returned without being added to the sequence.
        g->target(features[i]->target());
        out.push_back(g);
    }
    return out;
}

Matcher2::FeatureList Matcher2::of(SequencePtr sequence, FramePtr a, FeatureList& features, FramePtr b)
{
    return flow(sequence, a, features, b, MotionEstimate());
}

Matcher2::FeatureList Matcher2::of(SequencePtr sequence, FramePtr a, FeatureList& features, FramePtr b,
                                   MotionEstimate& prediction)
{
    // An invalid prediction gives an empty result here, although flow itself would fall back to
    // the old positions; the overload without a prediction is the one for that search.
    if (!prediction.isValid()) return {};
    return flow(sequence, a, features, b, prediction);
}

} // namespace Tamv6m2p4i30t0

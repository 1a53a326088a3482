/*
 * Matches the key points of one frame against candidate frames and turns the matches that survive
 * a chain of tests into loop targets and features of the sequence. match() runs three steps in
 * order: prepare() extracts features in parallel, confirmPairs() tests the pairs in parallel
 * without adding targets or features, and bind() changes the sequence one candidate at a time. The
 * steps share the keys and descriptors stored in each frame's FbmData, and match indexes hold only
 * for those same key lists. An empty match list stands for a rejected pair.
 */
#include "src/Tracking/Matcher.h"

#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/Bundler/SequenceData.h"
#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/Reconstruction/laserdot_detector_2d.h"
#include "src/Tracking/FrameCentre.h"
#include "src/Tracking/GuardedCall.h"
#include "src/Tracking/LatchDescriptor.h"
#include "src/Tracking/MatcherSettings.h"
#include "src/Tracking/Matcher2.h"
#include "src/Tracking/TargetNumbers.h"
#include "src/Tracking/TrackingOptions.h"

#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"
#include "KyrData/FbmData.h"

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <iterator>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <tuple>
#include <unordered_map>

namespace Tamv6m2p4i30t0 {

namespace {

using namespace MatcherSettings;

constexpr int kEdgeThreshold = 31;
// Least share of the image that the hull of the matched points must cover in each view; for a 1000
// by 800 image that is 8000 square pixels.
constexpr double kMinCoverage = 0.01;
constexpr double kMaxRigidError = 0.1;
constexpr double kMaxShiftPerPath = 0.5;
constexpr double kMaxTurnPerPath = 0.2;
// Pairs of depth points that one rigid motion of the two views carries onto
// each other, metres apart at most (five times the depth noise at the
// scanner's range), and the samples that search that motion.
constexpr double kRigidInlierDistance = 0.005;
constexpr int kRigidSamples = 200;
constexpr unsigned kRigidSampleSeed = 20231;

using Points = std::vector<cv::Point2f>;

// pa[i] and pb[i] belong to matches[i], so a mask that OpenCV returns for the points also fits the
// matches. The indexes are not checked here and must stem from these same key lists.
void matchedPositions(const Matcher::Matches& matches, const Matcher::KeyPoints& a, const Matcher::KeyPoints& b,
                      Points& pa, Points& pb)
{
    pa.clear();
    pb.clear();
    for (const cv::DMatch& m : matches) {
        pa.push_back(a[static_cast<std::size_t>(m.queryIdx)].pt);
        pb.push_back(b[static_cast<std::size_t>(m.trainIdx)].pt);
    }
}

// Area of the convex hull over the area of the image. A hull of 200 by 100 pixels in a 1000 by 800
// image gives 20000 / 800000 = 0.025; fewer than three points span no area and give 0.
double hullShare(const Points& points, cv::Size size)
{
    if (points.size() < 3 || size.area() <= 0) return 0.0;
    Points hull;
    cv::convexHull(points, hull, false, true);
    return cv::contourArea(hull) / (static_cast<double>(size.width) * size.height);
}

// Detector, extractor and ratio read from the options as one set. Callers have to test the
// detector for null before use, since its creation runs inside guardedCall and can leave it unset.
struct LoopSettings {
    cv::Ptr<cv::ORB> detector;
    std::unique_ptr<DescriptorExtractor> extractor;
    float ratio = 0.8f;

    static LoopSettings read()
    {
        using TrackingOptions::named;
        const TrackingOptions::OptionsPtr o = TrackingOptions::current();
        const int features = named<int>(o, L"LoopsNFeatures");
        const double scale = named<double>(o, L"LoopsScaleFactor");
        const int levels = named<int>(o, L"LoopsNLevels");
        const int patch = named<int>(o, L"LoopsPatchSize");
        const int kind = named<int>(o, L"LoopsExtractor");
        LoopSettings s;
        guardedCall("Loop detector", [&] {
            s.detector = cv::ORB::create(features, static_cast<float>(scale), levels, kEdgeThreshold, 0, 2,
                                         cv::ORB::HARRIS_SCORE, patch, kFastThreshold);
        });
        // The ratio limit changes together with the descriptor: kinds 1 and 2 take the looser
        // 0.88, while other values use the ORB extractor and keep 0.8.
        if (kind == 1 || kind == 2) {
            s.extractor = std::make_unique<LatchDescriptor>(64, true, kind == 1 ? 3 : 5);
            s.ratio = 0.88f;
        } else {
            cv::Ptr<cv::ORB> orb;
            guardedCall("Loop extractor", [&] {
                orb = cv::ORB::create(features, static_cast<float>(scale), levels, kEdgeThreshold, 0, 2,
                                      cv::ORB::HARRIS_SCORE, patch, kFastThreshold);
            });
            s.extractor = makeOrbExtractor(orb);
        }
        return s;
    }
};

// Pixel of a ring marker's target in the frame, divided by `scale`.
bool markerPixel(const Sequence& sequence, const Frame& frame, const Target& target, float scale, cv::Point& out)
{
    const Sequence::SensorPtr sensor = sequence.cameraSensor();
    if (!sensor || !sensor->sensor()) return false;
    const Vek_1_1::Vec3d<double> p = frame.to(target.position());
    std::vector<cv::Point2d> pixel;
    sensor->sensor()->projectPoints({cv::Point3d(p.x, p.y, p.z)}, pixel, true, true);
    if (pixel.size() != 1) return false;
    // Scaled before rounding, so the result is the nearest pixel of the smaller image: 101 at
    // scale 2 is 50.5 and becomes 51.
    const double u = pixel[0].x / scale, v = pixel[0].y / scale;
    out = cv::Point(static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v)));
    return true;
}

// An empty result means that the detector may search the whole image; it is returned when masking
// is off or there are no markers. Otherwise 255 admits a pixel and the filled circles of 0 shut
// out the markers.
cv::Mat markerMask(const Sequence& sequence, const Frame& frame, cv::Size size, float scale)
{
    const TrackingOptions::OptionsPtr o = TrackingOptions::current();
    if (!TrackingOptions::named<bool>(o, L"LoopMarkerMasking") || !sequence.targets()) return {};
    const auto markers = sequence.targets()->targetsOf(isMarkerTarget);
    if (markers.empty()) return {};
    const int radius = static_cast<int>(std::lround(scale * TrackingOptions::named<double>(o, L"LoopMarkerRadius")));
    cv::Mat mask(size, CV_8U, cv::Scalar(255));
    for (const auto& t : markers) {
        cv::Point p;
        if (!markerPixel(sequence, frame, *t, scale, p)) continue;
        if (p.x > 0 && p.x < mask.cols && p.y > 0 && p.y < mask.rows)
            cv::circle(mask, p, radius, cv::Scalar(0), cv::FILLED, cv::LINE_8);
    }
    return mask;
}

// The point of the frame's depth at a pixel (frame coordinates), z = 0 without.
cv::Vec3d depthAt(const Frame& frame, const cv::Point2f& pixel)
{
    const auto& depth = frame.depthData();
    // The default vector is all zero, so a frame without depth data gives the same z = 0 mark as a
    // pixel without depth.
    if (!depth) return {};
    return depth->depthVal(cv::Point2d(pixel.x, pixel.y), nullptr, nullptr);
}

// The tracked rigid motion from a's frame coordinates into b's (Frame::from
// maps frame coordinates into the sequence's, Frame::to back).
Eigen::Matrix4d trackedMotion(const Frame& a, const Frame& b)
{
    const auto map = [&](double x, double y, double z) {
        const Vek_1_1::Vec3d<double> p = b.to(a.from({x, y, z}));
        return Eigen::Vector3d(p.x, p.y, p.z);
    };
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    // Four points fix the whole matrix: the image of the origin is the translation, and the image
    // of each unit axis less that of the origin is a rotation column.
    const Eigen::Vector3d origin = map(0, 0, 0);
    m.block<3, 1>(0, 0) = map(1, 0, 0) - origin;
    m.block<3, 1>(0, 1) = map(0, 1, 0) - origin;
    m.block<3, 1>(0, 2) = map(0, 0, 1) - origin;
    m.block<3, 1>(0, 3) = origin;
    return m;
}

// Gives both keys of a match one target. For the class ids (-1, -1) a new target is made, (5, -1)
// and (-1, 5) both end as 5, and (5, 8) ends as 5 on both keys. The ids are written into the
// caller's lists, so a key bound with one candidate brings its target along to the next.
void bindMatches(const Matcher::SequencePtr& sequence, const Matcher::FramePtr& a, Matcher::KeyPoints& keysA,
                 const Matcher::FramePtr& b, Matcher::KeyPoints& keysB, const Matcher::Matches& matches)
{
    for (const cv::DMatch& m : matches) {
        cv::KeyPoint& ka = keysA[static_cast<std::size_t>(m.queryIdx)];
        cv::KeyPoint& kb = keysB[static_cast<std::size_t>(m.trainIdx)];
        // The keys already belong to two different targets. Both targets are flagged to record
        // that they met, but they are not merged here.
        if (ka.class_id != -1 && kb.class_id != -1 && ka.class_id != kb.class_id) {
            for (const int id : {ka.class_id, kb.class_id})
                if (Target* t = sequence->target(static_cast<std::uint32_t>(id)))
                    t->flags(t->flags() | TargetFlag::LoopMatched);
        }
        int id = ka.class_id != -1 ? ka.class_id : kb.class_id;
        if (id == -1) id = Matcher::newLoopTarget(sequence);
        ka.class_id = id;
        kb.class_id = id;
        const Vek_1_1::SmartPtr<Target> target(sequence->target(static_cast<std::uint32_t>(id)));
        // A frame that already observes the target gets no second feature, for instance when the
        // key in `a` was bound with an earlier candidate.
        if (!sequence->featureOf(a, target)) Matcher::addLoopFeature(sequence, a, ka);
        if (!sequence->featureOf(b, target)) Matcher::addLoopFeature(sequence, b, kb);
    }
}

bool keepsEnough(int n) { return n >= Matcher::kMinMatches; }

} // namespace

Matcher::FrameList Matcher::match(SequencePtr sequence, FramePtr frame, const FrameList& candidates)
{
    if (!sequence || !frame || candidates.empty()) return {};
    // The frame occurs in each pair, so its features are extracted here beforehand. The parallel
    // tasks of confirmPairs can then read the stored ones instead of each computing and storing
    // them.
    FrameList involved{frame};
    involved.insert(involved.end(), candidates.begin(), candidates.end());
    prepare(sequence, involved);
    std::vector<FramePair> pairs;
    for (const FramePtr& candidate : candidates) pairs.emplace_back(frame, candidate);
    return bind(sequence, frame, candidates, confirmPairs(sequence, pairs));
}

// The result lands in each frame's FbmData; the local keys and descriptors are dropped. A frame
// must be listed once, since two tasks would otherwise write the same store. The return code can
// be ignored because the later steps extract again and skip a frame that fails.
void Matcher::prepare(const SequencePtr& sequence, const FrameList& frames)
{
    Kyr::Tools::forEachIndex(
        frames.size(),
        [&](std::size_t i) {
            const LoopSettings settings = LoopSettings::read();  // a detector of its own per task
            KeyPoints keys;
            cv::Mat descriptors;
            if (settings.detector)
                extractLoopFeatures(sequence, frames[i], keys, descriptors, settings.detector, *settings.extractor, 0);
        },
        1);
}

std::vector<Matcher::Matches> Matcher::confirmPairs(const SequencePtr& sequence, const std::vector<FramePair>& pairs)
{
    // Sized before the loop, so each task writes its own element without a lock and the result
    // keeps the order of `pairs`. A task that returns early leaves its element empty, which bind()
    // skips.
    std::vector<Matches> confirmed(pairs.size());
    Kyr::Tools::forEachIndex(
        pairs.size(),
        [&](std::size_t i) {
            const auto& [a, b] = pairs[i];
            if (!sequence || !a || !b || !a->colorData() || a->colorData()->empty()) return;
            const LoopSettings settings = LoopSettings::read();
            if (!settings.detector) return;
            KeyPoints keysA, keysB;
            cv::Mat descA, descB;
            if (extractLoopFeatures(sequence, a, keysA, descA, settings.detector, *settings.extractor, 0) != 0 ||
                extractLoopFeatures(sequence, b, keysB, descB, settings.detector, *settings.extractor, 0) != 0)
                return;
            confirmed[i] = confirmedMatches(settings.ratio, sequence, a, keysA, descA, b, keysB, descB,
                                            a->colorData()->colorImg().size());
        },
        1);
    return confirmed;
}

// Runs serially because it adds targets and features to the sequence and because keysA carries
// target ids from one candidate to the next. confirmed[i] belongs to candidates[i], and lists of
// different length bind nothing.
Matcher::FrameList Matcher::bind(const SequencePtr& sequence, const FramePtr& frame, const FrameList& candidates,
                                 const std::vector<Matches>& confirmed)
{
    FrameList accepted;
    if (!sequence || !frame || confirmed.size() != candidates.size()) return accepted;
    const LoopSettings settings = LoopSettings::read();
    if (!settings.detector) return accepted;
    // The indexes in `confirmed` refer to the key lists that confirmPairs used. They still fit
    // because extractLoopFeatures hands back the stored keys instead of detecting new ones.
    KeyPoints keysA;
    cv::Mat descA;
    if (extractLoopFeatures(sequence, frame, keysA, descA, settings.detector, *settings.extractor, 0) != 0)
        return accepted;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (confirmed[i].empty()) continue;
        const FramePtr& candidate = candidates[i];
        KeyPoints keysB;
        cv::Mat descB;
        if (extractLoopFeatures(sequence, candidate, keysB, descB, settings.detector, *settings.extractor, 0) != 0)
            continue;
        accepted.push_back(candidate);
        bindMatches(sequence, frame, keysA, candidate, keysB, confirmed[i]);
        draw(sequence, frame, candidate, [](const Feature* f) { return (f->flags() & FeatureFlag::LoopMatch) != 0; },
             Vek_1_1::String(L"Loops"), -1);
        storeLoopKeys(candidate, keysB);
    }
    // Stored after the last candidate, since keysA collects ids throughout the loop. A later call
    // then finds these key points already tied to their targets.
    storeLoopKeys(frame, keysA);
    return accepted;
}

// The tests run in a fixed order on one list, so each judges only what the earlier ones left, and
// the first that leaves fewer than kMinMatches ends the chain. filterByCoverage and
// filterBy3Dtransform judge the set as a whole and answer with its size or 0; the others change
// the list itself.
Matcher::Matches Matcher::confirmedMatches(float ratio, const SequencePtr& sequence, const FramePtr& a,
                                           const KeyPoints& keysA, const cv::Mat& descA, const FramePtr& b,
                                           const KeyPoints& keysB, const cv::Mat& descB, cv::Size imageSize)
{
    Matches ab, ba, s;
    // Both directions from one table of distances, as loopRatioMatches gives each.
    if (!descA.empty() && !descB.empty() && descA.rows >= kMinMatches && descB.rows >= kMinMatches)
        std::tie(ab, ba) = Matcher2::ratioMatchesBothWays(descA, descB, ratio, false);
    const bool passed = keepsEnough(static_cast<int>(ab.size())) && keepsEnough(static_cast<int>(ba.size())) &&
                        keepsEnough(loopSymmetricMatches(ab, ba, s)) && keepsEnough(loopDistanceFilter(s)) &&
                        keepsEnough(filterByCoverage(s, keysA, keysB, imageSize)) &&
                        keepsEnough(filterByTransform(s, keysA, keysB)) &&
                        keepsEnough(filterByMotion(s, keysA, keysB, sequence->camera())) &&
                        keepsEnough(filterBy3Dtransform(s, sequence, a, keysA, b, keysB)) &&
                        keepsEnough(keepRigidInliers(s, *a, keysA, *b, keysB));
    // After a failed test s may still hold matches, so an empty list is returned in its place.
    return passed ? s : Matches();
}

// Returns 0 with features or 1 with both outputs empty. Stored features take precedence over a new
// detection and keep their class ids, so targets bound by an earlier call survive. Descriptors are
// cloned on the way in and on the way out, because a plain cv::Mat copy would share its buffer
// with the frame.
int Matcher::extractLoopFeatures(const SequencePtr& sequence, const FramePtr& frame, KeyPoints& keys,
                                 cv::Mat& descriptors, const cv::Ptr<cv::Feature2D>& detector,
                                 const DescriptorExtractor& extractor, int level)
{
    keys.clear();
    descriptors.release();
    if (!frame || level < 0 || level % 2 != 0 || !detector) return 1;
    const auto& fbm = frame->fbmData();
    if (fbm && !fbm->keys().empty() && !fbm->descriptors().empty()) {
        keys = fbm->keys();
        descriptors = fbm->descriptors().clone();
        return 0;
    }
    const auto& colour = frame->colorData();
    // Without an FbmData object the result could not be stored for the later steps, so nothing is
    // detected.
    if (!colour || colour->empty() || !fbm) return 1;
    const bool ok = guardedCall("Loop features", [&] {
        const std::vector<cv::Mat> pyramid = descriptorPyramid(colour->colorImg(), kEnhancement, level);
        if (pyramid.empty()) return;
        const cv::Mat& image = pyramid[static_cast<std::size_t>(level)];
        // Level 0 gives scale 1, level 2 gives 2 and level 4 gives 4. An odd level would get the
        // scale of the one below it, as 3 / 2 is 1 in integers; such levels are refused above.
        const float scale = std::pow(2.0f, static_cast<float>(level / 2));
        const cv::Mat mask = sequence ? markerMask(*sequence, *frame, image.size(), scale) : cv::Mat();
        detector->detect(image, keys, mask);
        // Has to come before compute(): the keys were found on the image of `level`, while the
        // descriptors are taken from the first image of the pyramid.
        laserdot_detector_2d::convertKeyPoints(pyramid, level, keys);
        extractor.compute(pyramid.front(), keys, descriptors);
    });
    // From here on class_id means the index of the key's target, and -1 means none yet;
    // bindMatches relies on this.
    for (cv::KeyPoint& k : keys) k.class_id = -1;
    // Row i of the descriptors must describe key i, since match indexes are used for both. The
    // count is compared because an extractor may drop keys, and a guarded call that broke off may
    // leave one list filled.
    if (!ok || descriptors.rows < kMinMatches || static_cast<int>(keys.size()) != descriptors.rows) {
        keys.clear();
        descriptors.release();
        return 1;
    }
    fbm->keys() = keys;
    fbm->descriptors() = descriptors.clone();
    return 0;
}

// One direction only. Inputs with fewer than kMinMatches rows give no matches, the same minimum
// that confirmedMatches applies before it asks for both directions.
int Matcher::loopRatioMatches(const cv::Mat& query, const cv::Mat& train, Matches& out, float ratio, bool relaxed)
{
    out.clear();
    if (query.empty() || train.empty() || query.rows < kMinMatches || train.rows < kMinMatches) return 0;
    out = Matcher2::ratioMatches(query, train, ratio, relaxed);
    return static_cast<int>(out.size());
}

// Keeps a match of ab only if ba holds its reverse. With 4 to 9 at distance 30 in ab and 9 to 4 at
// distance 34 in ba, the result is 4 to 9 at 34, the worse of the two. If ba leads from 9 to 7
// instead, the match is dropped.
int Matcher::loopSymmetricMatches(const Matches& ab, const Matches& ba, Matches& out)
{
    std::unordered_multimap<int, const cv::DMatch*> byQuery;
    for (const cv::DMatch& n : ba) byQuery.emplace(n.queryIdx, &n);
    out.clear();
    for (const cv::DMatch& m : ab) {
        // The first confirming match of ba, in ba's order.
        const cv::DMatch* first = nullptr;
        const auto [from, to] = byQuery.equal_range(m.trainIdx);
        // An unordered_multimap does not promise ba's order among equal keys, so the lower address
        // within ba's storage decides. The pointers stay good because ba is not changed here.
        for (auto it = from; it != to; ++it)
            if (it->second->trainIdx == m.queryIdx && (!first || it->second < first)) first = it->second;
        if (first) out.emplace_back(m.queryIdx, m.trainIdx, -1, std::max(m.distance, first->distance));
    }
    return static_cast<int>(out.size());
}

int Matcher::loopDistanceFilter(Matches& matches)
{
    matches = Matcher2::distanceFilter(matches);
    return static_cast<int>(matches.size());
}

// Matches crowded into a small spot say little about the motion of the whole view, so both hulls
// have to reach kMinCoverage. The answer is the full count or 0.
int Matcher::filterByCoverage(const Matches& matches, const KeyPoints& a, const KeyPoints& b, cv::Size imageSize)
{
    Points pa, pb;
    matchedPositions(matches, a, b, pa, pb);
    // The zeros remain if the guarded call breaks off, and the pair is then rejected.
    double left = 0.0, right = 0.0;
    guardedCall("Loop coverage", [&] {
        left = hullShare(pa, imageSize);
        right = hullShare(pb, imageSize);
    });
    KYR_LOG(1000, L"Left area %f right area %f matches %d", left, right, static_cast<int>(matches.size()));
    return left >= kMinCoverage && right >= kMinCoverage ? static_cast<int>(matches.size()) : 0;
}

// Rejects the whole pair when its mean epipolar error is above the option's limit, and otherwise
// keeps the matches that are inliers of both the homography and the fundamental matrix.
int Matcher::filterByTransform(Matches& matches, const KeyPoints& a, const KeyPoints& b)
{
    Points pa, pb;
    matchedPositions(matches, a, b, pa, pb);
    const int n = static_cast<int>(matches.size());
    cv::Mat maskH(n, 1, CV_8U, cv::Scalar(255)), maskF(n, 1, CV_8U, cv::Scalar(255));
    cv::Mat F, H;
    std::vector<cv::Vec3f> la, lb;
    // The test n > 0 keeps an empty set away from OpenCV and from the division by n further down.
    const bool ok = n > 0 && guardedCall("Loop epipolar test", [&] {
        H = cv::findHomography(pa, pb, cv::LMEDS, 1.0, maskH, kHomographyIterations, kHomographyConfidence);
        F = cv::findFundamentalMat(pa, pb, kFundamentalMethod, 1.0, kFundamentalConfidence, maskF);
        // OpenCV can return no matrix, or several solutions stacked into more than three rows;
        // only a single 3 by 3 matrix can be used here.
        if (F.empty() || F.rows != 3) return;
        cv::computeCorrespondEpilines(pa, 1, F, la);
        cv::computeCorrespondEpilines(pb, 2, F, lb);
    });
    // A fit that failed confirms nothing.
    if (!ok || F.rows != 3 || H.empty() || la.size() != pa.size() || lb.size() != pb.size() ||
        maskF.total() != matches.size() || maskH.total() != matches.size()) {
        matches.clear();
        return 0;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // OpenCV scales the lines so that a * a + b * b = 1, which makes this value a distance in
        // pixels: line (0.6, 0.8, -50) and point (35, 40) give 21 + 32 - 50 = 3. lb holds the
        // lines in the first image, so it goes with pa, and la goes with pb.
        const float ea = std::fabs(lb[k][0] * pa[k].x + lb[k][1] * pa[k].y + lb[k][2]);
        const float eb = std::fabs(la[k][0] * pb[k].x + la[k][1] * pb[k].y + la[k][2]);
        sum += static_cast<double>(ea + eb);
    }
    // The distances in both images are added, so half a pixel in each counts as 1.0. Matches that
    // the masks remove below are part of this mean.
    const double err = sum / n;
    if (err > TrackingOptions::named<double>(TrackingOptions::current(), L"MatcherFundamentalAccuracy")) {
        matches.clear();
        return 0;
    }
    KYR_LOG(1000, L"Fundamental. avg err %f features %d", err, n);
    Matches kept;
    for (int i = 0; i < n; ++i)
        if (maskF.at<std::uint8_t>(i) && maskH.at<std::uint8_t>(i)) kept.push_back(matches[static_cast<std::size_t>(i)]);
    matches.swap(kept);
    return static_cast<int>(matches.size());
}

// Fits one image motion to the matches and either leaves the list as it is or empties it. Without
// a camera there is no principal point for the fit, and the pair is rejected.
int Matcher::filterByMotion(Matches& matches, const KeyPoints& a, const KeyPoints& b, const KyrCamera* camera)
{
    if (!camera) {
        matches.clear();
        return 0;
    }
    std::vector<Estimator::Point> pa, pb;
    for (const cv::DMatch& m : matches) {
        const cv::Point2f& p = a[static_cast<std::size_t>(m.queryIdx)].pt;
        const cv::Point2f& q = b[static_cast<std::size_t>(m.trainIdx)].pt;
        pa.push_back({p.x, p.y});
        pb.push_back({q.x, q.y});
    }
    MotionEstimate motion;
    const int rc = Estimator().motion(pa, pb, {}, camera->principalpoint(), motion);
    // The comparison with this limit is negated, so a NaN accuracy rejects the pair too.
    const double limit = TrackingOptions::named<double>(TrackingOptions::current(), L"MatcherMotionAccuracy");
    // A fit that failed rejects the pair as a poor one does.
    if (rc != 0 || !(motion.inlierAccuracy <= limit)) {
        KYR_LOG(1000, L"Motion acc %9.3f robust %9.3f points %3d motion %.3f rotation %.3f scale %.3f shift %.3f %.3f",
                motion.accuracy, motion.inlierAccuracy, static_cast<int>(pa.size()), motion.shift, motion.rotation,
                motion.scale, motion.transform[2], motion.transform[5]);
        matches.clear();
    }
    return static_cast<int>(matches.size());
}

// Compares two estimates of the motion between the views: T, fitted to the depth points of the
// matches, and R, taken from the tracked poses. Tracking errors add up along the way, so the
// permitted difference grows with the path between the frames. The list is not changed; the result
// is its size or 0.
int Matcher::filterBy3Dtransform(const Matches& matches, const SequencePtr& sequence, const FramePtr& a,
                                 const KeyPoints& keysA, const FramePtr& b, const KeyPoints& keysB)
{
    if (!a || !b) return 0;
    std::vector<Eigen::Vector3d> pa, pb;
    for (const cv::DMatch& m : matches) {
        const cv::Vec3d x = depthAt(*a, keysA[static_cast<std::size_t>(m.queryIdx)].pt);
        const cv::Vec3d y = depthAt(*b, keysB[static_cast<std::size_t>(m.trainIdx)].pt);
        if (x[2] == 0.0 || y[2] == 0.0) continue;
        pa.emplace_back(x[0], x[1], x[2]);
        pb.emplace_back(y[0], y[1], y[2]);
    }
    const int n = static_cast<int>(pa.size());
    // Too few matches have depth in both views for a fit, so the pair passes this test unjudged.
    if (n < kMinMatches) return static_cast<int>(matches.size());
    Eigen::Matrix3Xd A(3, n), B(3, n);
    for (int i = 0; i < n; ++i) {
        A.col(i) = pa[static_cast<std::size_t>(i)];
        B.col(i) = pb[static_cast<std::size_t>(i)];
    }
    // Least-squares rotation and translation that carry A onto B, without scale. The direction is
    // the same as in trackedMotion(a, b), which is what allows the comparison below.
    const Eigen::Matrix4d T = Eigen::umeyama(A, B, false);
    // The norm covers the whole residual matrix, so err is not the mean distance: 16 points that
    // are each off by 0.04 give 4 * 0.04 / 16 = 0.01.
    const double err = ((T.topLeftCorner<3, 3>() * A).colwise() + T.block<3, 1>(0, 3) - B).norm() / n;
    if (!(err <= kMaxRigidError)) return 0;
    const Eigen::Matrix4d R = trackedMotion(*a, *b);
    const double dist = frameDistance(sequence, a, b);
    const double dR = (T.topLeftCorner<3, 3>() - R.topLeftCorner<3, 3>()).norm();
    const double dP = (T.col(3) - R.col(3)).norm();
    // frameDistance returns 0 when it finds no usable path. Testing that first avoids the division
    // by zero and rejects the pair.
    if (dist > 0.0 && dP / dist <= kMaxShiftPerPath && dR / dist <= kMaxTurnPerPath)
        return static_cast<int>(matches.size());
    KYR_LOG(1000, L"Difference between trafos. R %.4f P %.4f frame dist %.4f pts %d", dR, dP, dist, n);
    return 0;
}

// Searches the rigid motion that explains the most matches and keeps only those. Once the search
// runs, matches without depth in either view are dropped as well; with fewer than kMinMatches that
// have depth, the list comes back unchanged.
int Matcher::keepRigidInliers(Matches& matches, const Frame& a, const KeyPoints& keysA, const Frame& b,
                              const KeyPoints& keysB)
{
    // withDepth[k] is the match behind column k of A and B. The matrices start with room for each
    // match and are cut to the used columns below.
    std::vector<std::size_t> withDepth;
    Eigen::Matrix3Xd A(3, static_cast<Eigen::Index>(matches.size())), B(3, static_cast<Eigen::Index>(matches.size()));
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const cv::Vec3d x = depthAt(a, keysA[static_cast<std::size_t>(matches[i].queryIdx)].pt);
        const cv::Vec3d y = depthAt(b, keysB[static_cast<std::size_t>(matches[i].trainIdx)].pt);
        if (x[2] == 0.0 || y[2] == 0.0) continue;
        const auto k = static_cast<Eigen::Index>(withDepth.size());
        A.col(k) = Eigen::Vector3d(x[0], x[1], x[2]);
        B.col(k) = Eigen::Vector3d(y[0], y[1], y[2]);
        withDepth.push_back(i);
    }
    const auto n = static_cast<Eigen::Index>(withDepth.size());
    if (n < kMinMatches) return static_cast<int>(matches.size());
    A.conservativeResize(3, n);
    B.conservativeResize(3, n);
    const auto inliersOf = [&](const Eigen::Matrix4d& T) {
        const Eigen::VectorXd d =
            ((T.topLeftCorner<3, 3>() * A).colwise() + T.block<3, 1>(0, 3) - B).colwise().norm().transpose();
        std::vector<Eigen::Index> in;
        for (Eigen::Index k = 0; k < n; ++k)
            if (d[k] <= kRigidInlierDistance) in.push_back(k);
        return in;
    };
    const auto fit = [&](const std::vector<Eigen::Index>& pick) {
        Eigen::Matrix3Xd a3(3, static_cast<Eigen::Index>(pick.size())), b3(3, static_cast<Eigen::Index>(pick.size()));
        for (std::size_t j = 0; j < pick.size(); ++j) {
            a3.col(static_cast<Eigen::Index>(j)) = A.col(pick[j]);
            b3.col(static_cast<Eigen::Index>(j)) = B.col(pick[j]);
        }
        return Eigen::Matrix4d(Eigen::umeyama(a3, b3, false));
    };
    // Random samples of three pairs from a fixed seed: the same matches keep the same inliers.
    std::mt19937 draw(kRigidSampleSeed);
    std::uniform_int_distribution<Eigen::Index> any(0, n - 1);
    std::vector<Eigen::Index> best;
    for (int round = 0; round < kRigidSamples; ++round) {
        const Eigen::Index i = any(draw), j = any(draw), k = any(draw);
        // A round that draws the same pair twice is skipped and not repeated, since fewer than
        // three different points do not fix a rigid motion.
        if (i == j || j == k || i == k) continue;
        const std::vector<Eigen::Index> in = inliersOf(fit({i, j, k}));
        // Strictly larger, so of several equally large sets the first one found stays.
        if (in.size() > best.size()) best = in;
    }
    // A motion fitted to three pairs carries their noise, so it is fitted again to its inliers.
    // The inliers are then chosen anew and may be more or fewer than before.
    if (static_cast<int>(best.size()) >= kMinMatches) best = inliersOf(fit(best));
    Matches kept;
    // inliersOf lists its columns in ascending order, so the kept matches stay in their former
    // order.
    for (const Eigen::Index k : best) kept.push_back(matches[withDepth[static_cast<std::size_t>(k)]]);
    matches.swap(kept);
    return static_cast<int>(matches.size());
}

// Length of the path of frame centres between the two frames, in whichever order they are given. 0
// stands for a missing or invalid pose or a frame that is not found, and filterBy3Dtransform
// treats it as a rejection.
double Matcher::frameDistance(const SequencePtr& sequence, const FramePtr& a, const FramePtr& b)
{
    if (!sequence || !a || !b || !(a->flags() & PoseValid) || !(b->flags() & PoseValid)) return 0.0;
    const Frame* from = a.get();
    const Frame* to = b.get();
    if (from->index() > to->index()) std::swap(from, to);
    const Frames* all = sequence->frames();
    if (!all) return 0.0;
    // The frames from `from` on, successor by successor, up to `to` or the last.
    const auto list = all->fields([](Frame*) { return true; });
    const auto start = std::find_if(list.rbegin(), list.rend(), [&](const FramePtr& f) { return f.get() == from; });
    if (start == list.rend()) return 0.0;
    double sum = 0.0;
    // base() points one past the frame found in the reverse search, hence the step back. A step
    // with an invalid pose at either end adds nothing: with valid poses at 1, 2 and 4 but not at
    // 3, only the way from 1 to 2 counts.
    for (auto f = std::prev(start.base()); f->get() != to && std::next(f) != list.end(); ++f) {
        const Frame& next = **std::next(f);
        if (((*f)->flags() & PoseValid) && (next.flags() & PoseValid)) sum += centreDistance(**f, next);
    }
    return sum;
}

// Returns the index of the new target for use as a class_id. The index is taken as size - 1 after
// the add, so no other thread may add a target in between; bind() calls this serially.
int Matcher::newLoopTarget(const SequencePtr& sequence)
{
    Vek_1_1::SmartPtr<Target> t(new Target());
    t->init();
    t->flags(t->flags() | TargetFlag::Loop);
    sequence->add(t);
    const std::uint32_t n = sequence->targets()->size();
    t->displayNumber(TargetNumbers::loopNumber(n - 1));
    return static_cast<int>(n - 1);
}

// The target has to be in the sequence before this call, as class_id is looked up there; for -1 or
// an unknown index nothing is added. The LoopMatch flag set here is what the draw filter in bind()
// selects by.
void Matcher::addLoopFeature(const SequencePtr& sequence, const FramePtr& frame, const cv::KeyPoint& key)
{
    if (key.class_id == -1) return;
    Vek_1_1::SmartPtr<Feature> f(new Feature());
    f->init();
    f->flags(f->flags() | FeatureFlag::Valid | FeatureFlag::LoopMatch);
    f->position({key.pt.x, key.pt.y});
    const Vek_1_1::SmartPtr<Target> target(sequence->target(static_cast<std::uint32_t>(key.class_id)));
    if (target) sequence->add(f, frame, target);
}

int Matcher::storeLoopKeys(const FramePtr& frame, const KeyPoints& keys)
{
    if (!frame) return 1;
    const auto& fbm = frame->fbmData();
    // Written back only when the count is the same, because the stored descriptors belong to the
    // stored keys row by row. The result is 0 even when nothing was written.
    if (fbm && !fbm->keys().empty() && fbm->keys().size() == keys.size()) fbm->keys() = keys;
    return 0;
}

} // namespace Tamv6m2p4i30t0

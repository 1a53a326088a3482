// New-feature detection: two masked passes of the cached corner detector,
// corner scores at full resolution, the repetitive-patch check, and the
// removal of features at the image border.
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Tracking/GuardedCall.h"
#include "src/Tracking/TrackingOptions.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace Kyr::Tools {

using namespace Tamv6m2p4i30t0;
namespace Opt = TrackingOptions;

namespace {

constexpr int kMaxLevel = 20;
constexpr int kPatchSide = 27;
constexpr float kSimilarPatch = 0.95f;
constexpr double kDefaultRadius = 100.0;
// Corners sought outside the feature hull once the frame already holds maxFeatures.
constexpr int kHullPassFeatures = 10;
constexpr int kCornersPerFeature = 5;
// Least distance between detected corners, as a share of the even spacing. A 960 x 540 entry with
// 200 features has a spacing of about 50.9 pixels, so corners keep about 15.3 pixels apart.
constexpr double kDistanceShare = 0.3;
constexpr double kBorderPixels = 20.0;

// A 27 x 27 patch about a position (bilinear, in the image's type) as floats,
// with its norm for the correlation.
struct Patch {
    cv::Mat values;
    double norm = 0.0;
};

Patch patchAt(const cv::Mat& image, const cv::Point2f& position)
{
    Patch p;
    cv::Mat sampled;
    cv::getRectSubPix(image, cv::Size(kPatchSide, kPatchSide), position, sampled, image.type());
    sampled.convertTo(p.values, CV_32F);
    // The norm is taken once per patch, so that comparing a pair later costs a single dot product.
    p.norm = std::sqrt(p.values.dot(p.values));
    return p;
}

// Normalised cross-correlation without mean removal (TM_CCORR_NORMED of two
// patches of one size).
float correlation(const Patch& a, const Patch& b)
{
    const double n = a.norm * b.norm;
    // An all-black patch has norm 0; it counts as similar to nothing instead of dividing by zero.
    return n > 0.0 ? static_cast<float>(a.values.dot(b.values) / n) : 0.0f;
}

bool withinRadius(const cv::Point2f& a, const cv::Point2f& b, double radius)
{
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy) <= radius;
}

// The counters are plain ints that several loop tasks may raise at once, hence the atomic view.
// Relaxed order is enough because the totals are read only after the loop.
void countSimilar(int& count) { std::atomic_ref<int>(count).fetch_add(1, std::memory_order_relaxed); }

// Features that count as present in their frame: tracked and not excluded.
bool counts(Feature* f) { return (f->flags() & FeatureFlag::Valid) && !(f->flags() & FeatureFlag::LoopMatch); }

cv::Point2f pointOf(const Feature& f) { return toFlowPoint(f.position().x, f.position().y); }

// The pixel nearest to the feature's position in the searched entry, or (-1, -1) outside.
cv::Point pixelIn(const cv::Mat& mask, const Feature& f, float factor)
{
    const double x = f.position().x * factor, y = f.position().y * factor;
    // The comparisons are negated so that NaN is refused along with huge values; lrint would not
    // give a usable int for either.
    if (!(std::abs(x) < 1e9) || !(std::abs(y) < 1e9)) return {-1, -1};
    const cv::Point p(static_cast<int>(std::lrint(x)), static_cast<int>(std::lrint(y)));
    return p.x >= 0 && p.y >= 0 && p.x < mask.cols && p.y < mask.rows ? p : cv::Point(-1, -1);
}

// Testing x alone is enough, since pixelIn gives either a pixel inside the mask or (-1, -1).
bool onMask(const cv::Mat& mask, const cv::Point& p) { return p.x >= 0 && mask.at<std::uint8_t>(p) != 0; }

bool hasColour(const FramePtr& frame) { return frame->colorData() && !frame->colorData()->empty(); }

// The search mask of one pass: outside the depth mask in the first pass,
// three pixels inside it in the second; everywhere without a depth mask.
cv::Mat searchMask(const cv::Mat& depthMask, const cv::Size& size, bool firstPass)
{
    if (depthMask.empty()) return cv::Mat(size, CV_8U, cv::Scalar(255));
    cv::Mat mask;
    // INTER_AREA leaves blended values along the edge of the depth area. A pixel of 100 is
    // non-zero here and becomes 155 when inverted, so it would belong to both passes; the erosion
    // below takes the rim out of the second one.
    cv::resize(depthMask, mask, size, 0, 0, cv::INTER_AREA);
    if (firstPass)
        cv::bitwise_not(mask, mask);
    else
        cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 3,
                  cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return mask;
}

// The border band of the searched entry: cols / 20, divided by the entry.
void clearBorder(cv::Mat& mask, int level)
{
    const int rows = mask.rows, cols = mask.cols;
    // The band is taken from the width for all four sides. With 960 columns and entry 2 it is 960
    // / 20 / 2 = 24 pixels. cv::rectangle includes both corners and clips at the image edge, so
    // even a band of 0 clears the first row and column.
    int b = cols / 20;
    if (level > 0) b /= level;
    const cv::Scalar none(0);
    cv::rectangle(mask, cv::Point(0, 0), cv::Point(cols, b), none, cv::FILLED);
    cv::rectangle(mask, cv::Point(cols - b, 0), cv::Point(cols, rows), none, cv::FILLED);
    cv::rectangle(mask, cv::Point(0, rows - b), cv::Point(cols, rows), none, cv::FILLED);
    cv::rectangle(mask, cv::Point(0, 0), cv::Point(b, rows), none, cv::FILLED);
}

// The first pass's share of the wanted features: maxFeatures scaled by the
// fraction of the searched area (inside the border band) that the first-pass mask keeps,
// so that both passes fill their areas at one density.
int firstPassShare(int maxFeatures, const cv::Mat& firstMask, int level)
{
    // The reference area is a full mask put through the same clearBorder as firstMask, so the
    // fraction compares like with like. With maxFeatures 200 and 30 % of that area kept, the share
    // is 60.
    cv::Mat inside(firstMask.size(), CV_8U, cv::Scalar(255));
    clearBorder(inside, level);
    const int area = cv::countNonZero(inside);
    // In a tiny image the band can cover everything; the full count is returned rather than
    // dividing by zero.
    if (area == 0) return maxFeatures;
    return static_cast<int>(
        std::lround(static_cast<double>(maxFeatures) * cv::countNonZero(firstMask) / static_cast<double>(area)));
}

} // namespace

FeatureFinderParams::FeatureFinderParams()
{
    // The options pointer can be null, so the attribute reads are guarded and pass on the same
    // default that the check takes as its fallback.
    const Opt::OptionsPtr o = Opt::current();
    level = Opt::searchEntry(L"FeatureSearchLevel", Opt::named<int>(o, L"FeatureSearchLevel"), 2);
    maxFeatures = Opt::positiveCount(L"trackingMaxFeatures", o ? o->trackingMaxFeatures() : 200, 200);
    winSize = Opt::flowWindow(L"trackingKLTWinSize", o ? o->trackingKLTWinSize() : 27, 27);
    qualityLevel = Opt::finite(L"trackingFeatureQualityLevel", o ? o->trackingFeatureQualityLevel() : 0.25, 0.25);
}

// Returns 1 only for a missing sequence or frame; finding no corner still gives 0.
int Feature2dLocatorPyrLK_SEQ::findNewFeatures(const FeatureFinderParams& params, const SequencePtr& sequence,
                                               const FramePtr& frame)
{
    if (!sequence || !frame) return 1;
    cv::Mat depthMask;
    if (frame->depthData() && hasColour(frame))
        depthMask = frame->depthData()->depthMask(frame->colorData()->colorImg().size());
    // Evaluated anew before each pass, not once: the second pass must see the features the first
    // has just added, or it would place corners on top of them and exceed maxFeatures.
    const auto existing = [&] {
        return sequence->features() ? sequence->features()->featuresOf(frame, counts) : FeatureList{};
    };
    findFeaturesInMask(params, sequence, frame, existing(), depthMask, true);
    findFeaturesInMask(params, sequence, frame, existing(), depthMask, false);
    return 0;
}

void Feature2dLocatorPyrLK_SEQ::findFeaturesInMask(const FeatureFinderParams& params, const SequencePtr& sequence,
                                                   const FramePtr& frame, const FeatureList& existing,
                                                   const cv::Mat& depthMask, bool firstPass)
{
    const int level = params.level;
    if (!sequence || !frame || level < 0 || level > kMaxLevel || !hasColour(frame) || params.maxFeatures < 1) return;
    const std::vector<cv::Mat>& pyramid = frame->colorData()->pyramid();
    // Only even entries are accepted, because entry 2k holds the image of level k.
    if (level % 2 != 0 || level >= static_cast<int>(pyramid.size())) return;
    const cv::Mat& image = pyramid[static_cast<std::size_t>(level)];
    if (!firstPass && static_cast<int>(existing.size()) > params.maxFeatures) return;

    // Side of the square each feature would own if maxFeatures of them were spread evenly over the
    // searched image. The masked squares and the corner distance both derive from it.
    const double spacing = std::sqrt(static_cast<double>(image.rows) * image.cols / params.maxFeatures);
    cv::Mat mask;
    if (!guardedCall("New-feature mask", [&] {
            mask = searchMask(depthMask, image.size(), firstPass);
            clearBorder(mask, level);
        }))
        return;
    // Scales full-resolution positions into the searched entry, for example by 0.5 for entry 2.
    const float factor = level != 0 ? 1.0f / static_cast<float>(level) : 1.0f;
    const int half = static_cast<int>(std::lrint(spacing / 2.0));
    int n = 0;
    if (firstPass) {
        // This count has to come before the masking below, which clears the very pixels it tests.
        const auto inMask = std::count_if(existing.begin(), existing.end(), [&](const FeaturePtr& f) {
            return onMask(mask, pixelIn(mask, *f, factor));
        });
        // Outside the depth mask the pass fills only its share of the frame,
        // so that the second pass keeps the rest for features with depth.
        const int share = depthMask.empty() ? params.maxFeatures : firstPassShare(params.maxFeatures, mask, level);
        // With a share of 60 and 45 features already on the mask, 15 more are sought.
        n = share - static_cast<int>(inMask);
        if (n <= 0) {
            // The share is used up. If the frame as a whole is still short, the rest is left to
            // the second pass. If the frame is full, up to ten corners are still sought outside
            // the hull of the features present, so that new image areas get some; the total may
            // then exceed maxFeatures.
            if (static_cast<int>(existing.size()) < params.maxFeatures) return;
            n = kHullPassFeatures;
            maskFeatureHull(existing, factor, half, mask);
        } else {
            maskAroundFeatures(existing, factor, half, mask);
        }
    } else {
        n = params.maxFeatures - static_cast<int>(existing.size());
        if (n <= 0) return;
        maskAroundFeatures(existing, factor, half, mask);
    }
    // Five times the wanted number is requested, so that the scoring and the repetition check have
    // a choice. The corners come back as full-resolution positions and are scored on the full
    // image below.
    const PointList corners = goodFeaturesCached(sequence, frame, level, kCornersPerFeature * n, params.qualityLevel,
                                                 kDistanceShare * spacing, mask);
    if (corners.empty()) return;
    const cv::Mat& full = pyramid.front();
    // Each corner's score is its own small response image: one per task.
    std::vector<FeatureCandidate> candidates(corners.size());
    forEachIndex(
        corners.size(),
        [&](std::size_t i) { candidates[i] = {corners[i], cornerScore(full, corners[i], params.winSize), 0}; }, 8);
    // Must run before the sort, because it lowers the scores the sort goes by.
    checkRepetitive(full, candidates, existing);
    // The stable sort keeps the detector's order among equal scores, which makes the selection
    // repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FeatureCandidate& a, const FeatureCandidate& b) { return a.score > b.score; });
    const std::size_t take = std::min(static_cast<std::size_t>(n), candidates.size());
    // A candidate with look-alikes can still be taken, but it carries StrongDetection, and
    // maskAroundFeatures then keeps a wider square around it free in later searches.
    for (std::size_t i = 0; i < take; ++i)
        addNewFeature(sequence, frame, candidates[i].position,
                      candidates[i].count > 0 ? FeatureFlag::Valid | FeatureFlag::StrongDetection : FeatureFlag::Valid);
}

// Scores a corner by the smaller eigenvalue of the gradient matrix summed over a winSize window
// about the position. Unusable input and OpenCV failures give 0.
double Feature2dLocatorPyrLK_SEQ::cornerScore(const cv::Mat& image, const cv::Point2f& position, int winSize)
{
    if (image.empty() || winSize < 1 || !isUsablePoint(position)) return 0.0;
    double value = 0.0;
    const bool ok = guardedCall("Corner score", [&] {
        cv::Mat patch, response;
        // The patch is resampled with the position at its centre, so a sub-pixel corner is scored
        // where it lies. The central response is then read at winSize / 2, for example element
        // (13, 13) of a 27 x 27 patch.
        cv::getRectSubPix(image, cv::Size(winSize, winSize), position, patch, image.type());
        if (patch.empty()) return;
        cv::cornerMinEigenVal(patch, response, winSize, 3, cv::BORDER_REFLECT_101);
        value = response.at<float>(winSize / 2, winSize / 2);
    });
    if (!ok) return 0.0;
    // A position with both coordinates whole loses 0.5: (120, 64) is penalised, (120.3, 64) is
    // not. Between equal responses the sub-pixel position therefore ranks first.
    const auto whole = [](float v) { return std::abs(v - std::round(v)) <= FLT_EPSILON; };
    if (whole(position.x) && whole(position.y)) value -= 0.5;
    return value;
}

// Counts, for each candidate, the similar patches within the radius among the other candidates and
// the existing features, then lowers its score by that count. With the option off, counts stay 0
// and scores are unchanged.
void Feature2dLocatorPyrLK_SEQ::checkRepetitive(const cv::Mat& image, std::vector<FeatureCandidate>& candidates,
                                                const FeatureList& existing)
{
    const Opt::OptionsPtr o = Opt::current();
    if (!Opt::named<bool>(o, L"trackingRepetitiveCheck") || image.empty() || candidates.empty()) return;
    const double radius = Opt::finite(
        L"trackingRepetitiveRadius", Opt::named<double>(o, L"trackingRepetitiveRadius"), kDefaultRadius);
    // Every patch is sampled once; the loop bodies only read them and count.
    std::vector<Patch> own(candidates.size()), others;
    // Runs parallel to `others`: both grow together, so an existing feature with an unusable
    // position is left out of both.
    std::vector<cv::Point2f> otherPositions;
    const bool ok = guardedCall("Repetitive-patch check", [&] {
        for (std::size_t i = 0; i < candidates.size(); ++i) own[i] = patchAt(image, candidates[i].position);
        for (const FeaturePtr& f : existing)
            if (const cv::Point2f p = pointOf(*f); isUsablePoint(p)) {
                otherPositions.push_back(p);
                others.push_back(patchAt(image, p));
            }
    });
    // A sampling failure leaves part of the patches empty, so the check is dropped and the
    // candidates keep their scores.
    if (!ok) return;
    forEachIndex(
        candidates.size(),
        [&](std::size_t i) {
            FeatureCandidate& a = candidates[i];
            // Starting at i + 1 visits each pair once and credits both sides. A task therefore
            // also raises counts that belong to other indices, which is why countSimilar is
            // atomic.
            for (std::size_t j = i + 1; j < candidates.size(); ++j)
                if (withinRadius(a.position, candidates[j].position, radius) &&
                    correlation(own[i], own[j]) > kSimilarPatch) {
                    countSimilar(a.count);
                    countSimilar(candidates[j].count);
                }
            for (std::size_t k = 0; k < others.size(); ++k)
                if (withinRadius(a.position, otherPositions[k], radius) && correlation(own[i], others[k]) > kSimilarPatch)
                    countSimilar(a.count);
        },
        1);
    // Each look-alike costs a whole point: a score of 0.8 with two of them becomes -1.2.
    // Subtracting inside the parallel loop would use unfinished counts.
    for (FeatureCandidate& c : candidates) c.score -= c.count;
}

// The single-pair form of the test in checkRepetitive, with the same threshold. It samples both
// patches on each call and leaves the scores alone.
void Feature2dLocatorPyrLK_SEQ::comparePatches(const cv::Mat& image, FeatureCandidate& a, FeatureCandidate& b,
                                               double radius)
{
    if (image.empty() || !withinRadius(a.position, b.position, radius)) return;
    float c = 0.0f;
    if (!guardedCall("Patch comparison",
                     [&] { c = correlation(patchAt(image, a.position), patchAt(image, b.position)); }))
        return;
    if (c > kSimilarPatch) {
        countSimilar(a.count);
        countSimilar(b.count);
    }
}

void Feature2dLocatorPyrLK_SEQ::comparePatches(const cv::Mat& image, FeatureCandidate& a, const Feature& b,
                                               double radius)
{
    // The feature is wrapped in a temporary candidate, so only the count of `a` outlives the call.
    FeatureCandidate other{pointOf(b), 0.0, 0};
    if (isUsablePoint(other.position)) comparePatches(image, a, other, radius);
}

// Clears a square about each feature so that new corners keep away from it. With half 25, a
// feature at (400, 300) and factor 0.5 clears 50 x 50 pixels from (175, 125); with StrongDetection
// the side is 75.
void Feature2dLocatorPyrLK_SEQ::maskAroundFeatures(const FeatureList& features, float factor, int half, cv::Mat& mask)
{
    const cv::Rect whole(0, 0, mask.cols, mask.rows);
    for (const FeaturePtr& f : features) {
        const double px = f->position().x * factor, py = f->position().y * factor;
        const int side = (f->flags() & FeatureFlag::StrongDetection) ? 3 * half : 2 * half;
        if (!(std::abs(px) < 1e9) || !(std::abs(py) < 1e9) || side <= 0) continue;
        const int x0 = static_cast<int>(std::lrint(px - side / 2.0));
        const int y0 = static_cast<int>(std::lrint(py - side / 2.0));
        // Clipping to the mask is needed because cv::Mat refuses a region that reaches outside it.
        const cv::Rect square = cv::Rect(x0, y0, side, side) & whole;
        if (!square.empty()) mask(square).setTo(0);
    }
}

// Clears the whole area spanned by the features instead of single squares, so that what remains of
// the mask lies outside the region already covered. Only features still on the mask shape the
// hull.
void Feature2dLocatorPyrLK_SEQ::maskFeatureHull(const FeatureList& features, float factor, int half, cv::Mat& mask)
{
    std::vector<cv::Point> points;
    for (const FeaturePtr& f : features)
        if (const cv::Point p = pixelIn(mask, *f, factor); onMask(mask, p)) points.push_back(p);
    if (points.empty()) return;
    guardedCall("Feature hull mask", [&] {
        std::vector<cv::Point> hull;
        cv::convexHull(points, hull);
        cv::fillConvexPoly(mask, hull, cv::Scalar(0), cv::LINE_8);
        // The thick outline widens the cleared area by about half / 2 pixels beyond the hull.
        // OpenCV needs a positive thickness, hence the test.
        if (half >= 1) cv::polylines(mask, hull, true, cv::Scalar(0), half, cv::LINE_8);
    });
}

// Each new corner starts a target of its own. Target and feature are initialised and filled in
// before they are handed to the sequence, and the target is added first because the feature is
// tied to it.
void Feature2dLocatorPyrLK_SEQ::addNewFeature(const SequencePtr& sequence, const FramePtr& frame,
                                              const cv::Point2f& position, std::uint32_t flags)
{
    if (!sequence || !frame) return;
    const TargetPtr target(new Target());
    target->init();
    sequence->add(target);
    const FeaturePtr feature(new Feature());
    feature->init();
    feature->position({position.x, position.y});
    feature->flags(flags);
    sequence->add(feature, frame, target);
}

// Takes the Valid flag from tracked features closer than 20 pixels to the camera image's border.
// The features stay in the sequence but no longer pass `counts`. With a width of 1920, x = 20 and
// x = 1900 are kept. The result is 0 in every case.
int Feature2dLocatorPyrLK_SEQ::dropBorderFeatures(const SequencePtr& sequence, const FramePtr& frame)
{
    if (!sequence || !frame || !sequence->camera()) return 0;
    const double w = sequence->camera()->width(), h = sequence->camera()->height();
    for (const FeaturePtr& f : sequence->featuresOf(frame)) {
        if (!(f->flags() & FeatureFlag::Valid)) continue;
        const double x = f->position().x, y = f->position().y;
        if (x < kBorderPixels || x > w - kBorderPixels || y < kBorderPixels || y > h - kBorderPixels)
            f->flags(f->flags() & ~FeatureFlag::Valid);
    }
    return 0;
}

} // namespace Kyr::Tools

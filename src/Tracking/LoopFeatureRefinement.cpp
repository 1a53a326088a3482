/*
 * Groups the observations of loop targets by pair of frames and shifts the later ones by optical
 * flow, one flow run for all points of a pair. laterObservations collects the pairs, Pyramids
 * supplies the images, and refineLoopFeatures writes accepted positions straight into the
 * features. One TrackerFlow feeds both the pyramids built here and the flow check, so their levels
 * and window agree. A pair that lacks an image or whose flow fails is skipped and its features
 * stay as they were.
 */
#include "src/Tracking/LoopFeatureRefinement.h"

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/Tracking/ForwardBackwardFlow.h"
#include "src/Tracking/TrackingOptions.h"

#include "KyrData/ColorData.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace {

// The 2-D tracker's flow: its window, levels and forward-backward limits,
// and the contrast enhancement of its pyramids.
struct TrackerFlow {
    TrackingOptions::FlowSettings settings;
    int enhancement = 0x13C6D;

    TrackerFlow()
    {
        const TrackingOptions::OptionsPtr o = TrackingOptions::current();
        settings = TrackingOptions::FlowSettings::read(o);
        // Without options the default above stays in force.
        if (o) enhancement = o->trackingEnhancement();
    }

    FlowCheck check(cv::Size bounds) const
    {
        FlowCheck c;
        c.maxLevel = settings.levels;
        c.window = cv::Size(settings.window, settings.window);
        c.backwardsCheckDist = settings.backwardsCheckDist;
        c.maxTrackError = settings.maxTrackError;
        c.bounds = bounds;
        return c;
    }
};

// The frame's colour pyramid; one is built (and kept here, not in the frame)
// when the frame holds its colour image without one. Null without an image.
class Pyramids {
public:
    explicit Pyramids(const TrackerFlow& flow) : m_flow(flow) {}

    // The cache is keyed by frame address, so a frame that occurs in several pairs is built once.
    // The returned pointer stays good while this object lives, because a std::map does not move
    // its elements on insertion; the caller holds two such pointers at once.
    const std::vector<cv::Mat>* of(const Frame* frame)
    {
        if (!frame || !frame->colorData() || frame->colorData()->empty()) return nullptr;
        if (!frame->colorData()->pyramid().empty()) return &frame->colorData()->pyramid();
        auto it = m_built.find(frame);
        if (it == m_built.end()) {
            KyrData::ColorData copy;
            copy.colorImg() = frame->colorData()->colorImg();
            copy.pyramid(m_flow.enhancement, m_flow.settings.levels, m_flow.settings.window);
            it = m_built.emplace(frame, copy.pyramid()).first;
        }
        // An empty pyramid is cached too, so a build that gave nothing is not repeated for the
        // next pair.
        return it->second.empty() ? nullptr : &it->second;
    }

private:
    // Held by reference, so the TrackerFlow must outlive this object.
    const TrackerFlow& m_flow;
    std::map<const Frame*, std::vector<cv::Mat>> m_built;
};

cv::Point2f pixel(const Feature& f) { return {static_cast<float>(f.position().x), static_cast<float>(f.position().y)}; }

// The later observations of the loop targets, by the frame of the target's
// first observation and their own frame.
using PairKey = std::pair<const Frame*, const Frame*>;
// The three lists are filled together: features[i] is the observation at to[i], and from[i] is its
// reference pixel.
struct PairPoints {
    PointList from;
    PointList to;
    std::vector<Feature*> features;
};

std::map<PairKey, PairPoints> laterObservations(const SequenceData& sequence)
{
    std::map<PairKey, PairPoints> pairs;
    const auto loopTargets = sequence.targets().targetsOf([](const Target* t) { return (t->flags() & TargetFlag::Loop) != 0; });
    for (const auto& target : loopTargets) {
        std::vector<std::pair<const Frame*, Feature*>> seen;
        for (const auto& f : sequence.featuresOf(target)) {
            if (!(f->flags() & FeatureFlag::LoopMatch)) continue;
            if (const Frame* frame = sequence.frames().get(f->frame())) seen.emplace_back(frame, f.get());
        }
        if (seen.size() < 2) continue;
        // The order by frame index makes the front the reference. A target seen in frames 12, 3
        // and 7 yields the pairs (3, 7) and (3, 12), both starting from its pixel in frame 3.
        std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first->index() < b.first->index(); });
        const auto& [first, reference] = seen.front();
        for (std::size_t i = 1; i < seen.size(); ++i) {
            PairPoints& p = pairs[{first, seen[i].first}];
            p.from.push_back(pixel(*reference));
            p.to.push_back(pixel(*seen[i].second));
            p.features.push_back(seen[i].second);
        }
    }
    return pairs;
}

} // namespace

LoopRefinementCount refineLoopFeatures(const SequenceData& sequence, double maxShift)
{
    LoopRefinementCount count;
    double shifted = 0.0;
    const TrackerFlow flow;
    Pyramids pyramids(flow);
    for (auto& [frames, points] : laterObservations(sequence)) {
        count.observations += static_cast<int>(points.features.size());
        const std::vector<cv::Mat>* a = pyramids.of(frames.first);
        const std::vector<cv::Mat>* b = pyramids.of(frames.second);
        if (!a || !b) continue;
        // A copy, because the flow overwrites its start positions while the distance test below
        // still needs the matched ones.
        PointList flowed = points.to;
        if (!forwardBackwardFlow(*a, *b, points.from, flowed, flow.check(b->front().size()))) continue;
        for (std::size_t i = 0; i < flowed.size(); ++i) {
            if (!isUsablePoint(flowed[i])) continue;
            const double shift = std::hypot(flowed[i].x - points.to[i].x, flowed[i].y - points.to[i].y);
            // Written as a negation so that a NaN distance is refused too. With maxShift 4, a move
            // by (3, 2) is 3.61 long and is taken; one by (3, 3) is 4.24 long and is not.
            if (!(shift <= maxShift)) continue;
            points.features[i]->position({flowed[i].x, flowed[i].y});
            ++count.moved;
            shifted += shift;
        }
    }
    // With nothing moved the mean stays 0 and no division by zero takes place.
    if (count.moved > 0) count.meanShift = shifted / count.moved;
    return count;
}

} // namespace Tamv6m2p4i30t0

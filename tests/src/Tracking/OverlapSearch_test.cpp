// The overlap search without testing every pair: on a small drifted loop its
// candidates are those of the test of every pair (the reference), whatever
// the options; and the bound of the matching keeps, of a frame's candidates,
// those that come back to its place after the longest way round.
#include "src/Tracking/OverlapSearch.h"

#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Targets.h"
#include "src/Tracking/CoarseRegistration.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include <cmath>
#include <set>

using namespace tracking_test;
using Kyr::CoarseRegistration;
using Kyr::OverlapSearch;

namespace {

using FramePtr = SmartPtr<Tam::Frame>;
using Pairs = std::set<std::pair<std::size_t, std::size_t>>;

template <class T>
void set(const wchar_t* key, const T& value)
{
    setOptionByName<T>(*PluginServices::opts(), Vek_1_1::String(key), value);
}

std::pair<double, double> halfField(const Tam::Sequence& sequence)
{
    const KyrCamera* camera = sequence.camera();
    if (!camera) return {0.0, 0.0};
    const auto K = camera->intrinsic();
    return {camera->width() * 0.5 / std::fabs(K(0, 0)), camera->height() * 0.5 / std::fabs(K(1, 1))};
}

std::vector<FramePtr> keyFrames(const LoopWorld& w)
{
    std::vector<FramePtr> keys;
    for (const FramePtr& f : w.frames)
        if (CoarseRegistration::isBundleKeyFrame(f.get(), w.frames.back().get())) keys.push_back(f);
    return keys;
}

// Every pair (earlier, later) through the test of one pair.
Pairs fullSearch(const LoopWorld& w, const std::vector<FramePtr>& keys)
{
    const auto [tanX, tanY] = halfField(*w.tw.sequence);
    Pairs out;
    for (std::size_t p = 0; p < keys.size(); ++p) {
        const auto range = CoarseRegistration::depthRange(w.tw.sequence, keys[p]);
        for (std::size_t q = p + 1; q < keys.size(); ++q)
            if (CoarseRegistration::overlapCandidate(w.tw.sequence, keys[p], keys[q], range, tanX, tanY))
                out.emplace(p, q);
    }
    return out;
}

Pairs indexedSearch(const LoopWorld& w, const std::vector<FramePtr>& keys)
{
    const auto [tanX, tanY] = halfField(*w.tw.sequence);
    const OverlapSearch search(w.tw.sequence, keys, OverlapSearch::Settings::read(tanX, tanY));
    Pairs out;
    for (std::size_t p = 0; p < keys.size(); ++p) {
        const auto found = search.candidatesOf(p);
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
        for (const std::size_t q : found) out.emplace(p, q);
    }
    return out;
}

// A valid ring marker seen by the given frames (a feature in the image centre).
void shareMarker(LoopWorld& w, const std::vector<FramePtr>& seenBy)
{
    SmartPtr<Tam::Target> t(new Tam::Target());
    t->init();
    t->position({0.0, 0.0, 1.0});
    t->flags(Tam::TargetFlag::Valid | Tam::TargetFlag::RingMarker);
    w.tw.sequence->add(t);
    for (const FramePtr& f : seenBy) {
        SmartPtr<Tam::Feature> feature(new Tam::Feature());
        feature->init();
        feature->position({320.0, 240.0});
        feature->flags(Tam::FeatureFlag::Valid);
        w.tw.sequence->add(feature, f, t);
    }
}

} // namespace

TEST(OverlapSearch, FindsThePairsOfTheFullSearch)
{
    struct Case {
        const char* what;
        double maxDistance;
        double maxAngle;
        bool boxTest;
        bool frustumSkipped;
        bool markers;
    };
    // The markers, once added, stay: the cases without them come first.
    const Case cases[] = {
        {"the defaults (every frame within the distance)", 10.0, 60.0, true, true, false},
        {"a short distance cuts the window", 0.15, 60.0, true, true, false},
        {"narrow angle, no box test", 0.3, 20.0, false, true, false},
        {"a short distance, markers shared across the loop", 0.15, 60.0, true, true, true},
        {"no distance at all: markers only", 0.0, 60.0, true, true, true},
        {"with the frustum test", 0.3, 60.0, true, false, true},
    };
    const OptionsOnly services;
    setProgressStatus(0);
    LoopConfig config;
    config.images = false;
    LoopWorld w(config);
    const std::vector<FramePtr> keys = keyFrames(w);
    ASSERT_GT(keys.size(), 20u);
    bool marked = false;
    std::size_t withDefaults = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(L"LoopMaxFrameDistance", c.maxDistance);
        set(L"LoopMaxFrameAngle", c.maxAngle);
        set(L"LoopBoxTest", c.boxTest);
        set(L"LoopFrustumCheck", c.frustumSkipped);
        if (c.markers && !marked) {
            shareMarker(w, {keys.front(), keys[keys.size() / 2], keys.back()});
            shareMarker(w, {keys[1], keys[keys.size() - 3]});
            marked = true;
        }
        const Pairs full = fullSearch(w, keys);
        const Pairs indexed = indexedSearch(w, keys);
        EXPECT_EQ(indexed, full);
        EXPECT_FALSE(full.empty());
        if (c.markers) {
            EXPECT_TRUE(full.count({0, keys.size() - 1})) << "a shared marker makes a candidate at any distance";
            EXPECT_TRUE(full.count({1, keys.size() - 3}));
        }
        if (withDefaults == 0) withDefaults = full.size();
        else if (c.maxDistance < 0.2) {
            EXPECT_LT(full.size(), withDefaults / 2) << "the window cuts";
        }
    }
}

TEST(OverlapSearch, MatchingKeepsTheReturnsAfterTheLongestWay)
{
    const OptionsOnly services;
    // Out along x in ten steps of 10 cm and back 1 cm beside the way out, all
    // looking the same way, no targets: every later frame is a candidate.
    TrackingWorld w;
    std::vector<FramePtr> frames;
    for (int i = 0; i < 20; ++i) {
        const double x = i < 10 ? 0.1 * i : 0.1 * (19 - i);
        FramePtr f(new Tam::Frame());
        f->init();
        f->index(static_cast<std::uint32_t>(i));
        w.sequence->add(f);
        TrackingWorld::setPose(*f, sim::Pose{cv::Matx33d::eye(), {x, i < 10 ? 0.0 : 0.01, 0.0}}.inverse());
        f->flags(f->flags() | Tam::PoseValid | Tam::KeyFrame);
        frames.push_back(f);
    }
    const OverlapSearch search(w.sequence, frames, OverlapSearch::Settings::read(0.6, 0.45));
    const auto candidates = search.candidatesOf(0);
    ASSERT_EQ(candidates.size(), 19u);
    struct Case {
        std::size_t frame, limit;
        std::vector<std::size_t> kept;
    };
    const Case cases[] = {
        {0, 3, {17, 18, 19}},  // the way back past the start's place, not the next frames out
        {2, 2, {17, 18}},      // 17 is 1 cm from frame 2 after 1.41 m, 18 10 cm after 1.51 m, 16 10 cm after 1.31 m
        {15, 8, {16, 17, 18, 19}}, // fewer than the limit: all of them
        {19, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(search.worthMatching(c.frame, search.candidatesOf(c.frame), c.limit), c.kept);
    }
}

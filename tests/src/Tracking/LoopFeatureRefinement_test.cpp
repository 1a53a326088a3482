// Loop observations moved onto the image content of their target's first
// view: scored against the simulator's true pixel of the point that the
// first view sees, for two consecutive path frames and one a few frames on.
#include "src/Tracking/LoopFeatureRefinement.h"

#include "src/Bundler/SequenceData.h"
#include "tests/support/TrackingWorld.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace tracking_test;

namespace {

using FramePtr = SmartPtr<Tam::Frame>;
using TargetPtr = SmartPtr<Tam::Target>;
using FeaturePtr = SmartPtr<Tam::Feature>;

TargetPtr loopTarget(TrackingWorld& w)
{
    TargetPtr t(new Tam::Target());
    t->init();
    t->flags(Tam::TargetFlag::Loop);
    w.sequence->add(t);
    return t;
}

FeaturePtr observe(TrackingWorld& w, const FramePtr& f, const TargetPtr& t, cv::Point2d at,
                   std::uint32_t flags = Tam::FeatureFlag::Valid | Tam::FeatureFlag::LoopMatch)
{
    FeaturePtr feature(new Tam::Feature());
    feature->init();
    feature->position({at.x, at.y});
    feature->flags(flags);
    w.sequence->add(feature, f, t);
    return feature;
}

cv::Point2d at(const FeaturePtr& f) { return {f->position().x, f->position().y}; }

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

class LoopFeatureRefinementTest : public SimWorldTest {
protected:
    void SetUp() override
    {
        first = w.addPathFrame(40, 1);
        cv::goodFeaturesToTrack(SimWorld::grey(first->colorData()->colorImg())(cv::Rect(80, 80, 480, 320)), corners, 30,
                                0.02, 20);
        for (auto& c : corners) c += cv::Point2f(80, 80);
    }
    // The true pixel in `f` of the point the first frame sees at `p`.
    std::optional<cv::Point2d> truePixel(const FramePtr& f, cv::Point2d p) const
    {
        const auto point = w.surfacePoint(*first, p);
        return point ? w.truePixel(*f, *point) : std::nullopt;
    }
    TrackingWorld w;
    FramePtr first;
    std::vector<cv::Point2f> corners;
};

} // namespace

// A matched key point a pixel or two off the point its partner sees (as the
// descriptor matcher places them) lands within a tenth of a pixel of it, in
// every later frame of the target; the first view does not move.
TEST_F(LoopFeatureRefinementTest, LaterViewsMoveOntoThePointTheFirstViewSees)
{
    ASSERT_GE(corners.size(), 15u);
    const FramePtr next = w.addPathFrame(41, 2);
    const FramePtr later = w.addPathFrame(44, 3);
    const cv::Point2d offsets[] = {{1.5, -1.0}, {-2.0, 0.5}, {0.7, 1.8}, {-1.2, -1.6}};
    struct Observed {
        FeaturePtr first, next, later;
        cv::Point2d seen, trueNext, trueLater;
    };
    std::vector<Observed> observed;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2d p(corners[i].x, corners[i].y);
        const auto tn = truePixel(next, p), tl = truePixel(later, p);
        if (!tn || !tl) continue;
        const cv::Point2d& off = offsets[i % 4];
        const TargetPtr t = loopTarget(w);
        // Added later first: the first view is the earliest frame, not the first added.
        Observed o;
        o.later = observe(w, later, t, *tl + off);
        o.next = observe(w, next, t, *tn - off);
        o.first = observe(w, first, t, p);
        o.seen = p;
        o.trueNext = *tn;
        o.trueLater = *tl;
        observed.push_back(o);
    }
    ASSERT_GE(observed.size(), 10u);
    const Tam::LoopRefinementCount count = refineLoopFeatures(Tam::sequenceData(*w.sequence));
    EXPECT_EQ(count.observations, static_cast<int>(2 * observed.size()));
    EXPECT_GE(count.moved, static_cast<int>(2 * observed.size() * 9 / 10)) << "the flow keeps most of them";
    EXPECT_GT(count.meanShift, 1.0);
    std::vector<double> nextErrors, laterErrors;
    for (const Observed& o : observed) {
        EXPECT_EQ(at(o.first), o.seen) << "the first view stays";
        nextErrors.push_back(cv::norm(at(o.next) - o.trueNext));
        laterErrors.push_back(cv::norm(at(o.later) - o.trueLater));
    }
    // The matcher's positions were 1.8 to 2.5 px off. The simulator's images
    // carry noise, and three frames on the patch has turned and shrunk a little.
    EXPECT_LT(median(nextErrors), 0.1);
    EXPECT_LT(median(laterErrors), 0.5);
}

// What the refinement leaves alone: a match farther off than the largest
// shift, observations that are not the loop matcher's, targets seen once,
// and frames without an image pyramid.
TEST_F(LoopFeatureRefinementTest, LeavesFarMatchesTrackedObservationsAndFramesWithoutImages)
{
    ASSERT_GE(corners.size(), 4u);
    const FramePtr next = w.addPathFrame(41, 2);
    const FramePtr bare = w.addPathFrame(42, 3);
    bare->colorData()->reset();
    const cv::Point2d p0(corners[0].x, corners[0].y), p1(corners[1].x, corners[1].y), p2(corners[2].x, corners[2].y);
    const auto t0 = truePixel(next, p0), t1 = truePixel(next, p1), t2 = truePixel(bare, p2);
    ASSERT_TRUE(t0 && t1 && t2);

    const TargetPtr far = loopTarget(w);
    observe(w, first, far, p0);
    const FeaturePtr farNext = observe(w, next, far, *t0 + cv::Point2d(6.0, 0.0));
    const TargetPtr tracked = loopTarget(w);
    observe(w, first, tracked, p1, Tam::FeatureFlag::Valid);
    const FeaturePtr trackedNext = observe(w, next, tracked, *t1 + cv::Point2d(1.5, 0.0), Tam::FeatureFlag::Valid);
    const TargetPtr once = loopTarget(w);
    const FeaturePtr alone = observe(w, next, once, *t1 + cv::Point2d(1.0, 1.0));
    const TargetPtr noImage = loopTarget(w);
    observe(w, first, noImage, p2);
    const FeaturePtr bareView = observe(w, bare, noImage, *t2 + cv::Point2d(1.5, 0.0));

    const Tam::LoopRefinementCount count = refineLoopFeatures(Tam::sequenceData(*w.sequence), 4.0);
    EXPECT_EQ(count.observations, 2) << "the far match and the frame without images";
    EXPECT_EQ(count.moved, 0);
    EXPECT_EQ(at(farNext), *t0 + cv::Point2d(6.0, 0.0));
    EXPECT_EQ(at(trackedNext), *t1 + cv::Point2d(1.5, 0.0));
    EXPECT_EQ(at(alone), *t1 + cv::Point2d(1.0, 1.0));
    EXPECT_EQ(at(bareView), *t2 + cv::Point2d(1.5, 0.0));
    // The empty sequence has nothing to move.
    TrackingWorld empty;
    EXPECT_EQ(refineLoopFeatures(Tam::sequenceData(*empty.sequence)).observations, 0);
}

// The line tracker over 100 frames of the simulated world's scanning path in
// line mode, scored against the projected box edges, followed by the 3-D
// reconstruction of the tracked lines from the frames' true poses, scored
// against the boxes' edges. The boxes are plain (one bright albedo), so their
// outlines are the edges that stand out; the camera is the world's VGA colour
// camera without lens distortion.
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Sequence.h"
#include "src/Tracking/FlowBasedLinesegTracker.h"
#include "src/Tracking/Lineseg3dReconstructer.h"
#include "tests/support/TrackingWorld.h"
#include "tests/support/PlainBoxWorld.h"
#include "tests/support/SimWorldFixture.h"

#include "KyrData/ColorData.h"
#include "sim/world/GroundTruth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <numeric>
#include <set>

namespace {

using PlainBoxWorld::plainBoxes;
using PlainBoxWorld::straightRig;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

// Must stay above 30, because the survival figures are read from frame 30.
constexpr int kFrames = 100;



// Measures to the infinite line through a and b, so a point beyond either end can still score 0.
// The two points must differ, as their distance is the divisor.
double pointLineDistance(const cv::Point2d& p, const cv::Point2d& a, const cv::Point2d& b)
{
    const cv::Point2d d = b - a;
    return std::abs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / std::hypot(d.x, d.y);
}

// Position of p along a..b as a share of its length.
double along(const cv::Point2d& p, const cv::Point2d& a, const cv::Point2d& b)
{
    const cv::Point2d d = b - a;
    // 0 at a and 1 at b, with values outside that range beyond the ends. For a = (0, 0), b = (100,
    // 0) and p = (105, 2) the result is 1.05.
    return (p - a).dot(d) / d.dot(d);
}

// The pair names the whole box edge, not the visible stretch, so matches from different frames can
// be compared by it.
struct EdgeMatch {
    double error = 0.0;
    std::pair<int, int> edge; // surface, edge index
};

// The larger perpendicular distance of the feature's end points from the
// image line of the nearest visible stretch of a box edge it lies on (within 3 px
// and 2 degrees, inside the stretch with 5 px to spare); none when no stretch fits.
std::optional<EdgeMatch> endpointError(const std::array<double, 4>& s, const std::vector<sim::EdgeView>& stretches)
{
    const cv::Point2d p1(s[0], s[1]), p2(s[2], s[3]);
    std::optional<EdgeMatch> best;
    for (const sim::EdgeView& e : stretches) {
        const double len = std::hypot(e.imageB.x - e.imageA.x, e.imageB.y - e.imageA.y);
        // Very short stretches give an unreliable direction, and a length of zero would break the
        // divisions below.
        if (len < 10.0) continue;
        const double d = std::max(pointLineDistance(p1, e.imageA, e.imageB), pointLineDistance(p2, e.imageA, e.imageB));
        const cv::Point2d u = (e.imageB - e.imageA) / len, v = (p2 - p1) / std::hypot(p2.x - p1.x, p2.y - p1.y);
        // The 5 px allowance as a share of the length, to compare with along(): a stretch of 100
        // px accepts shares from -0.05 to 1.05.
        const double margin = 5.0 / len;
        const double t1 = along(p1, e.imageA, e.imageB), t2 = along(p2, e.imageA, e.imageB);
        // The absolute value accepts a segment whose end points run opposite to the edge. Because
        // of the 3 px limit, no error reported from here exceeds 3, so a feature further off
        // counts as unmatched and not as a large error.
        if (d > 3.0 || std::abs(u.dot(v)) < std::cos(2.0 * CV_PI / 180.0)) continue;
        if (std::min(t1, t2) < -margin || std::max(t1, t2) > 1.0 + margin) continue;
        if (!best || d < best->error) best = EdgeMatch{d, {e.edge.surface, e.edge.index}};
    }
    return best;
}

// Takes its own copy to sort and picks an existing value, rounding the rank down without
// interpolation: with 5 values, q = 0.9 gives 3.6 and so index 3, the second largest. q must lie
// in 0..1. An empty list gives 0, which would pass an upper bound, so the callers' expectations
// also check counts or shares.
double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * (v.size() - 1))];
}

// Distance of a world point from the segment a..b.
double segmentDistance(const cv::Vec3d& p, const cv::Vec3d& a, const cv::Vec3d& b)
{
    const cv::Vec3d d = b - a;
    // Clamping holds the foot of the perpendicular on the segment; past an end, the distance is to
    // that end point.
    const double t = std::clamp((p - a).dot(d) / d.dot(d), 0.0, 1.0);
    return cv::norm(p - (a + t * d));
}

// Holds the sequence that the tracker and the reconstruction share. The scene and the renderer are
// built from the base fixture's world and the same straight rig that supplies the intrinsics and
// the camera pose, so images, reference edges and 3-D poses agree.
class LineTrackingRun : public SimWorldTest {
protected:
    void SetUp() override
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        cv::Mat K, D;
        straightRig().color->getBestFitCVModel(K, D);
        // Only the upper left 3x3 block is overwritten; the fourth row and column stay those of
        // the identity.
        Vek_1_1::Mat4d<double> k = Vek_1_1::Mat4d<double>::identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) k(r, c) = K.at<double>(r, c);
        sequence->camera()->intrinsic(k);
        sequence->camera()->width(640);
        sequence->camera()->height(480);
        // The fitted coefficients in D are not used: the sequence is given zero distortion.
        sequence->camera()->distortion(std::vector<double>(5, 0.0));
    }

    // Renders the image before the frame is handed out, so it is ready for the tracker. No pose is
    // set here; the true ones follow after tracking.
    SmartPtr<Tam::Frame> addFrame(int n)
    {
        sim::ColourExposure exposure;
        // The seed depends on n alone, so it differs between frames and repeats from run to run.
        exposure.seed = static_cast<std::uint64_t>(n + 1);
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(static_cast<std::uint32_t>(n));
        f->colorData()->colorImg() = renderer.render(scene, world.pose(n), exposure).image;
        sequence->add(f);
        return f;
    }
    // Chains the world pose with the colour camera's place in the rig: R (p.R X + p.t) + t = (R
    // p.R) X + (R p.t + t). The rig transform has to come second, which is why R also turns p.t.
    sim::Pose cameraPose(int n) const
    {
        const sim::Pose p = world.pose(n);
        const cv::Matx33d& R = straightRig().color->rotation();
        return {R * p.R, R * p.t + straightRig().color->translation()};
    }

    const sim::Scene scene = plainBoxes(world.scene);
    const sim::ColourRenderer renderer{straightRig().color};
    SmartPtr<Tam::Sequence> sequence;
};

TEST_F(LineTrackingRun, HundredFramesInLineMode)
{
    Kyr::Edges::FlowBasedLinesegTracker tracker;
    tracker.resetForRun();
    std::vector<SmartPtr<Tam::Frame>> frames;
    std::set<std::uint32_t> bornFirst;
    std::map<std::uint32_t, std::pair<int, int>> edgeOf; // frame-0 targets on a true edge
    std::set<std::pair<int, int>> inViewAt30;             // edges with 30 px or more visible in frame 30
    std::vector<double> errors;
    int matched = 0, scored = 0;
    for (int n = 0; n < kFrames; ++n) {
        frames.push_back(addFrame(n));
        Tam::Frame* previous = n ? frames[n - 1].get() : nullptr;
        // The tracker's result is read back from the sequence's line features. Frame 0 has no
        // predecessor and passes null.
        tracker.processFrame(sequence.get(), previous, frames[n].get(), nullptr);
        const auto features = sequence->lineFeatures()->featuresOf(frames[n].get());
        if (n == 0)
            for (const Tam::LineFeature* f : features) bornFirst.insert(f->targetId());
        // Takes the same world pose as the renderer, not the result of cameraPose(), which already
        // includes the rig transform.
        const std::vector<sim::EdgeView> stretches = sim::visibleEdges(scene, renderer.camera(), world.pose(n));
        for (const Tam::LineFeature* f : features) {
            // Counts every feature, while errors are kept just for those on an edge. Stray
            // features therefore widen the gap between the two printed counts but leave the error
            // percentiles alone.
            ++scored;
            if (const auto e = endpointError(f->segment(), stretches)) {
                ++matched;
                errors.push_back(e->error);
                if (n == 0) edgeOf[f->targetId()] = e->edge;
            }
        }
        if (n == 30)
            for (const sim::EdgeView& e : stretches)
                if (std::hypot(e.imageB.x - e.imageA.x, e.imageB.y - e.imageA.y) >= 30.0)
                    inViewAt30.insert({e.edge.surface, e.edge.index});
        // Keeps the images of the current and the previous frame: after n = 5, frame 3 is released
        // while 4 and 5 remain. Otherwise the images of the whole run would pile up in memory.
        if (n > 1) frames[n - 2]->releaseAllImages(true, true);
    }
    int alive = 0, stillSeen = 0, aliveSeen = 0;
    std::set<std::uint32_t> aliveAt30;
    for (const Tam::LineFeature* f : sequence->lineFeatures()->featuresOf(frames[30].get()))
        if (bornFirst.count(f->targetId())) {
            ++alive;
            aliveAt30.insert(f->targetId());
        }
    // Counts targets, not distinct edges: two frame-0 targets on one edge add two here.
    for (const auto& [target, edge] : edgeOf)
        if (inViewAt30.count(edge)) {
            ++stillSeen;
            aliveSeen += aliveAt30.count(target) ? 1 : 0;
        }
    const double aliveShare = bornFirst.empty() ? 0.0 : static_cast<double>(alive) / bornFirst.size();
    // With no edge left in view the share is 0, so the expectation below fails instead of passing
    // on no data.
    const double aliveSeenShare = stillSeen ? static_cast<double>(aliveSeen) / stillSeen : 0.0;
    const double within1 =
        errors.empty() ? 0.0 : static_cast<double>(std::count_if(errors.begin(), errors.end(), [](double e) {
                                   return e < 1.0;
                               })) / errors.size();
    std::cout << "lines of frame 0: " << bornFirst.size() << ", alive at frame 30: " << alive << " (" << aliveShare
              << "); of the " << edgeOf.size() << " on a true edge, " << stillSeen
              << " edges still in view at frame 30, of them alive: " << aliveSeen << " (" << aliveSeenShare
              << ")\ntracked features scored: " << scored << ", on a true edge: " << matched
              << "; end point error mean " << (errors.empty() ? 0.0 : std::accumulate(errors.begin(), errors.end(), 0.0) / errors.size())
              << " px, median " << percentile(errors, 0.5) << ", p95 " << percentile(errors, 0.95)
              << ", share below 1 px " << within1 << "\nline targets at the end: " << sequence->lineTargets()->size()
              << "\n";
    EXPECT_GE(bornFirst.size(), 10u);
    // Lines whose edge left the view cannot stay alive; the others must.
    EXPECT_GE(aliveSeenShare, 0.70);
    EXPECT_LT(percentile(errors, 0.5), 1.0);
    // Also catches a run without any match, where the median would be 0 and pass.
    EXPECT_GT(within1, 0.9);

    // 3-D: every frame with its true pose; all posed frames count.
    for (int n = 0; n < kFrames; ++n) tracking_test::TrackingWorld::setPose(*frames[n], cameraPose(n));
    Kyr::Edges::ReconstructionParams params;
    params.onlyBundled = false;
    Kyr::Edges::Lineseg3dReconstructer reconstructer(true, params);
    // Images of frames 0 to 97 are already released, so the poses must be set before this call but
    // the pictures are not needed.
    reconstructer.reconstructAllLinesegs(sequence.get());
    const std::vector<sim::SceneEdge> edges = scene.edges();
    std::vector<double> distances;
    int reconstructed = 0;
    for (std::uint32_t i = 0; i < sequence->lineTargets()->size(); ++i) {
        const Tam::LineTarget* t = sequence->lineTargets()->getByIndex(i);
        // A target that failed may still hold end points from before, so the flag decides and not
        // the coordinates.
        if (!(t->flags() & Tam::LineTargetFlag::Reconstructed)) continue;
        ++reconstructed;
        const auto& e = t->endpoints();
        const cv::Vec3d p1(e[0], e[1], e[2]), p2(e[3], e[4], e[5]);
        double best = 1e9;
        // Both ends must lie near the same edge: the worse end counts per edge, then the best edge
        // wins. Ends 2 mm and 8 mm away score 0.008. A segment covering just part of an edge is
        // not penalised.
        for (const sim::SceneEdge& edge : edges)
            best = std::min(best, std::max(segmentDistance(p1, edge.a, edge.b), segmentDistance(p2, edge.a, edge.b)));
        distances.push_back(best);
    }
    const double within1cm =
        distances.empty() ? 0.0 : static_cast<double>(std::count_if(distances.begin(), distances.end(), [](double d) {
                                      return d < 0.01;
                                  })) / distances.size();
    std::cout << "3-D: " << reconstructed << " of " << sequence->lineTargets()->size()
              << " targets reconstructed; end point distance from the nearest box edge: median "
              << percentile(distances, 0.5) << ", p75 " << percentile(distances, 0.75) << ", p90 "
              << percentile(distances, 0.9) << ", max " << percentile(distances, 1.0) << "; within 1 cm "
              << within1cm << "\nrefinement: error/line " << reconstructer.optimizer().avgInitialError() << " -> "
              << reconstructer.optimizer().avgFinalError() << ", iterations/line "
              << reconstructer.optimizer().avgNumIterations() << ", outliers " << reconstructer.optimizer().outlierFeas()
              << " of " << reconstructer.optimizer().totalFeas() << "\n";
    // Guards the percentile below, which is 0 for an empty list.
    EXPECT_GE(reconstructed, 5);
    // The rank is rounded down, so a few outliers are tolerated: with 20 targets it is index 17,
    // and the two worst do not count.
    EXPECT_LT(percentile(distances, 0.9), 0.01);
}

} // namespace

// Line detection and line flow in the simulated tracking world, scored against
// its projected box edges and its exact flow, side by side with the public
// detectors and the library's plain pyramidal tracker. Rendered by a VGA
// colour camera without lens distortion (the frames' undistorted images),
// with the world's noise, along the standard scanning path.
//
// Segments count from 30 pixels on; a detection matches a visible edge part
// when both end points lie within 2 pixels and the directions within 1 degree.
#include "src/Edges/FlowErrorMeasures.h"
#include "src/Edges/LineDetection.h"
#include "src/Edges/OptFlow.h"
#include "tests/support/PlainBoxWorld.h"
#include "tests/support/SimWorldFixture.h"
#include "tests/support/SyntheticEdges.h"

#include "sim/world/GroundTruth.h"

#include <gtest/gtest.h>
#include <opencv2/video/tracking.hpp>
#ifdef KYR_HAVE_XIMGPROC
#include <opencv2/ximgproc/fast_line_detector.hpp>
#endif

#include <cfloat>
#include <iostream>

using Kyr::Edges::LineSeg2d;

namespace {

using PlainBoxWorld::plainBoxes;
using PlainBoxWorld::straightRig;

const sim::ColourRenderer& renderer()
{
    static const sim::ColourRenderer r(straightRig().color);
    return r;
}

std::vector<LineSeg2d> truthSegments(const std::vector<sim::EdgeView>& edges)
{
    std::vector<LineSeg2d> out;
    for (const sim::EdgeView& e : edges) out.push_back({e.imageA.x, e.imageA.y, e.imageB.x, e.imageB.y, 1});
    return out;
}

std::vector<LineSeg2d> toSegments(const std::vector<cv::Vec4f>& lines)
{
    std::vector<LineSeg2d> out;
    for (const cv::Vec4f& l : lines) out.push_back({l[0], l[1], l[2], l[3], 1});
    return out;
}

struct Totals {
    EdgeTest::Score strict;
    EdgeTest::Coverage length;
    void add(const std::vector<LineSeg2d>& found, const std::vector<LineSeg2d>& truth)
    {
        const EdgeTest::Score s = EdgeTest::score(found, truth);
        strict.truths += s.truths;
        strict.detections += s.detections;
        strict.matched += s.matched;
        length.add(EdgeTest::coverage(found, truth));
    }
    void report(const char* name) const
    {
        std::cout << "  " << name << ": recall " << strict.recall() << " precision " << strict.precision() << " ("
                  << strict.matched << " of " << strict.truths << " edge parts, " << strict.detections
                  << " detections); by length within 1.5 px: recall " << length.recall() << " precision "
                  << length.precision() << "\n";
    }
};

struct DetectorTotals {
    Totals ours, lsd, levelZero;
};

DetectorTotals scoreDetectors(const sim::Scene& scene, const SimWorld& world, bool silhouettesOnly)
{
    Totals ours, lsd, fld, levelZero;
    const cv::Ptr<cv::LineSegmentDetector> lsdDetector = cv::createLineSegmentDetector();
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 30) {
        const sim::Pose pose = world.pose(frame);
        sim::ColourExposure exposure;
        exposure.seed = static_cast<std::uint64_t>(frame + 1);
        const cv::Mat grey = SimWorld::grey(renderer().render(scene, pose, exposure).image);
        std::vector<sim::EdgeView> parts = sim::visibleEdges(scene, renderer().camera(), pose);
        if (silhouettesOnly) std::erase_if(parts, [](const sim::EdgeView& e) { return !e.silhouette; });
        const std::vector<LineSeg2d> truth = truthSegments(parts);

        const auto f = EdgeTest::frameOf(grey);
        Kyr::Edges::LineDetection detector;
        std::vector<LineSeg2d> found;
        detector.globalLineDetect(f.get(), found, {}, {});
        ours.add(found, truth);
        Kyr::Edges::LineDetection onLevelZero;
        onLevelZero.params.requiredScaleMask = 1;
        found.clear();
        onLevelZero.globalLineDetect(f.get(), found, {}, {});
        levelZero.add(found, truth);

        std::vector<cv::Vec4f> lines;
        lsdDetector->detect(grey, lines);
        lsd.add(toSegments(lines), truth);
#ifdef KYR_HAVE_XIMGPROC
        cv::ximgproc::createFastLineDetector()->detect(grey, lines);
        fld.add(toSegments(lines), truth);
#endif
    }
    ours.report("line detection");
    levelZero.report("line detection confirmed on level 0 only");
    lsd.report("LSD");
#ifdef KYR_HAVE_XIMGPROC
    fld.report("FastLineDetector");
#endif
    EXPECT_GT(ours.strict.truths, 50);
    return {ours, lsd, levelZero};
}

} // namespace

class LinesInSimWorld : public SimWorldTest {};

// The aims: on plain boxes, whose silhouettes are the only straight edges in
// view, the detection covers nearly all of their length (0.89 in this
// world; at least 0.85) with at least two thirds of its own length on them
// (0.68; at least 0.6), and half of the edge parts strictly (end points
// within 2 px: 0.49; at least 0.4); on every scene it covers at least as
// much edge length as LSD, as precisely. The rendering is seeded, so the
// figures are the same in every run: the margins stand for small changes of
// the detector, not for chance. On textured boxes every detector finds the
// texture's own edges more than the boxes', so only the comparison is asked there.
TEST_F(LinesInSimWorld, DetectionAgainstTheProjectedBoxEdges)
{
    const auto notBelowLsd = [](const DetectorTotals& t, const char* scene) {
        EXPECT_GE(t.ours.length.recall(), t.lsd.length.recall()) << scene;
        EXPECT_GE(t.ours.length.precision(), t.lsd.length.precision()) << scene;
    };
    std::cout << "textured boxes, every visible edge part:\n";
    notBelowLsd(scoreDetectors(world.scene, world, false), "textured boxes");
    std::cout << "textured boxes, their silhouettes:\n";
    notBelowLsd(scoreDetectors(world.scene, world, true), "textured silhouettes");
    std::cout << "plain boxes, their silhouettes:\n";
    const DetectorTotals plain = scoreDetectors(plainBoxes(world.scene), world, true);
    notBelowLsd(plain, "plain silhouettes");
    EXPECT_GE(plain.ours.length.recall(), 0.85);
    EXPECT_GE(plain.ours.length.precision(), 0.6);
    EXPECT_GE(plain.ours.strict.recall(), 0.4);
    // The confirmation on the coarse levels is what keeps the texture of the
    // room off the boxes' silhouettes (0.68 against 0.60 with level 0 alone).
    EXPECT_GT(plain.ours.length.precision(), plain.levelZero.length.precision() + 0.03);
}

namespace {

// Errors of tracked edge points against the exact flow: points kept, those
// kept without a true motion (hidden in the next view) or more than a pixel
// off, and the mean errors of the rest across and along their line.
struct FlowTally {
    int kept = 0, hidden = 0, off = 0, count = 0;
    double across = 0, along = 0, end = 0;

    void add(const std::vector<cv::Point2f>& points, const std::vector<cv::Vec2f>& dirs,
             const std::vector<cv::Point2f>& tracked, const std::vector<unsigned char>& status,
             const cv::Mat_<cv::Vec2f>& truth)
    {
        for (std::size_t i = 0; i < points.size(); ++i) {
            int n = 0;
            double ac = 0, al = 0, ep = 0;
            Kyr::Edges::FlowErrorMeasures::calcErrorsAvg({points[i]}, {tracked[i]}, {status[i]}, truth, n, &ep,
                                                         nullptr, cv::Vec2d(dirs[i][0], dirs[i][1]), &al, &ac);
            kept += status[i];
            hidden += status[i] && n == 0;
            off += status[i] && n == 1 && ep > 1.0;
            if (n == 0 || ep > 1.0) continue;
            ++count;
            across += ac;
            along += al;
            end += ep;
        }
    }
    void report(const char* name, int total) const
    {
        std::cout << "  " << name << ": " << kept << " of " << total << " edge points kept, " << hidden
                  << " of them hidden in the next view, " << off << " more than 1 px off; the others' mean error across "
                  << across / count << " px, along " << along / count << " px, end point " << end / count << " px\n";
    }
};

// Points every 7 pixels along the visible edge parts of a view, tracked into
// the view `gap` frames later from where they were; the line flow alone and
// followed by the gradient-magnitude refinement (the tracker's settings),
// beside the library's plain tracker.
void scoreFlow(const sim::Scene& scene, const SimWorld& world)
{
    const cv::Size win(21, 21);
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    const cv::TermCriteria refineCrit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.0001);
    for (const int gap : {1, 3}) {
        int total = 0, known = 0;
        double motion = 0;
        FlowTally ours, refined, plain;
        for (int frame = 10; frame + gap < SimWorld::kPathFrames; frame += 40) {
            const sim::Pose a = world.pose(frame), b = world.pose(frame + gap);
            sim::ColourExposure exposure;
            const sim::ColourFrame fa = renderer().render(scene, a, exposure, true);
            exposure.seed = 2;
            const cv::Mat ga = SimWorld::grey(fa.image);
            const cv::Mat gb = SimWorld::grey(renderer().render(scene, b, exposure).image);
            const cv::Mat flow = sim::flowField(scene, renderer().camera(), fa.truth, b);
            cv::Mat_<cv::Vec2f> truth(flow.size());
            for (int y = 0; y < flow.rows; ++y)
                for (int x = 0; x < flow.cols; ++x) {
                    const cv::Vec2f v = flow.at<cv::Vec2f>(y, x);
                    truth(y, x) = std::isnan(v[0]) ? cv::Vec2f(FLT_MAX, FLT_MAX) : v;
                }
            std::vector<cv::Mat> pa, pb;
            cv::buildOpticalFlowPyramid(ga, pa, win, 3, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
            cv::buildOpticalFlowPyramid(gb, pb, win, 3, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);

            std::vector<cv::Point2f> points;
            std::vector<cv::Vec2f> dirs;
            for (const sim::EdgeView& e : sim::visibleEdges(scene, renderer().camera(), a)) {
                const cv::Point2d d = e.imageB - e.imageA;
                const double len = cv::norm(d);
                if (len < 30) continue;
                for (double t = 5; t < len - 5; t += 7) {
                    const cv::Point2d p = e.imageA + d * (t / len);
                    points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
                    dirs.emplace_back(static_cast<float>(d.x / len), static_cast<float>(d.y / len));
                }
            }
            std::vector<cv::Point2f> tracked = points, plainTracked = points;
            std::vector<unsigned char> status, plainStatus;
            Kyr::Edges::OptFlow::trackFwdBwdOnLines(pa, pb, points, tracked, dirs, status, win, 3, crit, 1e-4);
            std::vector<cv::Point2f> moved = tracked;
            std::vector<unsigned char> movedStatus = status;
            std::vector<cv::Mat> gradient;
            Kyr::Edges::OptFlow::buildGradientMagnitudePyramid(pb, gradient, {3, 3}, 0);
            Kyr::Edges::OptFlow::maximizeSimilarityAndGradient(pa, pb, gradient, points, moved, movedStatus, win,
                                                               {3, 3}, 0, 1000.0, refineCrit);
            std::vector<float> err;
            cv::calcOpticalFlowPyrLK(pa, pb, points, plainTracked, plainStatus, err, win, 3, crit,
                                     cv::OPTFLOW_USE_INITIAL_FLOW, 1e-4);
            // The true motion of the points, where it is known.
            std::vector<unsigned char> all(points.size(), 1);
            std::vector<double> still;
            int n = 0;
            Kyr::Edges::FlowErrorMeasures::calcErrors(points, points, all, truth, n, &still, nullptr, {1, 0}, nullptr,
                                                      nullptr);
            for (const double v : still)
                if (v != DBL_MAX) motion += v;
            known += n;
            total += static_cast<int>(points.size());
            ours.add(points, dirs, tracked, status, truth);
            refined.add(points, dirs, moved, movedStatus, truth);
            plain.add(points, dirs, plainTracked, plainStatus, truth);
        }
        std::cout << "frames " << gap << " apart, mean motion " << motion / known << " px:\n";
        ours.report("line flow", total);
        refined.report("line flow, then the gradient-magnitude refinement", total);
        plain.report("plain pyramidal LK", total);
        EXPECT_GT(total, 200);
        EXPECT_LT(ours.across / ours.count, 0.25);
    }
}

} // namespace

TEST_F(LinesInSimWorld, FlowOnLinesAgainstTheExactFlow)
{
    std::cout << "textured boxes:\n";
    scoreFlow(world.scene, world);
    std::cout << "plain boxes:\n";
    scoreFlow(plainBoxes(world.scene), world);
}

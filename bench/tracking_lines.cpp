// The line tracker's step into the next frame with about 100 lines, beside
// the library's plain pyramidal tracker on the same control points (one
// pass, and forward then back as the tracker checks them), and the
// refinement of one 3-D line from 20 observations beside a Ceres fit of the
// same model. The step and the flow take a thread count (the project's loops
// and OpenCV's both limited to it).
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/Tracking/FlowBasedLinesegTracker.h"
#include "src/Tracking/NonLinearLineOpt.h"
#include "tests/src/Tracking/LineScene.h"
#include "tests/support/SyntheticEdges.h"
#ifdef KYR_HAVE_CERES
#include "tests/src/Tracking/LineCeresModel.h"
#endif

#include "KyrData/ColorData.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <random>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Kyr::Edges::FlowBasedLinesegTracker;

// Two frames of a synthetic box scene, the second shifted by (2.3, 1.4)
// pixels, and the lines detected in the first.
struct TwoFrames {
    line_test::LineScene scene;
    Vek_1_1::SmartPtr<Tam::Frame> a, b;
    FlowBasedLinesegTracker tracker;

    explicit TwoFrames(cv::Size size)
    {
        scene.sequence->camera()->width(static_cast<std::uint32_t>(size.width));
        scene.sequence->camera()->height(static_cast<std::uint32_t>(size.height));
        const cv::Mat first = EdgeTest::boxScene(size, 7, 70).image(2.0);
        cv::Mat second;
        cv::warpAffine(first, second, cv::Matx23d(1, 0, 2.3, 0, 1, 1.4), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        a = frame(first, 0);
        b = frame(second, 1);
        tracker.resetForRun();
        tracker.processFrame(scene.sequence.get(), nullptr, a.get(), nullptr);
    }
    Vek_1_1::SmartPtr<Tam::Frame> frame(const cv::Mat& grey, std::uint32_t index)
    {
        Vek_1_1::SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(index);
        cv::cvtColor(grey, f->colorData()->colorImg(), cv::COLOR_GRAY2BGR);
        scene.sequence->add(f);
        return f;
    }
    std::size_t lines() const { return scene.sequence->lineFeatures()->featuresOf(a.get()).size(); }
    // Undoes a tracked step: the second frame's features go.
    void clearSecond()
    {
        for (Tam::LineFeature* f : scene.sequence->lineFeatures()->featuresOf(b.get()))
            scene.sequence->lineFeatures()->remove(Vek_1_1::SmartPtr<Tam::LineFeature>(f));
        scene.sequence->framesSinceLineDetection(0);
    }
};

// Limits the project's loops and OpenCV's to `n` threads while it lives.
class ThreadLimit {
public:
    explicit ThreadLimit(std::int64_t n)
        : m_previous(cv::getNumThreads()), m_tbb(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n))
    {
        cv::setNumThreads(static_cast<int>(n));
    }
    ~ThreadLimit() { cv::setNumThreads(m_previous); }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    int m_previous;
    tbb::global_control m_tbb;
};

void BM_LineTrackingStep(benchmark::State& state)
{
    const ThreadLimit threads(state.range(2));
    TwoFrames t({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
    std::size_t kept = 0;
    for (auto _ : state) {
        t.tracker.processFrame(t.scene.sequence.get(), t.a.get(), t.b.get(), nullptr);
        state.PauseTiming();
        kept = t.scene.sequence->lineFeatures()->featuresOf(t.b.get()).size();
        t.clearSecond();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(t.lines());
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_LineTrackingStep)
    ->ArgsProduct({{640}, {480}, {1, 8}})
    ->ArgsProduct({{1280}, {1024}, {1, 8}})
    ->ArgNames({"width", "height", "threads"})
    ->Unit(benchmark::kMillisecond);

// The library's pyramidal tracker alone on the same control points and the
// same prebuilt pyramids: one pass (argument 2 is 0), or forward then back
// from the found points (1), the check the tracker makes.
void BM_PlainFlowOnTheSameControlPoints(benchmark::State& state)
{
    const ThreadLimit threads(state.range(3));
    TwoFrames t({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
    const bool back = state.range(2) != 0;
    t.b->calcUndistImage(t.scene.sequence->camera());
    std::vector<cv::Point2f> points;
    for (const Tam::LineFeature* f : t.scene.sequence->lineFeatures()->featuresOf(t.a.get()))
        t.tracker.getControlPoints(f, {}, points);
    const std::vector<cv::Mat>& pa = t.a->undistTrackingPyramid();
    const std::vector<cv::Mat>& pb = t.b->undistTrackingPyramid();
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    std::vector<cv::Point2f> next, returned;
    std::vector<unsigned char> status;
    std::vector<float> err;
    for (auto _ : state) {
        cv::calcOpticalFlowPyrLK(pa, pb, points, next, status, err, cv::Size(21, 21), 3, criteria);
        if (back) cv::calcOpticalFlowPyrLK(pb, pa, next, returned, status, err, cv::Size(21, 21), 3, criteria);
        benchmark::DoNotOptimize(next.data());
    }
    state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_PlainFlowOnTheSameControlPoints)
    ->ArgsProduct({{640}, {480}, {0, 1}, {1, 8}})
    ->ArgsProduct({{1280}, {1024}, {0, 1}, {1, 8}})
    ->ArgNames({"width", "height", "back", "threads"})
    ->Unit(benchmark::kMillisecond);

struct Observations {
    line_test::LineScene scene;
    std::vector<Tam::LineFeature*> features;
    Kyr::Edges::LineFrameList frames;
    Observations()
    {
        scene.addArc(20, 80.0);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 0.5);
        for (std::size_t i = 0; i < 20; ++i)
            features.push_back(scene.observe(i, {-0.3, 0.1, 0.2}, {0.4, -0.05, 0.35}, noise(rng), noise(rng)));
        frames.assign(scene.frames.begin(), scene.frames.end());
    }
    // A start 1 cm and a few degrees off the true line.
    Kyr::Edges::Line3d start() const
    {
        const cv::Vec3d d = cv::normalize(cv::Vec3d(0.97, -0.21, 0.2));
        return {{-0.31, 0.11, 0.2}, {d[0], d[1], d[2]}};
    }
};

void BM_LineRefinement(benchmark::State& state)
{
    Observations o;
    Kyr::Edges::ReconstructionParams p;
    p.nonlinRobust = state.range(0) != 0;
    Kyr::Edges::NonLinearLineOpt opt(p, true);
    for (auto _ : state) {
        Kyr::Edges::Line3d line = o.start();
        unsigned status = 0;
        benchmark::DoNotOptimize(opt.optimize(o.features, o.frames, o.scene.sequence->camera(), line, status));
    }
    state.counters["iterations"] = opt.avgNumIterations();
}
BENCHMARK(BM_LineRefinement)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef KYR_HAVE_CERES
void BM_LineRefinementCeres(benchmark::State& state)
{
    Observations o;
    const Kyr::Edges::ReconstructionParams p;
    Kyr::Edges::ProjectionList P;
    std::vector<Kyr::Edges::LineSeg2d> segs;
    for (std::size_t i = 0; i < o.features.size(); ++i) {
        P.push_back(Kyr::Edges::Geometry::egFullProjectionMat3x4(o.frames[i].get(), o.scene.sequence->camera()));
        const auto& s = o.features[i]->segment();
        segs.push_back({s[0], s[1], s[2], s[3], 1});
    }
    const Kyr::Edges::Line3d l = o.start();
    Eigen::VectorXd x0;
    const Kyr::Edges::LineErrorFunction_4params f(P, segs, {l.direction[0], l.direction[1], l.direction[2]},
                                                  {l.point[0], l.point[1], l.point[2]}, x0, p);
    std::size_t iterations = 0;
    for (auto _ : state) {
        Eigen::VectorXd x = x0;
        iterations = line_test::ceresFit(P, segs, f, x).iterations.size();
    }
    state.counters["iterations"] = static_cast<double>(iterations);
}
BENCHMARK(BM_LineRefinementCeres)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();

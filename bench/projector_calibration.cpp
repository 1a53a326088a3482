// The projector calibration's hot loops on the full pattern (11665 beams):
// the beam assignment of one frame of dots (addPoints3d) with the grid and
// with the plain scan of the list (their assignments are checked identical
// first), beside a nanoflann k-d tree over fixed beam positions (a reference
// for the lookup alone: it cannot follow beams that move within the frame;
// it projects the frame's dots into the projector image as the assignment
// does, so both rows start from the same 3-D dots), each on 1 and 8 threads;
// and the step-2 check (central-beam search with its point-symmetry tests)
// against the number of candidates in the centre window.
#include <benchmark/benchmark.h>

#include <nanoflann.hpp>

#include <optional>
#include <random>
#include <stdexcept>

#include "sim/calibration/DoePattern.h"
#include "src/Projector/VgProjector.h"
#include "tests/src/Projector/ProjectorFixture.h"

#include "bench/ThreadLimit.h"

using namespace projector_test;

namespace {

// The dots of one frame: one per design beam, at a random depth, 0.4 px of
// jitter about the beam's place.
std::vector<cv::Point3f> frameDots(const cv::Mat& design, bool brightOnly, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> depth(0.35f, 1.25f), jitter(-0.4f, 0.4f);
    std::vector<cv::Point3f> dots;
    for (int k = 0; k < design.rows; ++k) {
        if (brightOnly && design.at<double>(k, 0) < 0.5)
            continue;
        const cv::Point2f p(static_cast<float>(design.at<double>(k, 1)) + jitter(rng),
                            static_cast<float>(design.at<double>(k, 2)) + jitter(rng));
        dots.push_back(dotAt(p, depth(rng)));
    }
    return dots;
}

const cv::Mat& design()
{
    static const cv::Mat d = sim::makeDoePattern().design;
    return d;
}

// A step-1 run that already holds every beam (two frames).
VgProjector accumulated(VgProjector::BeamSearch search)
{
    VgProjector run = stepOneRun(pinholeProjector());
    run.setBeamSearch(search);
    for (unsigned f = 0; f < 2; ++f) {
        const auto dots = frameDots(design(), false, f);
        run.addPoints3d(dots, infos(dots.size()));
    }
    return run;
}

void checkIdentical()
{
    VgProjector a = accumulated(VgProjector::BeamSearch::Grid), b = accumulated(VgProjector::BeamSearch::Linear);
    for (unsigned f = 2; f < 6; ++f) {
        const auto dots = frameDots(design(), false, f);
        a.addPoints3d(dots, infos(dots.size()));
        b.addPoints3d(dots, infos(dots.size()));
    }
    if (a.usedBeams().size() != b.usedBeams().size())
        throw std::logic_error("grid and scan made different beams");
    for (std::size_t k = 0; k < a.usedBeams().size(); ++k)
        if (a.usedBeams()[k].points != b.usedBeams()[k].points)
            throw std::logic_error("grid and scan assigned dots differently");
}

void threadArgs(benchmark::internal::Benchmark* b)
{
    for (long t : bench_threads::kThreadCounts)
        b->Arg(t);
}

void BM_AddPoints3d(benchmark::State& state, VgProjector::BeamSearch search)
{
    const bench_threads::ThreadLimit threads(state.range(0));
    static const bool checked = (checkIdentical(), true);
    (void)checked;
    const VgProjector base = accumulated(search);
    const auto dots = frameDots(design(), false, 99);
    const auto records = infos(dots.size());
    // The run is copied and dropped with the clock stopped: the row times the assignment alone.
    std::optional<VgProjector> run;
    for (auto _ : state) {
        state.PauseTiming();
        run.reset();
        run.emplace(base);
        state.ResumeTiming();
        run->addPoints3d(dots, records);
        benchmark::DoNotOptimize(run->usedBeams().data());
    }
    state.counters["beams"] = static_cast<double>(base.usedBeams().size());
    state.counters["dots"] = static_cast<double>(dots.size());
}
BENCHMARK_CAPTURE(BM_AddPoints3d, grid, VgProjector::BeamSearch::Grid)->Apply(threadArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddPoints3d, linearScan, VgProjector::BeamSearch::Linear)->Arg(1)->Unit(benchmark::kMillisecond);

struct Positions {
    std::vector<cv::Point2f> p;
    std::size_t kdtree_get_point_count() const { return p.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t d) const { return d == 0 ? p[i].x : p[i].y; }
    template <class B>
    bool kdtree_get_bbox(B&) const
    {
        return false;
    }
};

// Reference: the lowest beam within 3 px of every dot from a k-d tree built
// over the beam positions once per frame (positions held fixed), the dots
// projected into the projector image first.
void BM_NanoflannFixedPositions(benchmark::State& state)
{
    const bench_threads::ThreadLimit threads(state.range(0));
    const VgProjector base = accumulated(VgProjector::BeamSearch::Grid);
    Positions beams;
    for (const auto& b : base.usedBeams())
        beams.p.emplace_back(b.x, b.y);
    const auto dots = frameDots(design(), false, 99);
    std::vector<cv::Point2f> image;
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Positions>, Positions, 2, unsigned>;
    std::vector<std::pair<unsigned, float>> hits;
    for (auto _ : state) {
        base.getProjCal()->projectPoints(dots, image, true, false);
        Tree tree(2, beams, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        long found = 0;
        for (const cv::Point2f& q : image) {
            const float query[2] = {q.x, q.y};
            tree.radiusSearch(query, 9.0f, hits, nanoflann::SearchParams(0, 0.0f, false));
            unsigned lowest = ~0u;
            for (const auto& h : hits)
                lowest = std::min(lowest, h.first);
            found += lowest != ~0u;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NanoflannFixedPositions)->Apply(threadArgs)->Unit(benchmark::kMillisecond);

// A run in step 2 on the bright lattice (about 1100 long beams); the argument
// is the centre window's side in pixels.
void BM_Step2Check(benchmark::State& state)
{
    VgProjector::OptionsPtr options = optionStore();
    setAttrValue<int>(*options, L"ProjectorCalMinBrightBeams", 900);
    setAttrValue<int>(*options, L"ProjectorCalCenterBeamWindowPositionY", 0);
    setAttrValue<int>(*options, L"ProjectorCalCenterBeamWindowWidth", static_cast<int>(state.range(0)));
    setAttrValue<int>(*options, L"ProjectorCalCenterBeamWindowHeight", static_cast<int>(state.range(0)));
    // Step 1 ends with the frames that make every bright beam long; the
    // step-2 check then runs on every further frame.
    VgProjector base(pinholeProjector(), options);
    base.initCalibration();
    unsigned f = 0;
    std::vector<cv::Point3f> next;
    while (base.calibrationStep() < 2 && f < 40) {
        next = frameDots(design(), true, f++);
        base.addPoints3d(next, infos(next.size()));
    }
    if (base.calibrationStep() != 2)
        throw std::logic_error("the lattice does not reach step 2");
    int candidates = 0;
    const int half = static_cast<int>(state.range(0)) / 2;
    for (const auto& b : base.usedBeams())
        candidates += b.isLong && std::abs(b.x) <= half && std::abs(b.y) <= half;
    // A frame of one dot: the cost is the check, not the accumulation.
    const std::vector<cv::Point3f> one{next.front()};
    const auto record = infos(1);
    for (auto _ : state) {
        state.PauseTiming();
        VgProjector run = base;
        state.ResumeTiming();
        run.addPoints3d(one, record);
        benchmark::DoNotOptimize(run.calibrationStep());
    }
    state.counters["candidates"] = candidates;
}
BENCHMARK(BM_Step2Check)->Arg(50)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

// Per-frame cost of the laser-dot reconstruction on about 12,000 dots (a
// plane at 1 m), its stages, and the ray intersection alone against OpenCV's
// linear triangulation. The argument is the number of worker threads.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <tbb/global_control.h>

#include "tests/src/Reconstruction/LibraryCompensationSolver.h"
#include "tests/support/ReconstructionFixture.h"

namespace {

// Projected on the first call and kept until exit, so every benchmark that asks for it works on
// the same dots and their times can be set side by side. The reference stays valid for the whole
// run.
const recon_test::Frame& frame()
{
    static const recon_test::Frame f = recon_test::world().project(recon_test::planeAt(1.0), {}, 0.05);
    return f;
}

// Only the compensation is switched off and the other settings keep their defaults. This lets a
// stage be timed by itself, or the compensation be called explicitly, as
// BM_CompensatePatternErrors does.
ReconstructorSettings noCompensation()
{
    ReconstructorSettings s;
    s.projectorAutoCompensation = 0;
    return s;
}

// The limit lasts as long as the returned object, so the caller must keep it in a named variable;
// a discarded temporary would lift it at once. The calling thread counts towards it: with 1 the
// work runs without extra workers. Needs a benchmark registered with an argument, since it reads
// range(0).
tbb::global_control threads(const benchmark::State& state)
{
    return tbb::global_control(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
}

void BM_FrameNoCompensation(benchmark::State& state)
{
    const auto limit = threads(state);
    auto r = recon_test::world().makeReconstructor(noCompensation());
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    for (auto _ : state) {
        // Emptied inside the loop so that each pass starts without the flags of the one before;
        // the vector keeps its capacity.
        flags.clear();
        r.triangulatePoints(frame().dots0, frame().dots1, pts, flags, false);
        benchmark::DoNotOptimize(pts.data());
    }
    // Input dots of the first image beside the points of the last pass: the gap between the two
    // counters shows how many dots gave no point.
    state.counters["dots"] = static_cast<double>(frame().dots0.size());
    state.counters["points"] = static_cast<double>(pts.size());
}
// Wall time is used because the work is spread over workers, whose share the CPU time of the
// calling thread would miss.
BENCHMARK(BM_FrameNoCompensation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scanner's per-frame path: compensation on (two passes at most).
void BM_FrameWithCompensation(benchmark::State& state)
{
    const auto limit = threads(state);
    auto r = recon_test::world().makeReconstructor();
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    for (auto _ : state) {
        flags.clear();
        r.triangulatePoints(frame().dots0, frame().dots1, pts, flags, false);
        benchmark::DoNotOptimize(pts.data());
    }
    state.counters["points"] = static_cast<double>(pts.size());
}
BENCHMARK(BM_FrameWithCompensation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first stage by itself, repeated on one reconstructor with the same dots.
void BM_SetCoordinates(benchmark::State& state)
{
    const auto limit = threads(state);
    auto r = recon_test::world().makeReconstructor(noCompensation());
    for (auto _ : state)
        r.set_coordinates(frame().dots0, frame().dots1);
}
BENCHMARK(BM_SetCoordinates)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Search, resolution and triangulation on coordinates already set.
void BM_TriplesAndTriangulation(benchmark::State& state)
{
    const auto limit = threads(state);
    auto r = recon_test::world().makeReconstructor(noCompensation());
    r.set_coordinates(frame().dots0, frame().dots1);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.calculate_3D_data().data());
}
BENCHMARK(BM_TriplesAndTriangulation)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One re-estimation of the projector state from a triangulation.
void BM_CompensatePatternErrors(benchmark::State& state)
{
    const auto limit = threads(state);
    auto r = recon_test::world().makeReconstructor(noCompensation());
    r.set_coordinates(frame().dots0, frame().dots1);
    // The re-estimation needs a triangulation, which in turn needs the coordinates, so both run in
    // this order before the clock starts.
    r.calculate_3D_data();
    for (auto _ : state)
        benchmark::DoNotOptimize(r.compensatePatternErrors());
}
BENCHMARK(BM_CompensatePatternErrors)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refinement of a re-estimation alone, on the frame's points, from the
// similarity start; beside it the library's own Levenberg-Marquardt run with
// the same settings.
struct FitInputs {
    recon_test::Correspondences c;
    WavelengthCompensationFit model;
    recon_test::CompInfo start;
};

// Prepared once and shared read-only by the four benchmarks of the fit and of its start, so the
// library runs get exactly the same pairs.
const FitInputs& fitInputs()
{
    static const FitInputs in = [] {
        recon_test::Correspondences c = recon_test::correspondencesOf(frame());
        WavelengthCompensationFit model(WavelengthCompensationFit(c.uncompensated), c.beams);
        // Must be computed before the return below, which moves both the pairs and the model away.
        const recon_test::CompInfo start = recon_test::umeyamaStart(model, c.targets);
        return FitInputs{std::move(c), std::move(model), start};
    }();
    return in;
}

void BM_CompensationFit(benchmark::State& state)
{
    const auto limit = threads(state);
    const FitInputs& in = fitInputs();
    // Each pass begins again from the stored start, not from the previous result, so all passes do
    // the same work.
    for (auto _ : state)
        benchmark::DoNotOptimize(in.model.fit(in.c.targets, in.start, {}).scale);
    state.counters["points"] = static_cast<double>(in.model.size());
}
BENCHMARK(BM_CompensationFit)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Registered without an argument, so there is no range(0) to read and no thread limit is set.
void BM_CompensationFitLibrary(benchmark::State& state)
{
    const FitInputs& in = fitInputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(recon_test::libraryFit(in.model, in.c.targets, in.start, {}).scale);
    state.counters["points"] = static_cast<double>(in.model.size());
}
BENCHMARK(BM_CompensationFitLibrary)->Unit(benchmark::kMillisecond);

// The similarity start of a re-estimation, in closed form over block sums,
// beside Eigen's Umeyama solution over the same pairs.
void BM_SimilarityStart(benchmark::State& state)
{
    const auto limit = threads(state);
    const FitInputs& in = fitInputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(in.model.similarityStart(in.c.targets).scale);
    state.counters["points"] = static_cast<double>(in.model.size());
}
BENCHMARK(BM_SimilarityStart)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times the same call that fills FitInputs::start.
void BM_SimilarityStartEigenUmeyama(benchmark::State& state)
{
    const FitInputs& in = fitInputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(recon_test::umeyamaStart(in.model, in.c.targets).scale);
    state.counters["points"] = static_cast<double>(in.model.size());
}
BENCHMARK(BM_SimilarityStartEigenUmeyama)->Unit(benchmark::kMillisecond);

void BM_RayIntersection(benchmark::State& state)
{
    const auto limit = threads(state);
    auto r = recon_test::world().makeReconstructor(noCompensation(), false);
    r.set_coordinates(frame().dots0, frame().dots1);
    // The correspondences are settled here, before the clock runs, so the loop holds nothing but
    // the intersection of the rays.
    r.calculate_3D_data_correspondences_given();
    std::vector<cv::Point3f> out;
    for (auto _ : state) {
        r.triangulate_triple_correspondences(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RayIntersection)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pairs through cv::triangulatePoints on undistorted pixels.
void BM_OpenCvTriangulatePoints(benchmark::State& state)
{
    const auto& w = recon_test::world();
    cv::Mat K0, D0, K1, D1, R0, t0, R1, t1;
    w.rig.ir0->getBestFitCVModel(K0, D0);
    w.rig.ir1->getBestFitCVModel(K1, D1);
    w.rig.ir0->getExtrinsicParameters(R0, t0);
    w.rig.ir1->getExtrinsicParameters(R1, t1);
    cv::Mat P0, P1;
    // Gives the 3x4 matrix [R | t] without the intrinsic matrix, so the points passed with it have
    // to be in normalised image coordinates.
    cv::hconcat(R0, t0, P0);
    cv::hconcat(R1, t1, P1);
    std::vector<cv::Point2f> n0, n1;
    // Undistorting stays outside the loop, leaving only the linear triangulation in the time.
    // Entry i of n0 is paired with entry i of n1, so both must keep the order of the dots and have
    // equal length.
    w.rig.ir0->undistortPoints(frame().dots0, n0);
    w.rig.ir1->undistortPoints(frame().dots1, n1);
    cv::Mat out;
    for (auto _ : state) {
        cv::triangulatePoints(P0, P1, n0, n1, out);
        benchmark::DoNotOptimize(out.data);
    }
    // Counted from the input because the result is a 4xN matrix of homogeneous points: 100 pairs
    // would give 400 elements. The division by the fourth coordinate is not part of the measured
    // time.
    state.counters["points"] = static_cast<double>(n0.size());
}
BENCHMARK(BM_OpenCvTriangulatePoints)->Unit(benchmark::kMillisecond);

} // namespace

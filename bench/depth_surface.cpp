// The interpolated depth of one frame's sparse dots (DepthData): the time
// from handing the dots to the first depth answered at a pixel, which is
// the triangulation and the pixel map of the frame. Dots of the simulated
// scanner's recording (every second beam, about 6,100 per frame), argument
// 0: at 640x480, 1: at the scanner's own 1280x1024. The surface is built on
// a thread of its own once the dots are set: real time is the caller's wait,
// CPU time the caller's own share.
#include <benchmark/benchmark.h>

#include "tests/support/ScannerRecording.h"

#include "KyrData/DepthData.h"
#include "platform/KyrData/standin/SparseSurface.h"

namespace {

using tracking_test::Recorded;

const std::vector<Recorded>& dotsOf(bool vga)
{
    static const std::vector<Recorded> small = tracking_test::renderRecording(true, 8);
    static const std::vector<Recorded> large = tracking_test::renderRecording(false, 8);
    return vga ? small : large;
}

void BM_DepthFirstAnswer(benchmark::State& state)
{
    const auto& rec = dotsOf(state.range(0) == 0);
    const cv::Point2d centre(rec.front().image.cols / 2.0, rec.front().image.rows / 2.0);
    std::size_t n = 0;
    double dots = 0.0;
    for (auto _ : state) {
        KyrData::DepthData depth(nullptr);
        const Recorded& r = rec[n++ % rec.size()];
        dots += r.dots.rows;
        depth.sparse(r.dots);
        benchmark::DoNotOptimize(depth.depthVal(centre, nullptr, nullptr));
    }
    state.counters["dots"] = dots / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DepthFirstAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();


// The two halves of the build: the triangulation with its filtered triangles
// (the constructor) and the pixel map of those triangles (prepare).
void BM_SurfaceTriangulation(benchmark::State& state)
{
    const auto& rec = dotsOf(state.range(0) == 0);
    std::size_t n = 0;
    for (auto _ : state) {
        const KyrData::SparseSurface surface(rec[n++ % rec.size()].dots, KyrData::DepthData::kMaxEdgePixels,
                                             KyrData::DepthData::kMaxDepthStep);
        benchmark::DoNotOptimize(surface.triangleCount());
    }
}
BENCHMARK(BM_SurfaceTriangulation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurfacePixelMap(benchmark::State& state)
{
    const auto& rec = dotsOf(state.range(0) == 0);
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const KyrData::SparseSurface surface(rec[n++ % rec.size()].dots, KyrData::DepthData::kMaxEdgePixels,
                                             KyrData::DepthData::kMaxDepthStep);
        state.ResumeTiming();
        surface.prepare();
    }
}
BENCHMARK(BM_SurfacePixelMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Depth answered at every pixel of the image (the scan creators' walk), on a
// built surface: seconds a query.
void BM_SurfaceQueries(benchmark::State& state)
{
    const auto& rec = dotsOf(state.range(0) == 0);
    const KyrData::SparseSurface surface(rec.front().dots, KyrData::DepthData::kMaxEdgePixels,
                                         KyrData::DepthData::kMaxDepthStep);
    surface.prepare();
    const cv::Size size = rec.front().image.size();
    double found = 0.0;
    for (auto _ : state) {
        found = 0.0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                cv::Vec3d normal;
                found += surface.at(cv::Point2d(x, y), &normal, nullptr)[2] > 0.0;
            }
    }
    state.counters["covered"] = found / size.area();
    const auto perQuery = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["s_per_query"] = benchmark::Counter(static_cast<double>(size.area()), perQuery);
}
BENCHMARK(BM_SurfaceQueries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

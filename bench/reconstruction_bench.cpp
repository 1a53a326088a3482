// Per-frame cost of the laser-dot reconstruction on about 12,000 dots, and
// the ray intersection alone against OpenCV's linear triangulation.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>

#include "tests/reconstruction/ReconstructionFixture.h"

namespace {

const recon_test::Frame& frame()
{
    static const recon_test::Frame f = recon_test::world().project(recon_test::planeAt(1.0), {}, 0.05);
    return f;
}

void BM_FrameNoCompensation(benchmark::State& state)
{
    ReconstructorSettings s;
    s.projectorAutoCompensation = 0;
    auto r = recon_test::world().makeReconstructor(s);
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    for (auto _ : state) {
        flags.clear();
        r.triangulatePoints(frame().dots0, frame().dots1, pts, flags, false);
        benchmark::DoNotOptimize(pts.data());
    }
    state.counters["dots"] = static_cast<double>(frame().dots0.size());
    state.counters["points"] = static_cast<double>(pts.size());
}
BENCHMARK(BM_FrameNoCompensation)->Unit(benchmark::kMillisecond);

void BM_FrameWithCompensation(benchmark::State& state)
{
    auto r = recon_test::world().makeReconstructor();
    std::vector<cv::Point3f> pts;
    std::vector<std::int32_t> flags;
    for (auto _ : state) {
        flags.clear();
        r.triangulatePoints(frame().dots0, frame().dots1, pts, flags, false);
        benchmark::DoNotOptimize(pts.data());
    }
}
BENCHMARK(BM_FrameWithCompensation)->Unit(benchmark::kMillisecond);

void BM_RayIntersection(benchmark::State& state)
{
    ReconstructorSettings s;
    s.projectorAutoCompensation = 0;
    auto r = recon_test::world().makeReconstructor(s, false);
    r.set_coordinates(frame().dots0, frame().dots1);
    r.calculate_3D_data_correspondences_given();
    std::vector<cv::Point3f> out;
    for (auto _ : state) {
        r.triangulate_triple_correspondences(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["points"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RayIntersection)->Unit(benchmark::kMillisecond);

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
    cv::hconcat(R0, t0, P0);
    cv::hconcat(R1, t1, P1);
    std::vector<cv::Point2f> n0, n1;
    w.rig.ir0->undistortPoints(frame().dots0, n0);
    w.rig.ir1->undistortPoints(frame().dots1, n1);
    cv::Mat out;
    for (auto _ : state) {
        cv::triangulatePoints(P0, P1, n0, n1, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["points"] = static_cast<double>(n0.size());
}
BENCHMARK(BM_OpenCvTriangulatePoints)->Unit(benchmark::kMillisecond);

} // namespace

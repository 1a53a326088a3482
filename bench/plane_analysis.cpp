// The quality check's plane analysis of one wall on 2 million points, beside
// Open3D's crop and RANSAC plane segmentation on the same points (that row
// is skipped when Open3D was not found at configure time).
//
// Cloud: one wall of the quality room, the plane z = 1, 1.6 m x 1.6 m at a
// 1.13 mm grid (2 million points), 0.3 mm noise along z. The wall's marker
// polygon is the 1.4 m square of its corner markers.
//
// Rows:
//  - BrushSelectionAndFit: the check's own path, as planeAnalysis runs it:
//    the brush rings (brush 0.07 m, border 0.1 m), the host's point
//    collection over the scan with the brush test as selection region, and
//    the host's least-squares plane fit.
//  - Open3DCropAndSegmentPlane: crop to the polygon's box shrunk by the
//    border, then segment_plane (2 mm distance, 3 points, 1000 iterations)
//    and the RMS of its inliers.
// Each row reports the points it used ("points") and their RMS about the
// plane in millimetres ("rms_mm"); both should find the 0.3 mm noise. Both
// rows run on 1 and 8 threads.
#include "src/Production/WallFit.h"

#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <benchmark/benchmark.h>

#include "bench/ThreadLimit.h"

#ifdef KYR_BENCH_OPEN3D
#include <open3d/geometry/BoundingVolume.h>
#include <open3d/geometry/PointCloud.h>
#endif

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

constexpr int kSide = 1414;  // points per side: 2 million in all
constexpr double kHalf = 0.8;
constexpr double kCorner = 0.7;

const std::vector<Tam::ScanPoint>& wallPoints()
{
    static const std::vector<Tam::ScanPoint> points = [] {
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0.0, 0.0003);
        std::vector<Tam::ScanPoint> p;
        p.reserve(static_cast<std::size_t>(kSide) * kSide);
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                Tam::ScanPoint s;
                s.x = static_cast<float>(-kHalf + 2 * kHalf * i / (kSide - 1));
                s.y = static_cast<float>(-kHalf + 2 * kHalf * j / (kSide - 1));
                s.z = static_cast<float>(1.0 + noise(random));
                p.push_back(s);
            }
        return p;
    }();
    return points;
}

// Keeps a result from being optimised away without writing it back: the
// read-write DoNotOptimize on a double hands back a wrong value under g++ 12.
void keep(const double& value) { benchmark::DoNotOptimize(value); }

void threadArgs(benchmark::internal::Benchmark* b)
{
    for (long t : bench_threads::kThreadCounts)
        b->Arg(t);
}

void BM_BrushSelectionAndFit(benchmark::State& state)
{
    const bench_threads::ThreadLimit threads(state.range(0));
    SmartPtr<Tam::PtSetObject> scan(new Tam::PtSetObject());
    scan->init();
    SmartPtr<Tam::ScanDataInterf> data(new Tam::ScanDataInterf(wallPoints()));
    scan->setScanDataInterf(data);
    data->load(-1);
    const std::vector<Production::Point3> corners = {
        {-kCorner, -kCorner, 1}, {kCorner, -kCorner, 1}, {kCorner, kCorner, 1}, {-kCorner, kCorner, 1}};
    Tam::CompletionJobManager manager;
    std::size_t count = 0;
    double rms = 0;
    for (auto _ : state) {
        const Production::WallFit fit = Production::fitWall({scan}, corners, 0.07, 0.1, manager);
        count = static_cast<std::size_t>(fit.count);
        rms = fit.rms;
        keep(rms);
    }
    state.counters["points"] = static_cast<double>(count);
    state.counters["rms_mm"] = rms * 1000.0;
}
BENCHMARK(BM_BrushSelectionAndFit)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KYR_BENCH_OPEN3D
void BM_Open3DCropAndSegmentPlane(benchmark::State& state)
{
    const bench_threads::ThreadLimit threads(state.range(0));
    open3d::geometry::PointCloud cloud;
    for (const Tam::ScanPoint& p : wallPoints()) cloud.points_.emplace_back(p.x, p.y, p.z);
    const double inner = kCorner - 0.1;
    const open3d::geometry::AxisAlignedBoundingBox box({-inner, -inner, 0.9}, {inner, inner, 1.1});
    std::size_t count = 0;
    double rms = 0;
    for (auto _ : state) {
        const std::shared_ptr<open3d::geometry::PointCloud> cropped = cloud.Crop(box);
        const auto [plane, inliers] = cropped->SegmentPlane(0.002, 3, 1000);
        double sum = 0;
        const double n = std::sqrt(plane(0) * plane(0) + plane(1) * plane(1) + plane(2) * plane(2));
        for (std::size_t i : inliers) {
            const Eigen::Vector3d& p = cropped->points_[i];
            const double d = (plane(0) * p(0) + plane(1) * p(1) + plane(2) * p(2) + plane(3)) / n;
            sum += d * d;
        }
        count = inliers.size();
        rms = inliers.empty() ? 0.0 : std::sqrt(sum / inliers.size());
        keep(rms);
    }
    state.counters["points"] = static_cast<double>(count);
    state.counters["rms_mm"] = rms * 1000.0;
}
BENCHMARK(BM_Open3DCropAndSegmentPlane)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

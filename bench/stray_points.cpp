// Stray-point removal on one cloud of about 10^6 points, beside Open3D's
// radius and statistical outlier removal on the same points (those rows are
// skipped when Open3D was not found at configure time).
//
// Cloud: 10 frame scans of 100,000 points each on a wavy wall 1 m in front
// of the scanner, 3 m x 3 m, 1 mm noise; 1 % of each scan's points are
// strays, 5 to 30 cm in front of the wall. Each row reports the share of
// the strays it removed ("strays") and of the wall points ("wall").
//
// The window filter runs as the live recording runs it ("StrayPointRadius"
// 0.015, "StrayPointNumber" 3: fewer than 4 points within 15 mm, the point
// itself included, remove it). Open3D's radius removal gets the same rule
// (4 points, 15 mm); its statistical removal the usual settings (20
// neighbours, 2 standard deviations). Every timed run starts from fresh
// scans; building them is not timed.
//
// The window marking alone (the tree built once, untimed) runs on one
// thread (serial) and in blocks on all threads (parallel); both mark the
// same rows. Each row also reports the machine's 1-minute load average
// ("load"), since other work on the machine slows every row.
#include "src/ScanPoints/StrayPointFilter.h"

#include "src/DataStructures/Frames.h"
#include "src/ScanPoints/PointTree.h"
#include "TamLib/ScanDataXYZ.h"

#include <benchmark/benchmark.h>

#ifdef KYR_BENCH_OPEN3D
#include <open3d/geometry/PointCloud.h>
#endif

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

constexpr int kFrames = 10;
constexpr int kPointsPerFrame = 100000;
constexpr int kStraysPerFrame = kPointsPerFrame / 100;
// Red byte of a stray point, so that what is left can be scored.
constexpr std::uint8_t kStrayTag = 1;

struct Cloud {
    std::vector<std::vector<ScanPoint>> frames;  // per frame, in camera (= world) coordinates
    int strays = 0;
    int wall = 0;
};

Cloud makeCloud()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-1.5f, 1.5f), offset(0.05f, 0.3f);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    Cloud cloud;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<ScanPoint> points(kPointsPerFrame);
        for (int i = 0; i < kPointsPerFrame; ++i) {
            ScanPoint& p = points[static_cast<std::size_t>(i)];
            p.x = across(rng);
            p.y = across(rng);
            p.z = 1.0f + 0.05f * std::sin(3.0f * p.x) * std::cos(2.0f * p.y) + noise(rng);
            if (i < kStraysPerFrame) {
                p.z -= offset(rng);
                p.r = kStrayTag;
                ++cloud.strays;
            } else {
                ++cloud.wall;
            }
        }
        cloud.frames.push_back(std::move(points));
    }
    return cloud;
}

const Cloud& cloud()
{
    static const Cloud c = makeCloud();
    return c;
}

// Scan-carrying frames at the origin holding the cloud.
std::vector<SmartPtr<Frame>> framesOf(const Cloud& c)
{
    std::vector<SmartPtr<Frame>> frames;
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        SmartPtr<Frame> frame(new Frame());
        frame->init();
        frame->index(static_cast<std::uint32_t>(f + 1));
        frame->flags(0x100);
        SmartPtr<ScanDataXYZ> scan(
            new ScanDataXYZ(Vek_1_1::String(L"Tolvane"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
        SmartPtr<ScanDataInterf> data(new ScanDataInterf(c.frames[f]));
        data->load(-1);
        scan->setScanDataInterf(data);
        frame->setPointSet(scan);
        frames.push_back(frame);
    }
    return frames;
}

double loadAverage()
{
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : -1.0;
}

void report(benchmark::State& state, const Cloud& c, int straysLeft, int wallLeft)
{
    state.counters["load"] = loadAverage();
    state.counters["strays"] = 1.0 - double(straysLeft) / c.strays;
    state.counters["wall"] = 1.0 - double(wallLeft) / c.wall;
}

void BM_WindowFilter(benchmark::State& state)
{
    const Cloud& c = cloud();
    int straysLeft = 0, wallLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<SmartPtr<Frame>> frames = framesOf(c);
        state.ResumeTiming();
        const StrayFilterResult r = filterStrayPointsWindow(frames, WindowFilterSettings{});
        benchmark::DoNotOptimize(r.deleted);
        state.PauseTiming();
        straysLeft = wallLeft = 0;
        for (const SmartPtr<Frame>& frame : frames) {
            const SmartPtr<ScanDataInterf> data = frame->getScanDataInterf();
            for (int row = 0; row < data->rows(); ++row) {
                ScanPoint p;
                data->readPoint(0, row, p);
                (p.r == kStrayTag ? straysLeft : wallLeft)++;
            }
        }
        state.ResumeTiming();
    }
    report(state, c, straysLeft, wallLeft);
}
BENCHMARK(BM_WindowFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: the block of rows searched in parallel, 0 for the serial loop.
void BM_WindowMarking(benchmark::State& state)
{
    const Cloud& c = cloud();
    cv::Mat positions(c.strays + c.wall, 3, CV_32F);
    int row = 0;
    for (const auto& frame : c.frames)
        for (const ScanPoint& p : frame) positions.at<cv::Vec3f>(row++) = {p.x, p.y, p.z};
    const PointTree tree(positions);
    const cv::Mat start(positions.rows, 1, CV_8U, cv::Scalar(0));
    int straysLeft = 0, wallLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat flags = start.clone();
        state.ResumeTiming();
        benchmark::DoNotOptimize(markWindowStrays(tree, positions, flags, WindowFilterSettings{},
                                                  static_cast<int>(state.range(0))));
        state.PauseTiming();
        straysLeft = wallLeft = 0;
        for (int i = 0; i < flags.rows; ++i)
            if (!(flags.at<std::uint8_t>(i) & StrayFlag::Invalid))
                (i % kPointsPerFrame < kStraysPerFrame ? straysLeft : wallLeft)++;
        state.ResumeTiming();
    }
    report(state, c, straysLeft, wallLeft);
}
BENCHMARK(BM_WindowMarking)->Arg(0)->Arg(kWindowParallelBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KYR_BENCH_OPEN3D
open3d::geometry::PointCloud open3dCloud(const Cloud& c)
{
    open3d::geometry::PointCloud pc;
    for (const auto& frame : c.frames)
        for (const ScanPoint& p : frame) pc.points_.emplace_back(p.x, p.y, p.z);
    return pc;
}

// Scores the kept indices: the strays come first in each frame.
void scoreKept(benchmark::State& state, const Cloud& c, const std::vector<std::size_t>& kept)
{
    int straysLeft = 0, wallLeft = 0;
    for (const std::size_t i : kept) (static_cast<int>(i % kPointsPerFrame) < kStraysPerFrame ? straysLeft : wallLeft)++;
    report(state, c, straysLeft, wallLeft);
}

void BM_Open3DRadiusOutliers(benchmark::State& state)
{
    const Cloud& c = cloud();
    const open3d::geometry::PointCloud pc = open3dCloud(c);
    std::vector<std::size_t> kept;
    for (auto _ : state) kept = std::get<1>(pc.RemoveRadiusOutliers(4, 0.015));
    scoreKept(state, c, kept);
}
BENCHMARK(BM_Open3DRadiusOutliers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open3DStatisticalOutliers(benchmark::State& state)
{
    const Cloud& c = cloud();
    const open3d::geometry::PointCloud pc = open3dCloud(c);
    std::vector<std::size_t> kept;
    for (auto _ : state) kept = std::get<1>(pc.RemoveStatisticalOutliers(20, 2.0));
    scoreKept(state, c, kept);
}
BENCHMARK(BM_Open3DStatisticalOutliers)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

// Laser-dot detection per 1280x1024 infrared image at 1, 4 and all threads,
// beside two public detectors on the same image.
#include <benchmark/benchmark.h>

#include <thread>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include "src/Reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"

namespace {

// The image is rendered on the first call and kept for the rest of the run, so the three detection
// benchmarks all measure the same pixels. BM_LaserDotDetector takes its reference before the loop,
// which keeps the rendering out of its timing.
const sim::IrImage& frame()
{
    static const sim::IrImage ir = [] {
        const sim::IrRenderer renderer(sim::makeScannerRig(), sim::makeDotPattern());
        sim::Scene scene;
        scene.addPlane({0, 0, 1.0}, {0, 0, -1}, 0.8);
        scene.addSphere({0.05, 0.0, 0.7}, 0.1, 0.9);
        return renderer.render(20, scene, {}, {});
    }();
    return ir;
}

// Counts above the machine's own are dropped: 6 hardware threads give runs at 1, 4 and 6, and 16
// give 1, 4, 8 and 16.
void threadArgs(benchmark::internal::Benchmark* b)
{
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (int t : {1, 4, 8, all})
        if (t <= all)
            b->Arg(t);
}

void BM_LaserDotDetector(benchmark::State& state)
{
    // Two limits are needed because TBB and OpenCV keep separate settings. The TBB one ends with
    // this object's scope, while OpenCV's is process-wide and lasts until the -1 below restores
    // its default.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const cv::Mat& image = frame().image;
    std::vector<cv::Point2f> dots;
    std::vector<laserdot_detector_2d::DotValues> values;
    for (auto _ : state) {
        // Built inside the loop, so each iteration pays for construction as well as detection.
        laserdot_detector_2d detector(image);
        benchmark::DoNotOptimize(detector.find_dots(dots, &values));
    }
    state.counters["dots"] = static_cast<double>(dots.size());
    cv::setNumThreads(-1);
}
// Wall time is reported because CPU time covers the calling thread alone and would miss work done
// on pool threads.
BENCHMARK(BM_LaserDotDetector)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimpleBlobDetector(benchmark::State& state)
{
    cv::setNumThreads(static_cast<int>(state.range(0)));
    cv::SimpleBlobDetector::Params p;
    p.filterByColor = true;
    p.blobColor = 255;
    // The image is binarised at 20, 40 and so on up to 200, ten passes in all, as the maximum
    // itself is excluded.
    p.minThreshold = 20;
    p.maxThreshold = 220;
    p.thresholdStep = 20;
    p.minArea = 3;
    p.maxArea = 200;
    // Convexity and inertia filtering are on by default and would reject blobs by shape.
    p.filterByCircularity = p.filterByConvexity = p.filterByInertia = false;
    p.minDistBetweenBlobs = 3;
    const auto detector = cv::SimpleBlobDetector::create(p);
    std::vector<cv::KeyPoint> keys;
    for (auto _ : state)
        detector->detect(frame().image, keys);
    state.counters["dots"] = static_cast<double>(keys.size());
    cv::setNumThreads(-1);
}
BENCHMARK(BM_SimpleBlobDetector)->Arg(1)->Arg(static_cast<int>(std::thread::hardware_concurrency()))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThresholdComponents(benchmark::State& state)
{
    cv::setNumThreads(static_cast<int>(state.range(0)));
    cv::Mat binary, labels, stats, centroids;
    int n = 0;
    for (auto _ : state) {
        // The comparison is strict: a pixel of 30 becomes 0 and one of 31 becomes 255.
        cv::threshold(frame().image, binary, 30, 255, cv::THRESH_BINARY);
        n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    }
    // Label 0 is the background and is included in n.
    state.counters["dots"] = n - 1;
    cv::setNumThreads(-1);
}
BENCHMARK(BM_ThresholdComponents)->Arg(1)->Arg(static_cast<int>(std::thread::hardware_concurrency()))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderIrImage(benchmark::State& state)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const sim::IrRenderer renderer(sim::makeScannerRig(), sim::makeDotPattern());
    sim::Scene scene;
    scene.addPlane({0, 0, 1.0}, {0, 0, -1}, 0.8);
    scene.addBox({-0.1, 0.05, 0.7}, {0.08, 0.08, 0.08}, 0.6);
    scene.addSphere({0.05, 0.0, 0.7}, 0.1, 0.9);
    sim::IrExposure e;
    for (auto _ : state) {
        // A new seed per iteration keeps the renders from repeating one exposure; renderer and
        // scene are set up once, untimed.
        e.seed++;
        benchmark::DoNotOptimize(renderer.render(20, scene, {}, e).dots.size());
    }
}
BENCHMARK(BM_RenderIrImage)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Ring-marker detection per 1280x1024 colour frame of the simulated tracking
// scene (five coded markers in view): the enhancement, the coded blob
// detector with the pipeline's settings and the selection of coded markers,
// at full and fast (half) working scale and at 1 and all threads; beside
// OpenCV's SimpleBlobDetector with the same threshold sweep and area range
// (blobs only: no sub-pixel ellipses, no code reading).
#include <benchmark/benchmark.h>

#include <thread>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include "KyrCore/KyrCore.h"
#include "src/ScanPoints/MarkerFeature.h"

#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"

namespace {

using namespace Tamv6m2p4i30t0;

struct World {
    sim::ScannerRig rig = sim::makeScannerRig();
    cv::Mat image;
    World()
    {
        const sim::Scene scene = sim::makeTrackingScene(1);
        KyrSim::ScanPathConfig c;
        c.frames = 300;
        c.seed = 3;
        const KyrSim::ScanTrajectory path(c);
        const sim::ColourRenderer renderer(rig.color);
        image = renderer.render(scene, KyrSim::WorldImageSource::rigPose(path.pose(0.0)), sim::ColourExposure{}).image;
    }
};

const World& world()
{
    static const World w;
    return w;
}

void threadArgs(benchmark::internal::Benchmark* b)
{
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (int fast : {0, 1})
        for (int t : {1, all})
            b->Args({fast, t});
}

void BM_RingMarkerDetection(benchmark::State& state)
{
    const bool fast = state.range(0) != 0;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(1)));
    cv::setNumThreads(static_cast<int>(state.range(1)));
    const World& w = world();
    std::vector<MarkerFeature> markers;
    for (auto _ : state) {
        cv::Mat enhanced;
        KyrCore::enhance(w.image, enhanced, 0x15457, 0);
        const VgOrvandineBlobDetector detector(ringMarkerDetectorParams(enhanced.size(), fast));
        std::vector<CircularMarker> circles;
        detector.detect(enhanced, circles, cv::Mat());
        markers = ringMarkerFeatures(circles, *w.rig.color);
        benchmark::DoNotOptimize(markers.data());
    }
    state.counters["markers"] = static_cast<double>(markers.size());
    cv::setNumThreads(-1);
}
BENCHMARK(BM_RingMarkerDetection)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVSimpleBlobDetector(benchmark::State& state)
{
    const bool fast = state.range(0) != 0;
    cv::setNumThreads(static_cast<int>(state.range(1)));
    cv::SimpleBlobDetector::Params p;
    p.minThreshold = 50;
    p.maxThreshold = 200;
    p.thresholdStep = 20;
    p.minRepeatability = 1;
    p.minArea = fast ? 12.5f : 50.f;
    p.maxArea = fast ? 2500.f : 10000.f;
    p.minCircularity = 0.5f;
    p.minConvexity = 0.7f;
    const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(p);
    cv::Mat grey;
    cv::cvtColor(world().image, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::KeyPoint> blobs;
    for (auto _ : state) {
        cv::Mat input = grey;
        if (fast)
            cv::resize(grey, input, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        detector->detect(input, blobs);
        benchmark::DoNotOptimize(blobs.data());
    }
    state.counters["blobs"] = static_cast<double>(blobs.size());
    cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVSimpleBlobDetector)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Ring-marker detection per 1280x1024 colour frame of the simulated tracking
// scene (five coded markers in view): the enhancement, the coded blob
// detector with the pipeline's settings and the selection of coded markers,
// at full and fast (half) working scale and at 1 and 8 threads; beside
// OpenCV's SimpleBlobDetector with the same threshold sweep and area range
// (blobs only: no sub-pixel ellipses, no code reading), once on the plain
// grey of the frame and once on the enhanced image our detector searches
// (the same input; the enhancement itself is timed in our row only).
#include <benchmark/benchmark.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/ThreadLimit.h"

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
    cv::Mat enhanced; // the detector's input
    World()
    {
        const sim::Scene scene = sim::makeTrackingScene(1);
        KyrSim::ScanPathConfig c;
        c.frames = 300;
        c.seed = 3;
        const KyrSim::ScanTrajectory path(c);
        const sim::ColourRenderer renderer(rig.color);
        image = renderer.render(scene, KyrSim::WorldImageSource::rigPose(path.pose(0.0)), sim::ColourExposure{}).image;
        KyrCore::enhance(image, enhanced, 0x15457, 0);
    }
};

const World& world()
{
    static const World w;
    return w;
}

void threadArgs(benchmark::internal::Benchmark* b)
{
    for (long fast : {0, 1})
        for (long t : bench_threads::kThreadCounts)
            b->Args({fast, t});
}

void BM_RingMarkerDetection(benchmark::State& state)
{
    const bool fast = state.range(0) != 0;
    const bench_threads::ThreadLimit threads(state.range(1));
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
}
BENCHMARK(BM_RingMarkerDetection)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The enhancement alone (our rows include it; the peer rows on the enhanced
// image do not).
void BM_RingMarkerEnhancement(benchmark::State& state)
{
    const bench_threads::ThreadLimit threads(state.range(0));
    const World& w = world();
    cv::Mat enhanced;
    for (auto _ : state) {
        KyrCore::enhance(w.image, enhanced, 0x15457, 0);
        benchmark::DoNotOptimize(enhanced.data);
    }
}
BENCHMARK(BM_RingMarkerEnhancement)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer on `grey`: the frame's plain grey (enhanced false) or the enhanced image.
void simpleBlobs(benchmark::State& state, bool enhanced)
{
    const bool fast = state.range(0) != 0;
    const bench_threads::ThreadLimit threads(state.range(1));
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
    if (enhanced)
        grey = world().enhanced;
    else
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
}

void BM_OpenCVSimpleBlobDetector(benchmark::State& state) { simpleBlobs(state, false); }
BENCHMARK(BM_OpenCVSimpleBlobDetector)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCVSimpleBlobDetectorEnhanced(benchmark::State& state) { simpleBlobs(state, true); }
BENCHMARK(BM_OpenCVSimpleBlobDetectorEnhanced)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Per-frame latency of the tracking program (processFrameSEQ) by step, over
// the first 120 frames of the simulated scanner's recording with its sparse
// dots, line mode off, as the live loop hands the frames
// (ScannerRecording.h). Argument 0: 640x480, 1: the scanner's own 1280x1024.
// Argument 1: 0 the local adjustment inline; 1 queued on worker thread 0
// ("AsyncLocalBundler", which the live loop sets in a scanner run), the
// frames then handed at the scanner's 8 per second so that the worker works
// beside the program as it does live (an adjustment still running when the
// next frame comes holds it at the sequence's lock, and that wait counts).
// Threads are held to 8 (TBB and OpenCV). Counters in milliseconds: p50,
// p95 and max of the whole frame and of each step over the frames, and the
// frames tracked. Snapshots are not created here (no scan creators
// installed): in the plug-in they run on worker thread 0.
// The scanner's 8 frames per second leave 125 ms for the whole frame; the
// program's aim is 25 ms at p95 and 60 ms at most. Beside it, the corner
// response of new-feature detection against OpenCV's call for the same job.
#include <benchmark/benchmark.h>

#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/Frames.h"
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"
#include "src/Tracking/ProcessFrameSEQ.h"
#include "src/Tracking/SnapshotCreators.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScannerRecording.h"
#include "tests/support/TrackingWorld.h"

#include "src/Base/AttrAccess.h"
#include "TamLib/FunctorThread.h"

#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace tracking_test;
namespace Programs = Kyr::Programs;
using Programs::FrameStepTimes;

constexpr int kBenchFrames = 120;
constexpr int kThreads = 8;

const std::vector<Recorded>& recordingOf(bool vga)
{
    if (vga) return recording();
    static const std::vector<Recorded> large = renderRecording(false, kBenchFrames);
    return large;
}

// The options and, for the queued adjustment, worker thread 0.
class Services : public OptionsOnly {
public:
    explicit Services(bool worker)
    {
        if (worker) {
            m_worker = SmartPtr<Tam::FunctorThread>(new Tam::FunctorThread(false));
            m_worker->initThread(true);
        }
        setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"AsyncLocalBundler"), worker);
    }
    ~Services() override
    {
        if (m_worker) m_worker->stopThread();
    }
    void waitForWorker() const
    {
        if (m_worker) m_worker->waitUntilIdle(std::chrono::minutes(5));
    }

private:
    SmartPtr<Tam::FunctorThread> functorThread(int) const override { return m_worker; }
    SmartPtr<Tam::FunctorThread> m_worker;
};

void percentiles(benchmark::State& state, const std::string& name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    state.counters[name + "_p50"] = at(0.5);
    state.counters[name + "_p95"] = at(0.95);
    state.counters[name + "_max"] = ms.back();
}

void BM_ProcessFrameSEQ(benchmark::State& state)
{
    const bool vga = state.range(0) == 0;
    const bool async = state.range(1) != 0;
    const auto& rec = recordingOf(vga);
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
    cv::setNumThreads(kThreads);
    const Programs::SnapshotCreators* before = ServiceSlot<Programs::SnapshotCreators>::get();
    ServiceSlot<Programs::SnapshotCreators>::install(nullptr);
    std::vector<double> total;
    std::vector<FrameStepTimes> steps;
    int tracked = 0;
    for (auto _ : state) {
        const Services services(async);
        TrackingWorld w(vga);
        w.sequence->flags(Tam::Sequence::DepthDelivered);
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kBenchFrames; ++n) {
            state.PauseTiming();
            if (async) std::this_thread::sleep_until(start + n * std::chrono::microseconds(125000));
            const auto frames = w.sequence->frames();
            const SmartPtr<Tam::Frame> reference(frames->size() ? frames->get(frames->size() - 1) : nullptr);
            // As the capture hands a frame over: the colour image, the sparse
            // points (their depth interpolation starts on its own thread),
            // then the pyramid.
            const SmartPtr<Tam::Frame> current(new Tam::Frame());
            current->init();
            current->index(static_cast<std::uint32_t>(n + 1));
            current->timestamp(static_cast<std::uint64_t>(std::llround(1000.0 * n / 8.0)) + 1000000);
            current->colorData()->colorImg() = rec[static_cast<std::size_t>(n)].image;
            current->depthData()->sparse(rec[static_cast<std::size_t>(n)].dots);
            current->colorData()->pyramid(0, kPyramidLevels, kPyramidWindow);
            w.sequence->add(current);
            state.ResumeTiming();
            Tam::MotionEstimate motion;
            FrameStepTimes times;
            const auto t0 = std::chrono::steady_clock::now();
            const int r = Programs::processFrameSEQ(w.sequence, reference, current, motion, &times);
            total.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            steps.push_back(times);
            tracked += r == 0;
            if (r != 0 && (w.sequence->flags() & Tam::Sequence::Started3D)) w.sequence->remove(current);
        }
        services.waitForWorker();
    }
    ServiceSlot<Programs::SnapshotCreators>::install(before);
    cv::setNumThreads(-1);
    percentiles(state, "frame", total);
    const std::pair<const char*, double FrameStepTimes::*> fields[] = {
        {"refresh", &FrameStepTimes::refresh},         {"flow", &FrameStepTimes::flow},
        {"speed", &FrameStepTimes::speed},             {"linearize", &FrameStepTimes::linearize},
        {"startUp", &FrameStepTimes::startUp},         {"pose", &FrameStepTimes::pose},
        {"targets", &FrameStepTimes::targets},         {"newFeatures", &FrameStepTimes::newFeatures},
        {"adjustment", &FrameStepTimes::adjustment},   {"snapshot", &FrameStepTimes::snapshot},
    };
    for (const auto& [name, field] : fields) {
        std::vector<double> ms;
        for (const FrameStepTimes& t : steps) ms.push_back(t.*field);
        percentiles(state, name, std::move(ms));
    }
    state.counters["tracked"] = static_cast<double>(tracked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessFrameSEQ)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The corner response of new-feature detection on the searched pyramid entry
// (entry 2, half size) of a recording frame. Argument 0: the size (0:
// 640x480, 1: 1280x1024); argument 1: the call (0: cv::cornerMinEigenVal on
// the whole entry, 1: the tracker's, in row bands on 8 threads).
void BM_CornerResponse(benchmark::State& state)
{
    KyrData::ColorData colour;
    colour.colorImg() = recordingOf(state.range(0) == 0).front().image;
    colour.pyramid(0, kPyramidLevels, kPyramidWindow);
    const cv::Mat& entry = colour.pyramid()[2];
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
    cv::setNumThreads(kThreads);
    for (auto _ : state) {
        cv::Mat response;
        if (state.range(1) == 0) cv::cornerMinEigenVal(entry, response, 3, 3, cv::BORDER_REFLECT_101);
        else response = Kyr::Tools::Feature2dLocatorPyrLK_SEQ::minEigenResponse(entry);
        benchmark::DoNotOptimize(response.data);
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_CornerResponse)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

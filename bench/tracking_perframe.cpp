// Per-frame latency of the tracking program (processFrameSEQ) over the first
// 120 frames of the simulated scanner's recording at 640x480 with its sparse
// dots, line mode off, the local adjustment inline, as the live loop hands
// the frames (ScannerRecording.h). Counters: p50, p95 and max per frame in
// milliseconds, and the frames tracked. Snapshots are not created here (no
// scan creators installed): in the plug-in they run on worker thread 0.
// The scanner's 8 frames per second leave 125 ms for the whole frame.
#include <benchmark/benchmark.h>

#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/Frames.h"
#include "src/Tracking/ProcessFrameSEQ.h"
#include "src/Tracking/SnapshotCreators.h"
#include "tests/src/Tracking/ScannerRecording.h"
#include "tests/src/Tracking/TrackingWorld.h"

#include "KyrData/DepthData.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using namespace tracking_test;
namespace Programs = Kyr::Programs;

constexpr int kBenchFrames = 120;

void BM_ProcessFrameSEQ(benchmark::State& state)
{
    const auto& rec = recording();
    const Programs::SnapshotCreators* before = ServiceSlot<Programs::SnapshotCreators>::get();
    ServiceSlot<Programs::SnapshotCreators>::install(nullptr);
    std::vector<double> ms;
    int tracked = 0;
    for (auto _ : state) {
        TrackingWorld w;
        w.sequence->flags(Tam::Sequence::DepthDelivered);
        for (int n = 0; n < kBenchFrames; ++n) {
            state.PauseTiming();
            const auto frames = w.sequence->frames();
            const SmartPtr<Tam::Frame> reference(frames->size() ? frames->get(frames->size() - 1) : nullptr);
            const auto current = w.addImage(rec[static_cast<std::size_t>(n)].image, static_cast<std::uint32_t>(n + 1),
                                            static_cast<std::uint64_t>(std::llround(1000.0 * n / 8.0)) + 1000000);
            current->depthData()->sparse(rec[static_cast<std::size_t>(n)].dots);
            state.ResumeTiming();
            Tam::MotionEstimate motion;
            const auto t0 = std::chrono::steady_clock::now();
            const int r = Programs::processFrameSEQ(w.sequence, reference, current, motion);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            tracked += r == 0;
            if (r != 0 && (w.sequence->flags() & Tam::Sequence::Started3D)) w.sequence->remove(current);
        }
    }
    ServiceSlot<Programs::SnapshotCreators>::install(before);
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = ms.back();
    state.counters["tracked"] = static_cast<double>(tracked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessFrameSEQ)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

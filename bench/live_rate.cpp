// Whether the live loop keeps up with the scanner's 8 frames per second: the
// plug-in in this process runs a live scanner run with tracking ("KyrCmd:Record"'s
// loop: sensor run, per-frame program, optionally the raw recording) on the
// simulated scanner, which delivers in real time at its frame rate through
// the whole device path (driver, grab thread, dots, triangulation). The
// world's images of one loop of the main job's closed path (300 frames,
// seed 1, no tremor, so that the path repeats) are rendered ahead
// (PrerenderedImageSource) and the scanner goes round the loop as often as
// the run needs.
//
// Arguments: frames delivered by the scanner; 1 with the raw recording
// (about 2.9 MB a frame on the temporary folder, removed afterwards).
// Counters: frames taken by the loop and dropped (delivered, not taken),
// the loop's rate, p50/p95/max in ms of each pass stage (wait for the
// device, retrieve, markers, program, rest, busy = all but the wait; also
// for the first and the last 10 % of the passes), the processor time of the
// whole process per delivered frame and the cores it kept busy (processor
// seconds per second), the share of tracked frames, the buffer's served,
// stale (exposure changed since rendering) and rendered-on-demand captures,
// and the load average (1 minute) before and after. Run it pinned:
// taskset -c 0-7.
#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/LiveLoop/LoopState.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "tests/support/PluginFixture.h"

#include "sim/scanner/PrerenderedImageSource.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/SimUsb.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"

#include "TamLib/ScanDataRepository.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

constexpr int kLoopFrames = 300;
constexpr double kFramePeriodMs = 125.0;

// Processor seconds of the whole process (every thread) so far.
double processCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double loadAverage()
{
    double load = 0.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
        std::fclose(f);
    }
    return load;
}

// The main job's path: one closed loop, held over the markers the sweep grazes; no tremor, so it repeats.
std::shared_ptr<KyrSim::ScanTrajectory> loopPath()
{
    using Layout = sim::TrackingSceneLayout;
    KyrSim::ScanPathConfig c;
    c.frames = kLoopFrames;
    c.seed = 1;
    c.tremor = false;
    c.views.push_back({KyrSim::toEigen(Layout::markerViewCentre()), KyrSim::toEigen(Layout::markerViewTarget()), 0.25});
    return std::make_shared<KyrSim::ScanTrajectory>(c);
}

void percentiles(benchmark::State& state, const std::string& name, std::vector<double> ms)
{
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    state.counters[name + "_p50"] = at(0.5);
    state.counters[name + "_p95"] = at(0.95);
    state.counters[name + "_max"] = ms.back();
}

void stagePercentiles(benchmark::State& state, const std::vector<MainVideoLoop::PassStages>& passes)
{
    using Stages = MainVideoLoop::PassStages;
    const std::pair<const char*, double Stages::*> fields[] = {
        {"wait", &Stages::waitMs},         {"retrieve", &Stages::retrieveMs}, {"markers", &Stages::markersMs},
        {"program", &Stages::programMs},   {"rest", &Stages::restMs},
    };
    for (const auto& [name, field] : fields) {
        std::vector<double> ms;
        for (const Stages& p : passes) ms.push_back(p.*field);
        percentiles(state, name, std::move(ms));
    }
    std::vector<double> busy;
    for (const Stages& p : passes) busy.push_back(p.busyMs());
    percentiles(state, "busy", busy);
    // Whether the pass grows with the sequence: the first and the last 10 %.
    const auto tenth = static_cast<std::ptrdiff_t>(busy.size() / 10);
    percentiles(state, "busy_first10pc", {busy.begin(), busy.begin() + tenth});
    percentiles(state, "busy_last10pc", {busy.end() - tenth, busy.end()});
    // Passes longer than the frame period (each may cost a frame: the device keeps the newest only),
    // and what the three longest spent their time on.
    state.counters["busy_over_period"] =
        static_cast<double>(std::count_if(busy.begin(), busy.end(), [](double ms) { return ms > kFramePeriodMs; }));
    std::vector<std::size_t> order(passes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t worst = std::min<std::size_t>(3, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(worst), order.end(),
                      [&](std::size_t a, std::size_t b) { return busy[a] > busy[b]; });
    for (std::size_t k = 0; k < worst; ++k) {
        const Stages& p = passes[order[k]];
        const std::string name = "worst" + std::to_string(k + 1) + "_";
        state.counters[name + "pass"] = static_cast<double>(order[k]);
        state.counters[name + "retrieve"] = p.retrieveMs;
        state.counters[name + "program"] = p.programMs;
        state.counters[name + "rest"] = p.restMs;
    }
}

void BM_LiveRateWithTracking(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const bool record = state.range(1) != 0;
    const auto folder = PluginTest::isolateSettings("live-rate");
    std::filesystem::create_directories(folder / "cal");
    for (auto _ : state) {
        PluginTest::PluginRun plugin;
        if (plugin.initResult() != 1) {
            state.SkipWithError("the plug-in did not start");
            return;
        }
        const SmartPtr<Options> options = PluginServices::opts();
        setOptionByName<bool>(*options, String(L"QuarnDisplay"), false);
        VgCaptureDevice::setCalibrationFolder(String((folder / "cal").wstring()));
        Tam::Models::instance().context(-1)->setScanRepository(
            std::make_unique<Tam::ScanDataRepository>(folder / "project"));

        const sim::ScannerRig rig = sim::makeScannerRig();
        const auto path = loopPath();
        auto images = std::make_shared<KyrSim::PrerenderedImageSource>(
            std::make_shared<KyrSim::WorldImageSource>(rig, sim::makeDotPattern(), sim::makeTrackingScene(1)),
            kLoopFrames);
        const auto clock = std::make_shared<KyrSim::ManualClock>();
        const auto scanner =
            KyrSim::plugScannerWithImages(rig, sim::makeDotPattern(), images, clock, path, kFramePeriodMs);

        VgVideoCapture capture{SmartPtr<Tam::AttrContainer>(options.get())};
        if (!capture.open(VgVideoCapture::kOrvandine) || !capture.grab(true)) {
            state.SkipWithError("the scanner did not open");
            return;
        }
        const auto renderStart = std::chrono::steady_clock::now();
        images->prerender([&](int f) { return path->pose(scanner->framePathSeconds(f)); },
                          [&](int f) { return scanner->frameSlotMs(f); },
                          static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        const double renderSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();

        // Stops the run once the scanner has delivered `frames` frames since the start.
        const SmartPtr<MainVideoLoop> loop = plugin.plugin().loop();
        const int firstCapture = scanner->captureCount();
        std::atomic<bool> done{false};
        std::jthread stopper([&] {
            while (!done.load() && scanner->captureCount() - firstCapture < frames)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            setProgressStatus(ProgressStatus::UserStop);
        });
        const double loadBefore = loadAverage();
        setProgressStatus(0);
        SmartPtr<Tam::Sequence> sequence(new Tam::Sequence());
        sequence->init();
        sequence->inQUARN();
        scanner->paceInRealTime();
        const auto start = std::chrono::steady_clock::now();
        const double cpuBefore = processCpuSeconds();
        const std::uint32_t mode = LoopState::SensorRun | LoopState::Process | (record ? LoopState::Record : 0u);
        loop->run(sequence, mode, &capture, VgVideoCapture::kOrvandine);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuSeconds = processCpuSeconds() - cpuBefore;
        done.store(true);
        stopper.join();
        const double loadAfter = loadAverage();

        const std::vector<int> taken = loop->liveIndices();
        const std::vector<MainVideoLoop::PassStages> passes = loop->passStages();
        int tracked = 0;
        for (const auto& f : sequence->frames()->fields([](Tam::Frame*) { return true; }))
            tracked += (f->flags() & Tam::PoseValid) ? 1 : 0;
        loop->finish();
        setProgressStatus(0);
        capture.release();
        KyrSim::SimUsb::instance().unplugAll();
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);

        const int delivered = taken.empty() ? 0 : taken.back() - taken.front() + 1;
        const int takenCount = static_cast<int>(taken.size());
        state.counters["delivered"] = delivered;
        state.counters["taken"] = takenCount;
        state.counters["dropped"] = delivered - takenCount;
        state.counters["loop_fps"] = seconds > 0 ? takenCount / seconds : 0.0;
        // What the run asks of the processors whatever the load: below 8 it fits on 8 cores.
        state.counters["cores_used"] = seconds > 0 ? cpuSeconds / seconds : 0.0;
        state.counters["cpu_ms_per_frame"] = delivered ? 1000.0 * cpuSeconds / delivered : 0.0;
        state.counters["tracked_share"] = takenCount ? static_cast<double>(tracked) / takenCount : 0.0;
        state.counters["prerender_s"] = renderSeconds;
        const KyrSim::PrerenderedImageSource::Counts counts = images->counts();
        state.counters["served"] = static_cast<double>(counts.served);
        state.counters["stale"] = static_cast<double>(counts.stale);
        state.counters["rendered"] = static_cast<double>(counts.rendered);
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAfter;
        stagePercentiles(state, passes);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder.parent_path(), ec);
}
BENCHMARK(BM_LiveRateWithTracking)
    ->Args({400, 0})
    ->Args({1500, 0})
    ->Args({3000, 0})
    ->Args({3000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

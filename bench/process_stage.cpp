// The whole process stage of a recording, as a user runs it: the host's main
// job on the simulated scanner (the simulator's true calibration, no quality
// room, no editing stage) records a closed hand-held path of N frames at 8
// frames per second and processes it (replay, ring markers when asked,
// registration with loop closing, stray points, colour, saving, point cloud,
// commit); the process stage's seconds come from the job's report. Counters:
// process_s, frames per second of the processing, the recording's own duration
// (N / 8 s) and their ratio (below 1: the processing keeps up with the
// scanning), the host's peak resident memory per frame, the processor seconds
// of the whole job (all its stages) and the machine's one-minute load before
// and after the job, which the seconds depend on. Arguments: frames (the host
// takes 24 to 3000) and whether ring markers are searched (1: the start
// argument "-processMarker", as the demo processes; the search adds a step, and
// the markers join the registration's bundle).
#include <benchmark/benchmark.h>

#include "tests/support/HostProcess.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr double kFramesPerSecond = 8.0;

// The seconds of the report's stage line "  process: 12.3 s".
std::optional<double> processSeconds(const std::string& report)
{
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("process: ");
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        try {
            return std::stod(line.substr(at + 9));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The machine's load average over the last minute; 0 where it cannot be read.
double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    return in >> load ? load : 0.0;
}

void BM_ProcessStage(benchmark::State& state)
{
    const auto frames = static_cast<int>(state.range(0));
    const bool markers = state.range(1) != 0;
    const std::filesystem::path scratch =
        HostTest::scratchFolder("process_stage_" + std::to_string(frames) + (markers ? "_markers" : ""));
    double seconds = 0.0;
    HostTest::Result r;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        const std::filesystem::path project = scratch / "project";
        std::filesystem::remove_all(project);
        std::vector<std::string> args = {"--main-job", "--main-job-true-calibration", "--main-job-no-editing",
                                         "--main-job-frames", std::to_string(frames), "--main-job-quality-frames", "0",
                                         "--project", project.string(), "--log", (scratch / "host.log").string()};
        if (markers) {
            args.insert(args.end(), {"--", "-processMarker"});
        }
        r = HostTest::runHost(args, scratch);
        const std::optional<double> s = processSeconds(HostTest::readFile(project / "report.txt"));
        if (r.exitCode != 0 || !s) {
            state.SkipWithError(("the main job failed: exit " + std::to_string(r.exitCode)).c_str());
            break;
        }
        seconds = *s;
        state.SetIterationTime(seconds);
    }
    const double recording = frames / kFramesPerSecond;
    state.counters["process_s"] = seconds;
    state.counters["recording_s"] = recording;
    state.counters["process_per_recording"] = seconds / recording;
    state.counters["frames_per_s"] = seconds > 0.0 ? frames / seconds : 0.0;
    state.counters["peak_rss_kb_per_frame"] = static_cast<double>(r.peakRssKb) / frames;
    state.counters["job_cpu_s"] = r.cpuSeconds;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
    std::filesystem::remove_all(HostTest::testFolder()); // the scratch folder and the host's temporary folder
}

BENCHMARK(BM_ProcessStage)
    ->ArgsProduct({{300, 1000, 3000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

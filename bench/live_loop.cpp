// The capture loop's own cost per frame besides the per-frame program (grab,
// bookkeeping, image release) on a device that hands out a prepared image,
// next to the least any loop must do (copying the image into a new frame);
// the peak memory of a long record-only run; and the frames per second a
// replay of a scanner recording sustains in file mode.
#include "src/Base/Options.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Devices/VgCaptureDemo.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/LiveLoop/FrameProgram.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "sim/scanner/SimUsb.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ScannerRig.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// Hands out one prepared colour image per grab; stops the run after `frames`.
// `onGrab`, when set, is called with each grab's frame number.
class PreparedDevice : public VgCaptureDevice {
public:
    PreparedDevice(cv::Size size, unsigned frames, std::function<void(unsigned)> onGrab = {})
        : m_image(size, CV_8UC3, cv::Scalar(40, 90, 160)), m_frames(frames), m_onGrab(std::move(onGrab))
    {
    }
    DeviceDescription deviceState() override { return {300, 1}; }
    DeviceType deviceType() const override { return 300; }
    bool isOpened() const override { return true; }
    void release() override {}
    bool open(int, const String&, AttrContainerPtr) override { return true; }
    bool open(const String&, const String&, AttrContainerPtr) override { return false; }
    bool grab(bool) override
    {
        if (++currentFrame >= m_frames) setProgressStatus(ProgressStatus::UserStop);
        if (m_onGrab) m_onGrab(currentFrame);
        m_ms += 125;
        return true;
    }
    bool retrieve(cv::Mat& image, int channel) override
    {
        if (channel != Color) return false;
        m_image.copyTo(image);
        return true;
    }
    double get(int property) override { return property == 0 ? static_cast<double>(m_ms) : 0.0; }
    bool hasChannel(int channel) const override { return channel == Color; }
    int imgWidth(int) override { return m_image.cols; }
    int imgHeight(int) override { return m_image.rows; }

private:
    cv::Mat m_image;
    unsigned m_frames;
    std::function<void(unsigned)> m_onGrab;
    std::uint64_t m_ms = 1000000;
};

// Tracks every frame at once: the per-frame program's own cost is left out.
struct TrackEverything final : FrameProgram {
    int processFrameSEQ(Tam::Sequence& s, Tam::Frame*, Tam::Frame& c, Tam::MotionEstimate& m) const override
    {
        m.reset();
        s.flags(s.flags() | Tam::Sequence::Started3D);
        c.flags(c.flags() | Tam::PoseValid);
        return Tracked;
    }
    Tam::MotionEstimate fbmMotion(Tam::Sequence&, Tam::Frame&, Tam::Frame&) const override { return {}; }
    std::vector<FeaturePtr> trackInto(Tam::Sequence&, Tam::Frame&, const std::vector<FeaturePtr>& f, Tam::Frame&,
                                      const Tam::MotionEstimate*) const override
    {
        return f;
    }
};

struct Environment {
    Environment()
    {
        app->init();
        Tam::Models::instance().setAppInterface(app);
        options->init();
        setOptionByName<bool>(*options, String(L"QuarnDisplay"), false);
        setOptionByName<bool>(*options, String(L"UnitTests"), true);
    }
    SmartPtr<Tam::AppInterface> app{new Tam::AppInterface()};
    SmartPtr<Options> options{new Options()};
    TrackEverything program;
};

Environment& environment()
{
    static Environment e;
    return e;
}

SmartPtr<Tam::Sequence> newSequence()
{
    SmartPtr<Tam::Sequence> s(new Tam::Sequence());
    s->init();
    s->inQUARN();
    return s;
}

// The resident memory now (the process's peak would keep what earlier benchmarks reached).
double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One live run of `frames` frames; the seconds it took.
double liveRun(MainVideoLoop& loop, cv::Size size, unsigned frames, std::uint32_t mode,
               std::function<void(unsigned)> onGrab = {})
{
    VgVideoCapture capture(SmartPtr<Tam::AttrContainer>(environment().options.get()));
    capture.open(std::make_unique<PreparedDevice>(size, frames, std::move(onGrab)), String(L""));
    setProgressStatus(0);
    const auto sequence = newSequence();
    const auto start = std::chrono::steady_clock::now();
    loop.run(sequence, mode | 0x1000000, &capture, 300);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loop.finish();
    setProgressStatus(0);
    return seconds;
}

void BM_LoopOverheadPerFrame(benchmark::State& state)
{
    Environment& e = environment();
    ServiceSlot<FrameProgram>::install(&e.program);
    MainVideoLoop loop(e.options);
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    constexpr unsigned kFrames = 200;
    double seconds = 0.0;
    for (auto _ : state) seconds += liveRun(loop, size, kFrames, 0x6);
    state.counters["us_per_frame"] = 1e6 * seconds / (kFrames * static_cast<double>(state.iterations()));
    state.counters["share_of_125ms"] = seconds / (kFrames * static_cast<double>(state.iterations())) / 0.125;
    ServiceSlot<FrameProgram>::install(nullptr);
}
BENCHMARK(BM_LoopOverheadPerFrame)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMillisecond);

// The least a loop does per frame: a new frame with a copy of the image, released again.
void BM_BareFrameCopy(benchmark::State& state)
{
    const cv::Mat image(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)), CV_8UC3,
                        cv::Scalar(40, 90, 160));
    for (auto _ : state) {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        image.copyTo(frame->colorData()->colorImg());
        benchmark::DoNotOptimize(frame->colorData()->colorImg().data);
        frame->releaseAllImages(false, false);
    }
}
BENCHMARK(BM_BareFrameCopy)->Args({640, 480})->Args({1280, 1024});

// What the capture manager's retrieve costs per frame: the copy and the frame's tracking pyramid.
void BM_RetrieveIntoFrame(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    VgVideoCapture capture(SmartPtr<Tam::AttrContainer>(environment().options.get()));
    capture.open(std::make_unique<PreparedDevice>(size, 1u << 30), String(L""));
    for (auto _ : state) {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        capture.grab(false);
        benchmark::DoNotOptimize(capture.retrieve(frame, false, false, true));
        frame->releaseAllImages(false, false);
    }
    setProgressStatus(0);
}
BENCHMARK(BM_RetrieveIntoFrame)->Args({640, 480})->Args({1280, 1024})->Unit(benchmark::kMicrosecond);

// Resident memory over a record-only run of 3,000 full-size frames (11.8 GB of
// colour if every frame kept it), sampled every 100 frames: at frame 100, the
// highest sample and at the end.
void BM_RecordOnlyPeakMemory(benchmark::State& state)
{
    Environment& e = environment();
    MainVideoLoop loop(e.options);
    const unsigned frames = static_cast<unsigned>(state.range(0));
    double first = 0.0, peak = 0.0, last = 0.0, perFrame = 0.0;
    const auto sample = [&](unsigned n) {
        if (n % 100) return;
        last = residentMb();
        if (n == 100) first = last;
        peak = std::max(peak, last);
    };
    for (auto _ : state) perFrame = liveRun(loop, cv::Size(1280, 1024), frames, 0x2, sample) / frames;
    state.counters["rss_at_frame_100_MB"] = first;
    state.counters["rss_peak_MB"] = peak;
    state.counters["rss_at_end_MB"] = last;
    state.counters["us_per_frame"] = perFrame * 1e6;
}
BENCHMARK(BM_RecordOnlyPeakMemory)->Arg(1000)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond);

// A scanner recording of the simulated rig in front of a wall, made once.
std::string scannerRecording()
{
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("kyr-bench-loop-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "cal");
        VgCaptureDevice::setCalibrationFolder(String((dir / "cal").wstring()));
        sim::Scene scene;
        scene.addPlane({0, 0, 0.2}, {0, 0, -1}, 0.8);
        auto scanner = KyrSim::plugWorldScanner(sim::makeScannerRig(), sim::makeDotPattern(), scene,
                                                std::make_shared<KyrSim::SteadyClock>());
        const std::string file = (dir / "wall.qvr").string();
        VgVideoCapture live(SmartPtr<Tam::AttrContainer>(environment().options.get()));
        VgCaptureDemo::Recording recording;
        std::string error;
        if (!live.open(VgVideoCapture::kOrvandine) || !VgCaptureDemo::record(live, file, 16, 8.0, recording, error))
            return std::string();
        return file;
    }();
    return path;
}

void BM_FileModeFramesPerSecond(benchmark::State& state)
{
    Environment& e = environment();
    const std::string file = scannerRecording();
    if (file.empty()) {
        state.SkipWithError("no scanner recording");
        return;
    }
    if (state.range(0)) ServiceSlot<FrameProgram>::install(&e.program);
    MainVideoLoop loop(e.options);
    double frames = 0.0, seconds = 0.0;
    for (auto _ : state) {
        const auto sequence = newSequence();
        Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()))
            ->setFilePath(String(std::filesystem::path(file).wstring()));
        setProgressStatus(0);
        const auto start = std::chrono::steady_clock::now();
        loop.run(sequence, 0x4 | 0x2000000, nullptr, -1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += sequence->frames()->size();
        loop.finish();
    }
    state.counters["frames_per_second"] = frames / seconds;
    ServiceSlot<FrameProgram>::install(nullptr);
}
// 0: record only (frames read, nothing processed); 1: every frame tracked at once, sparse points on every frame.
BENCHMARK(BM_FileModeFramesPerSecond)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

// Recording throughput on rendered scanner frames of the tracking scene (two
// 1280x1024 infrared images with laser dots and a raw colour mosaic, as the
// live path records them): frames and megabytes per second of writing and of
// reading back, the compression ratio and the stored megabytes per frame, for
// each image format and compression setting; OpenCV's PNG and JPEG encoding
// of the same frames as the references.
#include <benchmark/benchmark.h>

#include "KyrFile/KyrQvr.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/IrRenderer.h"
#include "sim/world/TrackingScene.h"
#include "tests/support/MarkerViews.h"
#include "tests/support/ScratchFolder.h"

#include <opencv2/imgcodecs.hpp>
#include <tbb/global_control.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct RenderedFrame {
    cv::Mat ir0, ir1, colour;
};

constexpr int kRendered = 6;

const std::vector<RenderedFrame>& frames()
{
    static const std::vector<RenderedFrame> f = [] {
        using L = sim::TrackingSceneLayout;
        const sim::ScannerRig rig = sim::makeScannerRig();
        const sim::IrRenderer ir(rig, sim::makeDotPattern());
        const sim::ColourRenderer colour(rig.color);
        const sim::Scene scene = sim::makeTrackingScene(1);
        std::vector<RenderedFrame> out;
        for (int i = 0; i < kRendered; ++i) {
            // Along the sweep in front of the room, the last from above onto the markers.
            const double s = i / (kRendered - 2.0) - 0.5;
            const sim::Pose pose =
                i + 1 < kRendered
                    ? marker_views::lookingAt(L::viewCentre() + cv::Vec3d(0.6 * s, 0.1 * s, 0.0), L::targetCentre())
                    : marker_views::lookingAt(L::markerViewCentre(), L::markerViewTarget());
            sim::IrExposure e;
            e.exposureMs = 6.0;
            const std::vector<sim::BeamHit> beams = ir.castBeams(scene, pose, e.pattern);
            RenderedFrame r;
            e.seed = static_cast<std::uint64_t>(2 * i + 1);
            r.ir0 = ir.render(20, scene, pose, e, beams).image;
            e.seed = static_cast<std::uint64_t>(2 * i + 2);
            r.ir1 = ir.render(21, scene, pose, e, beams).image;
            sim::ColourExposure c;
            c.seed = static_cast<std::uint64_t>(i + 1);
            r.colour = sim::mosaicBayer(colour.render(scene, pose, c).image);
            out.push_back(r);
        }
        return out;
    }();
    return f;
}

double rawBytesPerFrame()
{
    const RenderedFrame& f = frames().front();
    return static_cast<double>(f.ir0.total() + f.ir1.total() + f.colour.total());
}

struct Storage {
    const char* label;
    const char* format;
    int quality;
    const char* compress;
};
// The scan recordings' default (".TJG" at the scanner's quality and at the
// converter's; the infrared images at the infrared quality, 95 and 98), then
// the calibration recordings' lossless ".RAW" under each compression.
const Storage kStorages[] = {{"TJG q90", ".TJG", 90, "1R"}, {"TJG q97", ".TJG", 97, "1R"},
                             {"RAW 1R", ".RAW", 90, "1R"},  {"RAW 1P", ".RAW", 90, "1P"},
                             {"RAW 3P", ".RAW", 90, "3P"},  {"RAW 0R", ".RAW", 90, "0R"}};
constexpr int kStorageCount = static_cast<int>(std::size(kStorages));

KyrQvr::Settings settingsOf(const Storage& storage)
{
    KyrQvr::Settings s;
    s.format = storage.format;
    s.jpegQuality = storage.quality;
    s.compress = storage.compress;
    return s;
}

// The recordings of the runs, in a folder that goes at exit.
std::string pathOf(int storage)
{
    static const scratch_test::ScratchFolder scratch("kyr_bench_recording");
    return (scratch / ("storage" + std::to_string(storage) + ".qvr")).string();
}

void writeFrame(KyrQvr& w, const RenderedFrame& f, double t)
{
    w.newFrame(t, 0);
    w.setTemperatures(30.0f, 25.0f);
    w.writeChannelImg(10, f.colour);
    w.writeChannelImg(20, f.ir0);
    w.writeChannelImg(21, f.ir1);
    w.flushFrame();
}

void openWriter(KyrQvr& w, const std::string& path)
{
    w.writeOpen(path);
    w.addChannel(10, 1280, 1024, KyrQvr::kGrey);
    w.addChannel(20, 1280, 1024, KyrQvr::kGrey);
    w.addChannel(21, 1280, 1024, KyrQvr::kGrey);
    w.setDeviceType("ORVANDINE");
}

// Writing on `range(1)` threads (the scanner's writer thread and the parallel
// loops of its frame), which must keep up with 8 frames per second.
void BM_Write(benchmark::State& state)
{
    const Storage& storage = kStorages[state.range(0)];
    state.SetLabel(std::string(storage.label) + ", " + std::to_string(state.range(1)) + " threads");
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                      static_cast<std::size_t>(state.range(1)));
    frames(); // rendered before the clock runs
    KyrQvr w(settingsOf(storage));
    const std::string path = pathOf(static_cast<int>(state.range(0)));
    openWriter(w, path);
    long n = 0;
    for (auto _ : state) {
        writeFrame(w, frames()[n % kRendered], 0.125 * n);
        ++n;
    }
    w.close(true);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(n) * rawBytesPerFrame() / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["ratio"] = static_cast<double>(n) * rawBytesPerFrame() / fileBytes;
    state.counters["MB/frame"] = fileBytes / static_cast<double>(n) / 1e6;
}
BENCHMARK(BM_Write)->ArgsProduct({benchmark::CreateDenseRange(0, kStorageCount - 1, 1), {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read(benchmark::State& state)
{
    const Storage& storage = kStorages[state.range(0)];
    state.SetLabel(storage.label);
    const std::string path = pathOf(static_cast<int>(state.range(0)));
    {
        KyrQvr w(settingsOf(storage));
        openWriter(w, path);
        for (int i = 0; i < 2 * kRendered; ++i)
            writeFrame(w, frames()[i % kRendered], 0.125 * i);
    }
    KyrQvr::Settings r;
    r.repeatFile = true;
    KyrQvr reader(r);
    reader.open(path);
    cv::Mat img;
    long n = 0;
    for (auto _ : state) {
        reader.grab();
        for (int ch : {10, 20, 21})
            reader.retrieveChannelImg(ch, img);
        ++n;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(n) * rawBytesPerFrame() / 1e6,
                                                benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}
BENCHMARK(BM_Read)->DenseRange(0, kStorageCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// References: the same three images one after another through OpenCV's
// encoders: PNG at zlib level 1, JPEG at quality 90, and JPEG at the ".TJG"
// default's qualities (the colour at 90, the infrared at 95); the colour
// mosaic as one grey image.
void BM_OpenCvReference(benchmark::State& state)
{
    const struct {
        const char* label;
        const char* extension;
        int param;
        int colour;
        int infrared;
    } references[] = {{"PNG 1", ".png", cv::IMWRITE_PNG_COMPRESSION, 1, 1},
                      {"JPEG q90", ".jpg", cv::IMWRITE_JPEG_QUALITY, 90, 90},
                      {"JPEG q90, IR q95", ".jpg", cv::IMWRITE_JPEG_QUALITY, 90, 95}};
    const auto& ref = references[state.range(0)];
    state.SetLabel(ref.label);
    std::vector<uchar> out;
    long n = 0;
    double stored = 0.0;
    for (auto _ : state) {
        const RenderedFrame& f = frames()[n % kRendered];
        for (const cv::Mat* m : {&f.ir0, &f.ir1, &f.colour}) {
            cv::imencode(ref.extension, *m, out, {ref.param, m == &f.colour ? ref.colour : ref.infrared});
            stored += static_cast<double>(out.size());
        }
        ++n;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["ratio"] = static_cast<double>(n) * rawBytesPerFrame() / stored;
    state.counters["MB/frame"] = stored / static_cast<double>(n) / 1e6;
}
BENCHMARK(BM_OpenCvReference)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

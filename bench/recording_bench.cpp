// Recording throughput on rendered scanner frames (two 1280x1024 infrared
// images with laser dots and a raw colour image): frames and megabytes per
// second of writing and of reading back, and the compression ratio, for each
// compression setting; PNG encoding of the same frames as a reference.
#include <benchmark/benchmark.h>

#include "KyrFile/KyrQvr.h"
#include "sim/scanner/ImageSource.h"
#include "tests/support/ReconstructionFixture.h"
#include "tests/support/ScratchFolder.h"

#include <opencv2/imgcodecs.hpp>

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
        const auto& w = recon_test::world();
        KyrSim::AmbientImageSource ambient;
        std::vector<RenderedFrame> out;
        for (int i = 0; i < kRendered; ++i) {
            const sim::Scene scene = recon_test::planeAt(0.8 + 0.1 * i);
            sim::IrExposure e;
            e.seed = static_cast<std::uint64_t>(i + 1);
            RenderedFrame r;
            r.ir0 = w.renderer.render(20, scene, sim::Pose{}, e).image;
            r.ir1 = w.renderer.render(21, scene, sim::Pose{}, e).image;
            KyrSim::ExposureRequest colour;
            colour.cameraIndex = 2;
            colour.infrared = false;
            colour.exposureMs = 10.0;
            colour.gain = 20.0;
            r.colour = cv::Mat(1024, 1280, CV_8UC1);
            ambient.render(colour, r.colour);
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

const char* const kCompressions[] = {"1R", "1P", "3P", "0R"};

// The recordings of the runs, in a folder that goes at exit.
std::string pathOf(const char* compress)
{
    static const scratch_test::ScratchFolder scratch("kyr_bench_recording");
    return (scratch / (std::string(compress) + ".qvr")).string();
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

void BM_Write(benchmark::State& state)
{
    const char* compress = kCompressions[state.range(0)];
    state.SetLabel(compress);
    KyrQvr::Settings s;
    s.compress = compress;
    KyrQvr w(s);
    const std::string path = pathOf(compress);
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
}
BENCHMARK(BM_Write)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read(benchmark::State& state)
{
    const char* compress = kCompressions[state.range(0)];
    state.SetLabel(compress);
    KyrQvr::Settings s;
    s.compress = compress;
    const std::string path = pathOf(compress);
    {
        KyrQvr w(s);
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
BENCHMARK(BM_Read)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same three images as PNG (OpenCV, zlib level 1), one after another.
void BM_PngReference(benchmark::State& state)
{
    std::vector<uchar> out;
    const std::vector<int> params = {cv::IMWRITE_PNG_COMPRESSION, 1};
    long n = 0;
    double stored = 0.0;
    for (auto _ : state) {
        const RenderedFrame& f = frames()[n % kRendered];
        stored = 0.0;
        for (const cv::Mat* m : {&f.ir0, &f.ir1, &f.colour}) {
            cv::imencode(".png", *m, out, params);
            stored += static_cast<double>(out.size());
        }
        ++n;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["ratio"] = rawBytesPerFrame() / stored;
}
BENCHMARK(BM_PngReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Records of 10^6 features: ".feas" save and load (into a filled container
// and into an empty one) in MB/s next to a plain fwrite/fread and a plain
// fread of the same bytes (into a buffer used before, and into new memory),
// and featuresOf(frame) on one and two threads. Loads use the task pool: on a
// loaded machine compare them with `taskset -c N` too (the work of one core).
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "tests/support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr std::size_t kFeatures = 1000000;
constexpr std::size_t kPerFrame = 200;
constexpr std::size_t kFrames = kFeatures / kPerFrame;

// 10^6 features on 5,000 frames, and a scratch folder for the saved files
// that goes at exit.
struct Data {
    scratch_test::ScratchFolder scratch{"kyr_bench_feas"};
    std::string dir = scratch.path().string();
    SmartPtr<Features> features{new Features()};
    std::vector<SmartPtr<Frame>> frames;

    Data()
    {
        features->init();
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(0, 640);
        std::vector<Uuid> targets(20000);
        for (Uuid& t : targets) t = Uuid::generate();
        frames.resize(kFrames);
        for (std::size_t f = 0; f < kFrames; ++f) {
            frames[f] = SmartPtr<Frame>(new Frame());
            frames[f]->init();
            const Uuid frameId = frames[f]->id();
            for (std::size_t i = 0; i < kPerFrame; ++i) {
                SmartPtr<Feature> feature(new Feature());
                feature->init();
                feature->frame(frameId);
                feature->target(targets[(f * 7 + i) % targets.size()]);
                feature->position({u(rng), u(rng)});
                feature->flags(0x1);
                features->add(feature);
            }
        }
    }
};

Data& data()
{
    static Data d;
    return d;
}

FileDataObject::FileInfo fileInfo(const std::string& name)
{
    const std::string p = data().dir + "/" + name;
    return {String(std::wstring(p.begin(), p.end())), String(L"")};
}

void BM_FeasSave(benchmark::State& state)
{
    Data& d = data();
    const FileDataObject::FileInfo a = fileInfo("a.feas"), b = fileInfo("b.feas");
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;  // another path each time, so every save writes
        if (d.features->save(flip ? &a : &b) != 0) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (8 + kFeatures * 112)));
}
BENCHMARK(BM_FeasSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FeasLoad(benchmark::State& state)
{
    Data& d = data();
    const FileDataObject::FileInfo a = fileInfo("load.feas");
    d.features->save(&a);
    SmartPtr<Features> loaded(new Features());
    loaded->init();
    for (auto _ : state)
        if (loaded->load(&a) != 1) state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (8 + kFeatures * 112)));
}
BENCHMARK(BM_FeasLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading a project: the file into a container that holds nothing yet (the
// one filled before goes outside the measurement).
void BM_FeasLoadIntoEmpty(benchmark::State& state)
{
    Data& d = data();
    const FileDataObject::FileInfo a = fileInfo("load.feas");
    d.features->save(&a);
    for (auto _ : state) {
        state.PauseTiming();
        SmartPtr<Features> loaded(new Features());
        loaded->init();
        state.ResumeTiming();
        if (loaded->load(&a) != 1) state.SkipWithError("load failed");
        state.PauseTiming();
        loaded = SmartPtr<Features>();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (8 + kFeatures * 112)));
}
BENCHMARK(BM_FeasLoadIntoEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes through the C library alone: the floor for save and load.
void BM_RawWriteRead(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(8 + kFeatures * 112, 0x5A);
    const std::string path = data().dir + "/raw.bin";
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * bytes.size()));
}
BENCHMARK(BM_RawWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read alone (the file stays in the page cache): the floor for load.
void BM_RawRead(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(8 + kFeatures * 112, 0x5A);
    const std::string path = data().dir + "/raw-read.bin";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read into memory that is new each time, as a loader that keeps the
// whole file would need (the pages are faulted in as the read fills them).
void BM_RawReadIntoNewMemory(benchmark::State& state)
{
    const std::size_t size = 8 + kFeatures * 112;
    const std::string path = data().dir + "/raw-fresh.bin";
    {
        const std::vector<std::uint8_t> bytes(size, 0x5A);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    for (auto _ : state) {
        const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.get(), 1, size, f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RawReadIntoNewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FeaturesOfFrame(benchmark::State& state)
{
    Data& d = data();
    std::mt19937 rng(static_cast<unsigned>(state.thread_index()));
    std::uniform_int_distribution<std::size_t> pick(0, kFrames - 1);
    std::size_t found = 0;
    for (auto _ : state) found += d.features->featuresOf(d.frames[pick(rng)]).size();
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPerFrame));
}
BENCHMARK(BM_FeaturesOfFrame)->Threads(1)->Threads(2)->UseRealTime();

} // namespace

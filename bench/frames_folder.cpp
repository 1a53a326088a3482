// The frames folder of a long recording: appending frames, lookups by
// identifier and by position, and removing single frames from the middle.
#include "src/DataStructures/Frames.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

std::vector<SmartPtr<Frame>> makeFrames(int n)
{
    std::vector<SmartPtr<Frame>> frames;
    for (int i = 0; i < n; ++i) {
        SmartPtr<Frame> f(new Frame());
        f->init();
        f->index(static_cast<std::uint32_t>(i));
        frames.push_back(f);
    }
    return frames;
}

SmartPtr<Frames> folderOf(const std::vector<SmartPtr<Frame>>& frames)
{
    SmartPtr<Frames> folder(new Frames());
    folder->init();
    for (const auto& f : frames) folder->add(f);
    return folder;
}

void BM_AddFrames(benchmark::State& state)
{
    const auto frames = makeFrames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(folderOf(frames));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// The appends alone: the folder is built and dropped outside the timing.
void BM_AppendOnly(benchmark::State& state)
{
    const auto frames = makeFrames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        SmartPtr<Frames> folder(new Frames());
        folder->init();
        state.ResumeTiming();
        for (const auto& f : frames) folder->add(f);
        state.PauseTiming();
        folder = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// What the same appends cost in the standard library's containers (a list
// and a hash index by identifier text), with the same timing.
void BM_AppendOnlyStdContainers(benchmark::State& state)
{
    const auto frames = makeFrames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto index = std::make_unique<std::unordered_map<Vek_1_1::String, SmartPtr<Frame>>>();
        auto list = std::make_unique<std::vector<SmartPtr<Frame>>>();
        for (const auto& f : frames) {
            if (index->emplace(f->id().str(), f).second) list->push_back(f);
        }
        state.PauseTiming();
        index.reset();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_LookupById(benchmark::State& state)
{
    const auto frames = makeFrames(static_cast<int>(state.range(0)));
    const auto folder = folderOf(frames);
    std::vector<Uuid> ids;
    for (const auto& f : frames) ids.push_back(f->id());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder->get(ids[i]));
        i = (i + 7919) % ids.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LookupByPosition(benchmark::State& state)
{
    const auto folder = folderOf(makeFrames(static_cast<int>(state.range(0))));
    unsigned i = 0;
    const unsigned n = folder->size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder->get(i));
        i = (i + 7919) % n;
    }
    state.SetItemsProcessed(state.iterations());
}

// One removal from the middle, then the frame is added back at the end.
void BM_RemoveMiddle(benchmark::State& state)
{
    const auto frames = makeFrames(static_cast<int>(state.range(0)));
    const auto folder = folderOf(frames);
    for (auto _ : state) {
        SmartPtr<Frame> middle(folder->getMiddle());
        folder->remove({middle}, false);
        folder->add(middle);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// A recording of 3,000 frames and more: each append takes constant time.
BENCHMARK(BM_AddFrames)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_AppendOnly)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_AppendOnlyStdContainers)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LookupById)->Arg(10000);
BENCHMARK(BM_LookupByPosition)->Arg(10000);
BENCHMARK(BM_RemoveMiddle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

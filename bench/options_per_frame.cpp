// Option reads on a per-frame path of the plug-in's Options: a declared
// option through its getter and by key, and a named option by key, with one
// reading thread and with seven (the worker count).
#include "src/Base/Options.h"

#include <benchmark/benchmark.h>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Options as a running system has them: the declared ones and the named ones.
Options& options()
{
    static SmartPtr<Options> o = [] {
        SmartPtr<Options> p(new Options);
        p->init();
        for (int i = 0; i < 380; ++i) getOptionByName(*p, String(L"named") + Vek_1_1::toText(i), i);
        getOptionByName(*p, String(L"LoopStepping"), 3);
        return p;
    }();
    return *o;
}

void DeclaredGetter(benchmark::State& state)
{
    const Options& o = options();
    for (auto _ : state) benchmark::DoNotOptimize(o.trackingMaxFeatures());
    state.SetItemsProcessed(state.iterations());
}

void DeclaredByKey(benchmark::State& state)
{
    Options& o = options();
    const String key(L"trackingMaxFeatures");
    for (auto _ : state) benchmark::DoNotOptimize(getOptionByName(o, key, 0));
    state.SetItemsProcessed(state.iterations());
}

void NamedByKey(benchmark::State& state)
{
    Options& o = options();
    const String key(L"LoopStepping");
    for (auto _ : state) benchmark::DoNotOptimize(getOptionByName(o, key, 3));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(DeclaredGetter)->Threads(1)->Threads(7)->UseRealTime();
BENCHMARK(DeclaredByKey)->Threads(1)->Threads(7)->UseRealTime();
BENCHMARK(NamedByKey)->Threads(1)->Threads(7)->UseRealTime();

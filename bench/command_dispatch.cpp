// Command tokens through the dispatcher: one to eight threads sending a token
// with four handlers, and the same while another thread keeps registering
// and removing a handler of that token.
#include "src/Base/KyrCmdDispatcher.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<long> g_calls{0};
void countCall(int, void*) { g_calls.fetch_add(1, std::memory_order_relaxed); }

int g_contexts[4];

Vek_1_1::SmartPtr<KyrCmdDispatcher> makeDispatcher()
{
    Vek_1_1::SmartPtr<KyrCmdDispatcher> d(new KyrCmdDispatcher());
    d->init();
    for (int& c : g_contexts) d->registerHandler(L"Kyr:Snapshot", 0, &countCall, &c);
    return d;
}

KyrCmdDispatcher& dispatcher()
{
    static const Vek_1_1::SmartPtr<KyrCmdDispatcher> d = makeDispatcher();
    return *d;
}

void BM_Dispatch(benchmark::State& state)
{
    KyrCmdDispatcher& d = dispatcher();
    for (auto _ : state) d.executeAction(L"Kyr:Snapshot");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dispatch)->ThreadRange(1, 8)->UseRealTime();

// Thread 0 changes the table while the others dispatch.
void BM_DispatchWhileRegistering(benchmark::State& state)
{
    KyrCmdDispatcher& d = dispatcher();
    int context = 0;
    for (auto _ : state) {
        if (state.thread_index() == 0) {
            d.registerHandler(L"Kyr:Snapshot", 1, &countCall, &context);
            d.unregisterHandler(L"Kyr:Snapshot", 1, &countCall, &context);
        } else {
            d.executeAction(L"Kyr:Snapshot");
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchWhileRegistering)->ThreadRange(2, 8)->UseRealTime();

} // namespace

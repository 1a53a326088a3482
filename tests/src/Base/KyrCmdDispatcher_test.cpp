#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Calls recorded by the test callbacks: (callback number, id, context).
struct Call {
    int callback;
    int id;
    void* context;
    bool operator==(const Call&) const = default;
};
std::mutex g_callsMutex;
std::vector<Call> g_calls;

void record(int n, int id, void* context)
{
    std::lock_guard lock(g_callsMutex);
    g_calls.push_back({n, id, context});
}
void callbackA(int id, void* context) { record(1, id, context); }
void callbackB(int id, void* context) { record(2, id, context); }

SmartPtr<KyrCmdDispatcher> makeDispatcher()
{
    SmartPtr<KyrCmdDispatcher> d(new KyrCmdDispatcher());
    d->init();
    g_calls.clear();
    return d;
}

// Writes the token into the command attribute and returns the dispatch result.
int send(KyrCmdDispatcher& d, const wchar_t* token)
{
    auto* command = d.commandAttr();
    command->assign(String(token));
    return d.dispatch(command, nullptr);
}

} // namespace

TEST(KyrCmdDispatcher, RegistrationOrderDuplicatesAndRemoval)
{
    const auto d = makeDispatcher();
    int contextX = 0;
    int contextY = 0;
    EXPECT_EQ(send(*d, L"Kyr:Snapshot"), KyrCmdDispatcher::kNoEntry) << "a token never registered";
    EXPECT_FALSE(d->hasHandler(L"Kyr:Snapshot"));

    d->registerHandler(L"Kyr:Snapshot", 0, &callbackA, &contextX);
    d->registerHandler(L"Kyr:Snapshot", 0, &callbackA, &contextX);  // the same record again
    EXPECT_EQ(send(*d, L"Kyr:Snapshot"), 0);
    EXPECT_EQ(g_calls, (std::vector<Call>{{1, 0, &contextX}}));

    // Records are called in the order of (callback, context, id).
    d->registerHandler(L"Kyr:Snapshot", 0, &callbackB, &contextY);
    d->registerHandler(L"Kyr:Snapshot", 5, &callbackA, &contextX);
    g_calls.clear();
    EXPECT_EQ(send(*d, L"Kyr:Snapshot"), 0);
    std::vector<KyrCmdDispatcher::Handler> expected{
        {&callbackA, &contextX, 0}, {&callbackA, &contextX, 5}, {&callbackB, &contextY, 0}};
    std::sort(expected.begin(), expected.end());
    std::vector<Call> order;
    for (const auto& h : expected) order.push_back({h.callback == &callbackA ? 1 : 2, static_cast<int>(h.id), h.context});
    EXPECT_EQ(g_calls, order);

    // Unregistering the last record leaves an empty entry: 0, nothing called.
    for (const auto& h : expected) d->unregisterHandler(L"Kyr:Snapshot", h.id, h.callback, h.context);
    d->unregisterHandler(L"Kyr:Snapshot", 0, &callbackA, &contextX);  // not there any more: harmless
    d->unregisterHandler(L"No:Entry", 0, &callbackA, &contextX);
    EXPECT_FALSE(d->hasHandler(L"Kyr:Snapshot"));
    g_calls.clear();
    EXPECT_EQ(send(*d, L"Kyr:Snapshot"), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(send(*d, L"Kyr:snapshot"), KyrCmdDispatcher::kNoEntry) << "tokens match exactly";
}

TEST(KyrCmdDispatcher, ClearRemovesOneContextUnderEveryToken)
{
    const auto d = makeDispatcher();
    int loop = 0;
    int device = 0;
    d->registerHandler(L"Kyr:OrvandineButtonPress", 0, &callbackA, &loop);
    d->registerHandler(L"Kyr:ToggleView", 0, &callbackA, &loop);
    d->registerHandler(L"Kyr:ToggleView", 0, &callbackB, &device);
    d->clear(&loop);
    d->clear(&loop);  // nothing left of it: harmless
    EXPECT_FALSE(d->hasHandler(L"Kyr:OrvandineButtonPress"));
    EXPECT_TRUE(d->hasHandler(L"Kyr:ToggleView"));
    EXPECT_TRUE(d->hasHandler(L"Kyr:ShowDots")) << "the built-in handlers stay";
    send(*d, L"Kyr:ToggleView");
    EXPECT_EQ(g_calls, (std::vector<Call>{{2, 0, &device}}));
}

TEST(KyrCmdDispatcher, OtherAttributesAndForeignCommandAttributesGoToTheHost)
{
    const auto d = makeDispatcher();
    const auto other = makeDispatcher();
    d->registerHandler(L"Kyr:Skip", 0, &callbackA, nullptr);
    auto* foreign = other->commandAttr();
    foreign->assign(String(L"Kyr:Skip"));
    EXPECT_EQ(d->dispatch(foreign, nullptr), 0);
    auto* display = dynamic_cast<Tam::Attr<String>*>(d->getAttribute(Tam::BaseToken::DisplayName));
    display->assign(String(L"Kyr:Skip"));
    EXPECT_EQ(d->dispatch(display, nullptr), 0);
    EXPECT_TRUE(g_calls.empty());
    // A write through the host's command attribute dispatches.
    d->executeAction(L"Kyr:Skip");
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST(KyrCmdDispatcher, BuiltInHandlersCycleTheirOptions)
{
    PluginTest::isolateSettings("dispatcher-options");
    PluginTest::PluginRun run;
    KyrCmdDispatcher& d = *run.plugin().cmdDispatcher();
    Options& o = *KyrPlugin::opts();

    for (int i = 0; i < 3; ++i) send(d, L"Kyr:ShowDots");
    EXPECT_EQ(getOptionByName<int>(o, L"ShowDots", -5), 1) << "three toggles from a missing option";

    struct Case {
        int start;
        int dispatches;
        int expected;
    };
    for (const Case c : {Case{0, 6, 0}, Case{0, 1, 1}, Case{5, 1, 0}, Case{-1, 1, 0}, Case{-8, 1, -1}}) {
        setOptionByName<int>(o, L"CurrentImage", c.start);
        for (int i = 0; i < c.dispatches; ++i) EXPECT_EQ(send(d, L"Kyr:ToggleView"), 0);
        EXPECT_EQ(getOptionByName<int>(o, L"CurrentImage", 99), c.expected) << c.start << " x" << c.dispatches;
    }
}

// Handlers that change the table while they run: the changes apply when the
// dispatch ends, and nothing deadlocks.
namespace {
KyrCmdDispatcher* g_target = nullptr;
int g_selfRemovals = 0;
void removesItself(int, void* context)
{
    ++g_selfRemovals;
    g_target->unregisterHandler(L"Kyr:Skip", 0, &removesItself, context);
    g_target->registerHandler(L"Kyr:Snapshot", 0, &callbackB, nullptr);
    g_target->clear(&g_selfRemovals);
    EXPECT_TRUE(g_target->hasHandler(L"Kyr:Skip")) << "changes wait for the end of the dispatch";
    // A nested dispatch runs inside the outer one.
    g_target->executeAction(L"Kyr:ShowDots");
}
} // namespace

TEST(KyrCmdDispatcher, HandlersMayChangeTheTableWithoutDeadlock)
{
    const auto d = makeDispatcher();
    g_target = d.get();
    g_selfRemovals = 0;
    d->registerHandler(L"Kyr:Skip", 0, &removesItself, nullptr);
    d->registerHandler(L"Kyr:Skip", 0, &callbackA, &g_selfRemovals);
    EXPECT_EQ(send(*d, L"Kyr:Skip"), 0);
    EXPECT_EQ(g_selfRemovals, 1);
    EXPECT_FALSE(d->hasHandler(L"Kyr:Skip"));
    EXPECT_TRUE(d->hasHandler(L"Kyr:Snapshot"));
    EXPECT_EQ(send(*d, L"Kyr:Skip"), 0);
    EXPECT_EQ(g_selfRemovals, 1);
    g_target = nullptr;
}

// 8 threads: dispatchers, registrations and removals at once (run it under ThreadSanitizer too).
TEST(KyrCmdDispatcher, ConcurrentDispatchAndRegistration)
{
    const auto d = makeDispatcher();
    static std::atomic<long> counted{0};
    auto count = [](int, void*) { counted.fetch_add(1, std::memory_order_relaxed); };
    d->registerHandler(L"Kyr:Stress", 0, count, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::atomic<long> dispatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                d->executeAction(L"Kyr:Stress");
                dispatches.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            int contexts[16];
            for (int round = 0; round < 300; ++round) {
                for (int& c : contexts) d->registerHandler(L"Kyr:Stress", static_cast<std::uint32_t>(t), count, &c);
                EXPECT_TRUE(d->hasHandler(L"Kyr:Stress"));
                if (round % 2) {
                    for (int& c : contexts) d->clear(&c);
                } else {
                    for (int& c : contexts)
                        d->unregisterHandler(L"Kyr:Stress", static_cast<std::uint32_t>(t), count, &c);
                }
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) EXPECT_TRUE(d->hasHandler(L"Kyr:Stress"));
    });
    for (std::size_t i = 4; i < threads.size(); ++i) threads[i].join();
    stop = true;
    for (std::size_t i = 0; i < 4; ++i) threads[i].join();
    EXPECT_GT(dispatches.load(), 0);
    // Only the first handler is left.
    const long before = counted.load();
    d->executeAction(L"Kyr:Stress");
    EXPECT_EQ(counted.load(), before + 1);
}

TEST(KyrCmdDispatcher, AFailingHandlerLeavesTheDispatcherUsable)
{
    const auto d = makeDispatcher();
    d->registerHandler(L"Kyr:Skip", 0, [](int, void*) { throw std::runtime_error("handler failed"); }, nullptr);
    EXPECT_THROW(send(*d, L"Kyr:Skip"), std::runtime_error);
    // The table lock was released: registering (exclusive) and dispatching still work.
    d->registerHandler(L"Kyr:Snapshot", 0, &callbackA, nullptr);
    EXPECT_EQ(send(*d, L"Kyr:Snapshot"), 0);
    EXPECT_EQ(g_calls.size(), 1u);
}

/*
 * Checks the scoped lock that AllocMain takes on a ModelContext, nested and across threads, and
 * the log lines that Models keeps. The lock cases share the context for index -1, so each block
 * has to leave it free for the next.
 */
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tamv6m2p4i30t0;

TEST(AllocMain, RecursiveProbeAndStress)
{
    ModelContext* context = Models::instance().context(-1);
    ASSERT_NE(context, nullptr);
    {
        // With 0 as second argument the object only asks: it takes nothing, even when the context
        // is free.
        AllocMain probe(context, 0);
        EXPECT_FALSE(probe.busy());
        EXPECT_FALSE(probe.isLocked());
    }
    {
        AllocMain outer(context);
        AllocMain inner(context);  // nested take on the same thread
        EXPECT_TRUE(context->isHeldByCurrentThread());
        // The probe reports busy to the holding thread too, although a nested take there succeeds.
        EXPECT_TRUE(AllocMain(context, 0).busy());
        bool busyElsewhere = false;
        std::thread([&] { busyElsewhere = AllocMain(context, 0).busy() && !context->tryLockAlloc(); }).join();
        EXPECT_TRUE(busyElsewhere);
    }
    EXPECT_FALSE(context->isBusy());

    // Several threads change one shared value under nested takes.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                AllocMain a(context);
                AllocMain b(context);
                // A plain long: the total reaches 40000 only if the lock keeps the other threads
                // out. Releasing `b` leaves `a` holding.
                ++counter;
                b.release();
                if (i % 7 == 0) (void)AllocMain(context, 0).busy();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8 * 5000);
    EXPECT_FALSE(context->isBusy());
}

TEST(Models, HostLogKeepsLinesForInspection)
{
    Models::clearLog();
    std::vector<LogLine> hooked;
    Models::setLogHook([&](const LogLine& l) { hooked.push_back(l); });
    Models::appendLogMsgExt(Vek_1_1::String(L"Adding Functor 1f to UI queue."), 8, "a.cpp", 12, "post");
    // The hook refers to the local `hooked`, so it is removed before that vector goes away.
    Models::setLogHook({});
    const auto lines = Models::logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, Vek_1_1::String(L"Adding Functor 1f to UI queue."));
    EXPECT_EQ(lines[0].level, 8);
    EXPECT_EQ(lines[0].file, "a.cpp");
    EXPECT_EQ(lines[0].line, 12);
    EXPECT_EQ(lines[0].function, "post");
    EXPECT_EQ(hooked.size(), 1u);
}

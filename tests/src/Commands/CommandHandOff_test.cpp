// A command executed off the user-interface thread runs there and its caller
// waits for it; a caller whose wait runs out withdraws the command instead of
// hanging (a worker waiting for the user-interface thread while that thread
// waits for the worker).
#include "tests/support/UiThreadHelpers.h"

#include "src/Commands/CommandFunctor.h"
#include "src/Commands/KyrCmd.h"
#include "src/Commands/ViewCommands.h"

#include "TamLib/AppInterface.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;

namespace {

class ProbeCommand : public KyrCmdOnUIThread {
public:
    ProbeCommand() : KyrCmdOnUIThread(L"Test:HandOffProbe") {}
    // Atomic because the command may run on a different thread from the one that reads the count.
    std::atomic<int> runs{0};
    std::thread::id ranOn;

protected:
    int run(Tam::StateContext&) override
    {
        ranOn = std::this_thread::get_id();
        ++runs;
        // Differs from the -1 the tests start with, so a 7 at the caller shows that the result of
        // run came back.
        return 7;
    }
};

class HandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the thread that runs the test the user-interface thread; every check on where a
        // command ran refers to it.
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Tam::DelayedAppInterfaceOperations::instance().open();
        // Entries left by an earlier test are worked off first and the log is cleared after that,
        // so neither their effects nor their lines are counted here.
        Tam::DelayedAppInterfaceOperations::instance().processPending();
        Tam::Models::clearLog();
        app = Vek_1_1::SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
        app->init();
        Tam::Models::instance().setAppInterface(app);
    }
    void TearDown() override
    {
        // Opened again whatever the test did, since the queue is shared by the whole program. The
        // application interface is taken out of Models for the same reason.
        Tam::DelayedAppInterfaceOperations::instance().open();
        Tam::Models::instance().setAppInterface(nullptr);
    }

    Vek_1_1::SmartPtr<Tam::AppInterface> app;
    ProbeCommand command;
    Tam::StateContext context;
};

} // namespace

TEST_F(HandOff, FromAWorkerRunsOnTheUserInterfaceThreadAndWaitsForTheResult)
{
    int result = -1;
    // This thread has to serve the queue meanwhile: with a plain join the worker would wait for a
    // thread that is itself waiting.
    ui_test::runOnWorkerServingUi([&] { result = command.execute(context); });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(command.runs, 1);
    EXPECT_EQ(command.ranOn, std::this_thread::get_id());
    EXPECT_EQ(ui_test::loggedLines(L"Adding Functor "), 1);
    EXPECT_EQ(ui_test::loggedLines(L" to UI queue."), 1);
}

TEST_F(HandOff, OnTheUserInterfaceThreadRunsDirectlyWithoutALogLine)
{
    // Nobody serves the queue in this test, so the 7 can only come from a direct call.
    EXPECT_EQ(command.execute(context), 7);
    EXPECT_EQ(command.runs, 1);
    EXPECT_EQ(ui_test::loggedLines(L"Adding Functor "), 0);
}

TEST_F(HandOff, WithoutAQueueItReturnsAtOnceWithoutRunningOrLogging)
{
    // Each entry takes away one thing the hand-off needs: the open queue, the application
    // interface, or its own switch. Any one of them missing is enough for Failed.
    const std::function<void()> noQueue[] = {
        [] { Tam::DelayedAppInterfaceOperations::instance().close(); },
        [] { Tam::Models::instance().setAppInterface(nullptr); },
        [] { CommandHandOff::setOpen(false); },
    };
    for (const auto& remove : noQueue) {
        remove();
        int result = -1;
        std::thread worker([&] { result = command.execute(context); });
        // The queue is not served during this join, so the command has to give up by itself for
        // the test to go on.
        worker.join();
        EXPECT_EQ(result, Tam::CommandResult::Failed);
        EXPECT_EQ(command.runs, 0);
        EXPECT_EQ(ui_test::loggedLines(L"Adding Functor "), 0);
        // All three are restored after each round, so that the next entry is tested alone and
        // later tests find the hand-off open.
        Tam::DelayedAppInterfaceOperations::instance().open();
        Tam::Models::instance().setAppInterface(app);
        CommandHandOff::setOpen(true);
    }
}

TEST_F(HandOff, AWaitThatRunsOutWithdrawsTheCommandSoItNeverRunsLate)
{
    // The user-interface thread (this one) is busy: it serves the queue only
    // after the worker gave up.
    int result = -1;
    std::thread worker([&] {
        result = CommandHandOff::run(command, context, [](Tam::StateContext&) { return 0; },
                                     std::chrono::milliseconds(1));
    });
    // Joining before the queue is served makes the order certain: the wait of one millisecond has
    // run out before anyone could take the command.
    worker.join();
    EXPECT_EQ(result, Tam::CommandResult::Failed);
    // Withdrawing does not remove the entry from the queue. It is still taken and counted here,
    // but no longer does anything.
    EXPECT_EQ(Tam::DelayedAppInterfaceOperations::instance().processPending(), 1u);
    EXPECT_EQ(command.runs, 0);
    EXPECT_EQ(ui_test::loggedLines(L"did not take it in time"), 1);
}

namespace {

// A command whose host answers as told.
template <class Base>
class HostAnswers : public Base {
public:
    CommandState answer;

protected:
    // Replaces only the host's part, so state and evaluate of the base class work on a known
    // answer.
    CommandState hostState(Tam::StateContext&) override { return answer; }
};

} // namespace

TEST_F(HandOff, TheHostsAnswerOnePassesThroughEveryRule)
{
    HostAnswers<ProbeCommand> probe;
    HostAnswers<KyrCmdBlocked> blocked;
    HostAnswers<KyrCmdMain> main;
    // Accessibility 1 passes through unchanged. Any other value here becomes 3 for the probe and 2
    // for the blocked command: a host answer of {2, 1} gives {3, 1} and {2, 1}. The second number
    // is never altered.
    struct Case {
        CommandState host, probe, blocked;
    } cases[] = {
        {{1, 2}, {1, 2}, {1, 2}},
        {{1, 0}, {1, 0}, {1, 0}},
        {{3, 0}, {3, 0}, {2, 0}},
        {{2, 1}, {3, 1}, {2, 1}},
    };
    for (const Case& c : cases) {
        probe.answer = blocked.answer = main.answer = c.host;
        EXPECT_EQ(probe.state(context), c.probe) << c.host.accessibility;
        EXPECT_EQ(blocked.state(context), c.blocked) << c.host.accessibility;
        EXPECT_EQ(probe.evaluate(context), c.probe.accessibility == 3);
        // The main command is compared only for accessibility 1; what it makes of other answers is
        // not fixed by this test.
        if (c.host.accessibility == 1) {
            EXPECT_EQ(main.state(context), c.host);
        }
    }
}

// The commands of the default execution: a log line with the token and an
// empty result, never "not available".
TEST_F(HandOff, ThePlaceholderButtonsOnlyLogTheirTokenAndGiveAnEmptyResult)
{
    // The log is not cleared between the tokens and lines are matched by a part of their text, so
    // Blocked has to come before Blocked1, whose line contains it too.
    for (const std::wstring token :
         {L"KyrCmd:Blocked", L"KyrCmd:Blocked1", L"KyrCmd:ExportMesh", L"KyrCmd:OptionsContext"}) {
        Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(Vek_1_1::String(token));
        ASSERT_NE(command, nullptr) << Vek_1_1::String(token);
        EXPECT_EQ(command->execute(context), Tam::CommandResult::Done) << Vek_1_1::String(token);
        EXPECT_EQ(ui_test::loggedLines(L"Execute " + token), 1) << Vek_1_1::String(token);
        EXPECT_EQ(ui_test::loggedLines(token + L" is not available yet"), 0) << Vek_1_1::String(token);
    }
}

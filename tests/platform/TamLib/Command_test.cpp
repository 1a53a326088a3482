/*
 * Checks how commands are registered, found by name and executed, and how a notification raised on
 * a worker is replayed on the main thread. An ActionCommand writes its action text into the
 * command attribute of a target object; Recorder sees that write through changedNotify and stores
 * the text with the thread it arrived on. For the replay, a functor goes through the queue of
 * DelayedAppInterfaceOperations, which the main thread empties by calling processPending.
 */
#include "TamLib/ActionFunctor.h"
#include "tests/support/HangBound.h"
#include "TamLib/Command.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/FunctorThreadSync.h"
#include "TamLib/Object.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// An object that records the texts written into its command attribute and
// the thread its changedNotify ran on.
class Recorder : public Object {
public:
    Recorder() { init(); }
    int changedNotify(Observer* changed, Observer* info) override
    {
        // Writes to the command attribute are recorded and answered with 1; other notifications go
        // on to the base class.
        if (auto* attribute = dynamic_cast<Attribute*>(changed); attribute && attribute->token() == BaseToken::Command) {
            actions.push_back(attribute->getValueAsString());
            threads.push_back(std::this_thread::get_id());
            // Counts notifications whose info observer carries an InfoStringMapInfo; a null info
            // is recorded but not counted.
            if (info && info->lookupNotifyInfo<InfoStringMapInfo>()) ++withInfo;
            return 1;
        }
        return Object::changedNotify(changed, info);
    }
    std::vector<String> actions;
    std::vector<std::thread::id> threads;
    int withInfo = 0;
};

class FixedTargetCommand : public ActionCommand {
public:
    // The name serves as action text too, which is why the second recorded action below is
    // "Test:Fixed". The object is held by raw pointer and must outlive the command.
    FixedTargetCommand(const String& name, Object* object) : ActionCommand(name, name, false, nullptr), m_object(object) {}

protected:
    Object* target(StateContext&) override { return m_object; }

private:
    Object* m_object;
};

} // namespace

TEST(Commands, RegisterByNameForTheirLifetimeAndAreFoundByToken)
{
    StateContext context;
    {
        Command plain(L"Test:Plain", nullptr);
        Command duplicate(L"Test:Plain", nullptr);
        Command unnamed(String(), nullptr);
        EXPECT_TRUE(plain.isRegistered());
        EXPECT_FALSE(duplicate.isRegistered());  // the first holder keeps the name
        EXPECT_FALSE(unnamed.isRegistered());
        EXPECT_EQ(UIDispatcher::getCommand(L"Test:Plain"), &plain);
        EXPECT_EQ(UIDispatcher::getCommand(L"test:plain"), nullptr);  // exact match only
        // A command without behaviour says so instead of pretending success.
        EXPECT_EQ(UIDispatcher::execute(L"Test:Plain", context), CommandResult::NotAvailable);
    }
    // Leaving the block destroyed the commands, and that took the name out of the lookup.
    EXPECT_EQ(UIDispatcher::getCommand(L"Test:Plain"), nullptr);
    EXPECT_EQ(UIDispatcher::execute(L"Test:Plain", context), CommandResult::NotAvailable);
}

TEST(Commands, ActionCommandWritesItsActionIntoTheTargetOnTheExecutingThread)
{
    SmartPtr<Recorder> object(new Recorder);
    ActionCommand toContext(L"Test:Action", L"Kyr:Something", false, nullptr);
    FixedTargetCommand toFixed(L"Test:Fixed", object.get());

    StateContext none;
    // With no target in the context, evaluate and execute agree: nothing is written, and the
    // result says why.
    EXPECT_FALSE(toContext.evaluate(none));
    EXPECT_EQ(toContext.execute(none), CommandResult::NoTarget);
    EXPECT_TRUE(object->actions.empty());

    StateContext withTarget;
    withTarget.target = object.get();
    EXPECT_TRUE(toContext.evaluate(withTarget));
    EXPECT_EQ(UIDispatcher::execute(L"Test:Action", withTarget), CommandResult::Done);
    // The thread is joined before the recorded vectors are read, so they need no lock.
    std::thread([&] {
        StateContext context;
        EXPECT_EQ(UIDispatcher::getCommand(L"Test:Fixed")->execute(context), CommandResult::Done);
    }).join();

    ASSERT_EQ(object->actions.size(), 2u);
    EXPECT_EQ(object->actions[0], L"Kyr:Something");
    EXPECT_EQ(object->actions[1], L"Test:Fixed");
    EXPECT_EQ(object->threads[0], std::this_thread::get_id());
    EXPECT_NE(object->threads[1], std::this_thread::get_id());
}

TEST(Commands, ActionFunctorReplaysANotificationOnTheUserInterfaceThread)
{
    SmartPtr<Recorder> object(new Recorder);
    SmartPtr<FunctorThread> worker(new FunctorThread(false));
    worker->initThread(true);
    std::atomic<bool> queued{false};
    worker->addFunctorToQueue(makeFunctor([&] {
        Attribute* command = object->commandAttr();
        // This write already notifies the recorder on the worker thread; `before` counts it, and
        // the replay adds one more.
        command->setValueFromString(L"Kyr:Later", nullptr, nullptr);
        SmartPtr<Observer> infoSource(new Observer);
        infoSource->addNotifyInfo(SmartPtr<Vek_1_1::BaseNode>(new InfoStringMapInfo));
        // The worker's own reference to `infoSource` ends with this lambda, yet the replay must
        // still find the info, as `withInfo` shows.
        queued = DelayedAppInterfaceOperations::instance().delayOperation(
            SmartPtr<GenericFunctor>(new ActionFunctor(command, object, infoSource.get(), -1)), true, -1);
    }));
    // Once the worker is idle, `queued` is set and the recorder can be read from this thread.
    ASSERT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    ASSERT_TRUE(queued);
    const std::size_t before = object->actions.size();
    EXPECT_EQ(DelayedAppInterfaceOperations::instance().processPending(), 1u);
    ASSERT_EQ(object->actions.size(), before + 1);
    EXPECT_EQ(object->actions.back(), L"Kyr:Later");
    EXPECT_EQ(object->threads.back(), std::this_thread::get_id());
    EXPECT_EQ(object->withInfo, 1);
}

/*
 * Drives the plug-in through the entry points a host would call: attach, TamInit, post-init, exit
 * notification and detach. Most tests build a PluginRun, which starts the plug-in with given start
 * arguments and takes it down again when its scope closes, so what is checked after the block sees
 * the state after detach. The plug-in object, the log, the user-interface queue and the message
 * box presenter are shared by the whole process. Tests therefore isolate their settings first, and
 * clear the log or drain the queue before they rely on its content.
 */
#include "tests/support/PluginFixture.h"
#include "tests/support/WaitUntil.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"
#include "src/Devices/UIState.h"
#include "src/Devices/VgUserMessage.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "src/Plugin/KyrLibrary.h"
#include "src/Plugin/KyrPluginSink.h"
#include "src/Processing/ConfigureKyrFunctorThread.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamBase/RegKeys.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThreadSync.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"
#include "TamLib/ObjectFactory.h"

#include <gtest/gtest.h>

#include <opencv2/core/ocl.hpp>

#include <atomic>
#include <limits>
#include <set>
#include <chrono>
#include <cwchar>
#include <thread>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using PluginTest::isolateSettings;
using PluginTest::PluginRun;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Matches the level exactly and the text as a substring, over the lines the log holds at that
// moment; clear the log first when an older line could match.
bool logHas(const std::wstring& text, int level)
{
    for (const auto& line : Tam::Models::logLines())
        if (line.level == level && line.text.view().find(text) != std::wstring::npos) return true;
    return false;
}

} // namespace

TEST(KyrPlugin, InitialisationFunctionsRefuseANullRecord)
{
    isolateSettings("null-record");
    // Only the address matters: it stands in for the module handle, and being static it stays
    // valid after the test.
    static int instance = 0;
    ASSERT_EQ(KyrLibrary::attach(&instance), 1);
    // Called with null, plugin() looks up without creating, so a result here shows that attach
    // built the object.
    ASSERT_NE(KyrPlugin::plugin(nullptr), nullptr);
    EXPECT_EQ(KyrLibrary::tamInit(nullptr, 0, nullptr), -1);
    EXPECT_EQ(KyrLibrary::tarqPostInit(nullptr), -1);
    EXPECT_EQ(KyrPlugin::opts(), nullptr) << "a refused TamInit must not start the plug-in";
    EXPECT_EQ(KyrLibrary::detach(), 1);
    EXPECT_EQ(KyrPlugin::plugin(nullptr), nullptr);
    // The null record is refused after detach too, when there is no plug-in left.
    EXPECT_EQ(KyrLibrary::tamInit(nullptr, 0, nullptr), -1);
}

// Threads that ask for the plug-in with a record at the same moment get one object.
TEST(KyrPlugin, ConcurrentFirstCallsBuildOneObject)
{
    isolateSettings("concurrent-create");
    KyrExtensionModule module;
    constexpr int kThreads = 8;
    std::vector<KyrPlugin*> seen(kThreads, nullptr);
    // One round could miss a race by luck. Destroying the object at the end of each round makes
    // the next one start from nothing again.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                // A starting gate: each thread spins until all eight have arrived, so that the
                // calls below fall as close together as possible.
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                // Each thread writes its own element of a vector sized beforehand, and the
                // elements are read after the joins, so no lock is needed.
                seen[i] = KyrPlugin::plugin(&module);
            });
        for (std::thread& t : threads) t.join();
        ASSERT_NE(seen[0], nullptr);
        for (KyrPlugin* p : seen) ASSERT_EQ(p, seen[0]) << "round " << round;
        EXPECT_EQ(KyrPlugin::plugin(nullptr), seen[0]);
        KyrPlugin::destroy();
        ASSERT_EQ(KyrPlugin::plugin(nullptr), nullptr);
    }
}

TEST(KyrPlugin, StartUpNamesTheRecordAndBuildsOptionsLoopDispatcherAndWorkers)
{
    isolateSettings("start-up");
    PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    EXPECT_EQ(run.record().name(), L"KyrPlugin");
    // The record and the plug-in must share one sink, because the host reaches the plug-in's exit
    // notifications through the record.
    EXPECT_EQ(run.record().sink().get(), run.plugin().sink().get());
    EXPECT_TRUE(run.record().sink()->getClassType()->isDerivedFrom(Tam::PluginSink::Class()));
    ASSERT_NE(KyrPlugin::opts(), nullptr);
    EXPECT_EQ(run.plugin().options(), KyrPlugin::opts());
    ASSERT_NE(run.plugin().loop(), nullptr);
    EXPECT_EQ(run.plugin().loop()->deviceType(), -1);
    ASSERT_NE(run.plugin().cmdDispatcher(), nullptr);
    // The host's style 1 gives the newer style command; style 0 the classic one.
    EXPECT_EQ(KyrPlugin::opts()->UIStyle(), L"KyrCmd:TolvaneUI");
    // The default projects folder was made below the documents folder and handed to the host.
    const String projects = run.app()->findAttr<Tam::Attr<String>>(L"projectsFolder")->value();
    EXPECT_TRUE(projects.endsWith(L"Tarq/Projects")) << projects;
    EXPECT_TRUE(std::filesystem::is_directory(projects.stringAnsi()));
    // PASSIVE asks the OpenMP runtime to let waiting threads sleep instead of spinning.
    EXPECT_STREQ(std::getenv("OMP_WAIT_POLICY"), "PASSIVE");
}

// Each run has its own block, so the first plug-in is gone before the second starts.
TEST(KyrPlugin, ClassicHostStyleAndAStartArgumentThatOverridesIt)
{
    isolateSettings("style");
    {
        PluginRun run({}, true, 0);
        EXPECT_EQ(KyrPlugin::opts()->UIStyle(), L"KyrCmd:QuarnUI");
    }
    {
        // Style 1 alone would give KyrCmd:TolvaneUI, so finding QuarnUI shows that the start
        // argument won.
        PluginRun run({L"-UIStyle=KyrCmd:QuarnUI"}, true, 1);
        EXPECT_EQ(KyrPlugin::opts()->UIStyle(), L"KyrCmd:QuarnUI");
    }
}

TEST(KyrPlugin, FunctorThreadIndicesOutsideTheRangeYieldThreadZero)
{
    isolateSettings("threads");
    PluginRun run;
    const KyrPlugin& plugin = run.plugin();
    const auto first = plugin.functorThread(0);
    ASSERT_NE(first, nullptr);
    // 7 is the first index past the last worker; the smallest int catches an index check that
    // negates or subtracts.
    for (int index : {-1, 7, 100, std::numeric_limits<int>::min()}) EXPECT_EQ(plugin.functorThread(index), first) << index;
    // The set drops repeats, so seven entries mean seven separate threads, none of them the
    // fallback to thread zero.
    std::set<Tam::FunctorThread*> distinct;
    for (int i = 0; i < KyrPlugin::kWorkerCount; ++i) distinct.insert(plugin.functorThread(i).get());
    EXPECT_EQ(distinct.size(), 7u);
    EXPECT_NE(plugin.functorThread(6), first);
}

TEST(KyrPlugin, EveryWorkerIsConfiguredBeforeItsFirstWork)
{
    isolateSettings("configured");
    PluginRun run;
    EXPECT_TRUE(ConfigureKyrFunctorThread::isConfigured()) << "the calling thread is configured too";
    for (int i = 0; i < KyrPlugin::kWorkerCount; ++i) {
        const auto thread = run.plugin().functorThread(i);
        // Stays -1 if the probe never ran, which keeps that case apart from 0, a worker that ran
        // unconfigured.
        std::atomic<int> configured{-1};
        // isConfigured() answers for the thread that calls it, so the question has to be put on
        // the worker itself.
        auto probe = Tam::makeFunctor([&] { configured = ConfigureKyrFunctorThread::isConfigured() ? 1 : 0; });
        // The probe refers to locals of this iteration, so the call waits for it, for at most ten
        // seconds.
        ASSERT_TRUE(Tam::FunctorThreadSync::runOnThread(*thread, probe, std::chrono::seconds(10)));
        EXPECT_EQ(configured.load(), 1) << "worker " << i;
        EXPECT_FALSE(cv::ocl::useOpenCL()) << "worker " << i;
    }
}

TEST(KyrPlugin, PostInitNeedsTheApplicationInterface)
{
    isolateSettings("post-init");
    {
        // The second argument leaves out the application interface. TamInit still succeeds without
        // it; post-init is the step that refuses.
        PluginRun run({}, false);
        EXPECT_EQ(run.initResult(), 1);
        EXPECT_EQ(KyrLibrary::tarqPostInit(&run.record()), -1);
    }
    {
        PluginRun run({L"-ShowManufacturingOptions"});
        // Cleared after start-up, so the spawning line looked for below must come from post-init.
        Tam::Models::clearLog();
        ASSERT_EQ(KyrLibrary::tarqPostInit(&run.record()), 1);
        const auto toolbars = run.app()->toolbars();
        // Asserted, not expected, because the lines below index the first toolbar.
        ASSERT_EQ(toolbars.size(), 1u);
        EXPECT_EQ(toolbars[0].name, L"KyrHiddenToolbar");
        EXPECT_EQ(toolbars[0].resourceId, 52137u);
        EXPECT_EQ(toolbars[0].module, &KyrPlugin::resourceModule());
        // The fallback is false, so true can come only from an option that really exists.
        EXPECT_TRUE(getOptionByName<bool>(*KyrPlugin::opts(), L"processFQC", false))
            << "a manufacturing station gets processFQC created true";
        EXPECT_TRUE(logHas(L"Spawning Functor ", 8));
    }
}

TEST(KyrPlugin, SetUIRunsTheStyleCommandOnItsOwnThread)
{
    isolateSettings("set-ui");
    PluginRun run;
    Tam::Models::clearLog();
    ASSERT_EQ(KyrLibrary::tarqPostInit(&run.record()), 1);
    // The style command hands itself to the user-interface thread (this one).
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    // The command arrives from another thread at an unknown moment, so each attempt pumps the
    // queue on this thread. Both conditions are needed: an empty queue alone would also hold
    // before the command was queued, and the log line alone could appear while the operation is
    // still waiting.
    EXPECT_TRUE(KyrTestSupport::waitUntil([&] {
        queue.processPending();
        return logHas(L"to UI queue.", 8) && queue.pending() == 0;
    }));
    EXPECT_FALSE(logHas(L"is not available yet", 3));
    EXPECT_EQ(KyrPlugin::opts()->UIStyle(), String(L"KyrCmd:TolvaneUI"));
}

// Work still queued at detach runs with the plug-in whole (its options
// reachable), and the threads have ended before the plug-in goes.
TEST(KyrPlugin, DetachLetsQueuedWorkFinishWithThePluginWhole)
{
    isolateSettings("detach");
    // Declared outside the block because the functors may still be running while PluginRun is
    // being taken down, and they count into these.
    std::atomic<int> ran{0};
    std::atomic<int> withOptions{0};
    {
        PluginRun run;
        ASSERT_EQ(KyrLibrary::tarqPostInit(&run.record()), 1);  // the style thread reads the options too
        for (int i = 0; i < KyrPlugin::kWorkerCount; ++i)
            ASSERT_TRUE(run.plugin().functorThread(i)->addFunctorToQueue(Tam::makeFunctor([&] {
                // The delay makes it likely that work is still unfinished when the block closes
                // and detach begins.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++ran;
                if (KyrPlugin::opts()) ++withOptions;
            })));
    }
    EXPECT_EQ(KyrPlugin::plugin(nullptr), nullptr);
    // A smaller count here would mean that detach dropped queued work; a smaller one below, that
    // the options went away before the work had ended.
    EXPECT_EQ(ran.load(), KyrPlugin::kWorkerCount);
    EXPECT_EQ(withOptions.load(), KyrPlugin::kWorkerCount);
}

TEST(KyrPlugin, ExitNotificationWritesTheRegistryAndTheSettingsFileOnlyWhenAsked)
{
    // `settingsFile` tells whether the settings file is expected after a run that is not blocked.
    // With `blocked` set, the save must fail and the files are not looked at.
    struct Case {
        const char* name;
        std::vector<std::wstring> args;
        bool settingsFile;
        const char* blocked;  // a folder put where this file is written: the save fails
    };
    const Case cases[] = {
        {"registry-only", {L"-Gain=0.5"}, false, nullptr},
        {"both", {L"-Gain=0.5", L"-SaveOptions"}, true, nullptr},
        {"registry-blocked", {}, false, "registry.ini"},
        {"settings-blocked", {L"-SaveOptions"}, true, "data/settings.tcf"},
    };
    for (const Case& c : cases) {
        const auto dir = isolateSettings(c.name);
        PluginRun run(c.args);
        // Start-up alone must not write the registry file. This is checked before the blocking
        // folder is made, since exists() is true for a folder as well.
        EXPECT_FALSE(std::filesystem::exists(dir / "registry.ini")) << c.name;
        // A folder at the file's own path cannot be opened for writing as a file. Missing parents
        // such as `data` are created along with it.
        if (c.blocked) std::filesystem::create_directories(dir / c.blocked);
        run.record().sink()->informPreExit();
        // One failed save is enough for false: "registry-blocked" asks for no settings file, and
        // "settings-blocked" leaves the registry path free.
        EXPECT_EQ(run.record().sink()->informExit(), c.blocked == nullptr) << c.name << ": the result tells a failed save";
        // The folder would satisfy the exists() checks below, so a blocked case ends here.
        if (c.blocked) continue;
        EXPECT_TRUE(std::filesystem::exists(dir / "registry.ini")) << c.name;
        EXPECT_EQ(std::filesystem::exists(dir / "data" / "settings.tcf"), c.settingsFile) << c.name;
        const Tam::RegKeys key{String(Options::kRegistryKey)};
        // UIStyle was not among the start arguments and is saved; Gain, given as -Gain=0.5 in both
        // cases that get here, must not be.
        EXPECT_TRUE(key.getValue(L"UIStyle").has_value()) << c.name;
        EXPECT_FALSE(key.getValue(L"Gain").has_value()) << c.name << ": named options stay out of the registry";
    }
}

TEST(KyrPlugin, SinkRecordCreatesNoObjectAndTheSinkNamesTheOptions)
{
    isolateSettings("sink");
    // Looked up before PluginRun starts the plug-in, so the class record must not depend on
    // start-up.
    const Vek_1_1::TamClass* record = Vek_1_1::TamClass::find(L"KyrPluginSink");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), Tam::PluginSink::Class());
    EXPECT_EQ(record->module(), &KyrPlugin::resourceModule());
    // The class can be found by name, but creating by name yields null; the sink in use comes from
    // the plug-in.
    EXPECT_EQ(record->create(), nullptr);
    PluginRun run;
    // The name must lead to the same options object that the plug-in holds, not to a copy.
    EXPECT_EQ(run.record().sink()->inqObserver(L"Options"), KyrPlugin::opts().get());
    EXPECT_EQ(run.record().sink()->inqObserver(L"Other"), nullptr);
}

// The start arguments, applied to fresh options (the same table runs through
// the host program in tests/host).
TEST(KyrPlugin, StartArgumentsSetOptionsByTheirValueKind)
{
    isolateSettings("arguments");
    // Covers a bare switch, the on/off words, whole and fractional numbers, text, an empty value,
    // a word without a dash, and arguments with no name after the dash.
    PluginRun run({L"-Fast", L"-Alpha=OFF", L"-Beta=Yes", L"-Count=12", L"-Gain=0.5", L"-Mode=abc", L"-Empty=",
                   L"plain", L"-Big=3000000000", L"-NotANumber=nan", L"-DevconProg=/bin/sh", L"-", L"-=x"});
    Options& o = *KyrPlugin::opts();
    // Both int codes (0 and 5) read as Int.
    const auto type = [&](const wchar_t* name) {
        const Tam::Attribute* a = o.findAttribute(String(name));
        // ~0u marks an option that does not exist, so a missing option fails the type check
        // instead of passing as some type.
        return !a ? ~0u : a->typeCode() == Tam::AttrType::Int32 ? Tam::AttrType::Int : a->typeCode();
    };
    EXPECT_EQ(type(L"Fast"), Tam::AttrType::Bool);
    // The fallbacks here are the opposite of the expected values: false for Fast, true for Alpha.
    // A missing option therefore fails.
    EXPECT_TRUE(getOptionByName<bool>(o, L"Fast", false));
    EXPECT_FALSE(getOptionByName<bool>(o, L"Alpha", true));
    EXPECT_TRUE(getOptionByName<bool>(o, L"Beta", false));
    EXPECT_EQ(type(L"Count"), Tam::AttrType::Int);
    EXPECT_EQ(getOptionByName<int>(o, L"Count", 0), 12);
    EXPECT_EQ(type(L"Gain"), Tam::AttrType::Double);
    EXPECT_EQ(getOptionByName<double>(o, L"Gain", 0), 0.5);
    EXPECT_EQ(getOptionByName<String>(o, L"Mode", L""), L"abc");
    EXPECT_EQ(type(L"Empty"), Tam::AttrType::String);
    EXPECT_TRUE(getOptionByName<String>(o, L"Empty", L"x").isEmpty());
    EXPECT_EQ(o.findAttribute(L"plain"), nullptr);
    EXPECT_EQ(o.findAttribute(L"prog"), nullptr);
    // A number an int cannot hold keeps its value as a double.
    EXPECT_EQ(type(L"Big"), Tam::AttrType::Double);
    // 3000000000 is above 2147483647, the largest 32-bit int, and a double holds it exactly.
    EXPECT_EQ(getOptionByName<double>(o, L"Big", 0), 3e9);
    // No option takes a value that is not a finite number.
    EXPECT_EQ(o.findAttribute(L"NotANumber"), nullptr);
    // Program options never come from start arguments.
    EXPECT_NE(getOptionByName<String>(o, L"DevconProg", L""), L"/bin/sh");
    EXPECT_EQ(o.findAttribute(L""), nullptr);
    // The host's argument strings are cut at '='.
    EXPECT_STREQ(run.arguments()[2].c_str(), L"-Alpha");
    // The list given to PluginRun starts at index 1, so `-Empty=`, its seventh entry, is found at
    // 7. `plain` has no '=' and stays whole.
    EXPECT_STREQ(run.arguments()[7].c_str(), L"-Empty");
    EXPECT_STREQ(run.arguments()[8].c_str(), L"plain");
}

TEST(KyrPlugin, NewLocalModelContextsGetOneObjectFactoryAndRemoteOnesNone)
{
    isolateSettings("contexts");
    PluginRun run;
    Tam::Models& models = Tam::Models::instance();
    // Kept so that the current context can be put back once the three new ones have been added.
    const int previous = models.context(-1)->id();
    const int local = models.addContext();
    const int localWeb = models.addWebContext(true);
    const int remote = models.addWebContext(false);
    models.setCurrentContext(previous);
    // The factory arrives through the plug-in's reaction to the new context; the test adds none
    // itself.
    EXPECT_EQ(models.context(local)->objectFactories().size(), 1u);
    EXPECT_EQ(models.context(localWeb)->objectFactories().size(), 1u);
    EXPECT_TRUE(models.context(remote)->objectFactories().empty());
    // Another text on the notification attribute, or no id, adds nothing.
    auto* notification = dynamic_cast<Tam::Attr<String>*>(models.getAttribute(Tam::Models::Notification));
    ASSERT_NE(notification, nullptr);
    // Null info carries no context id. The call still returns 1, as it does for a text that is not
    // handled.
    EXPECT_EQ(run.plugin().changedNotify(notification, nullptr), 1);
    notification->assign(String(L"Tam:Refresh"));
    SmartPtr<Tam::Observer> info(new Tam::Observer());
    // The id is a real local context, so it is the text Tam:Refresh alone that keeps a second
    // factory from being added.
    info->addNotifyInfo(SmartPtr<Vek_1_1::BaseNode>(new Tam::IDInfo(static_cast<std::uint32_t>(local))));
    EXPECT_EQ(run.plugin().changedNotify(notification, info.get()), 1);
    EXPECT_EQ(models.context(local)->objectFactories().size(), 1u);
}

TEST(KyrPlugin, UserInterfaceStateIsEmptyOutsideARunningApplication)
{
    // The test program initialises no host instance before the library's statics run.
    EXPECT_EQ(KyrStartup::uiState(), nullptr);
}

TEST(KyrPlugin, TheLoopRemovesItsHandlersWhenARunEnds)
{
    isolateSettings("loop-finish");
    PluginRun run;
    KyrCmdDispatcher& dispatcher = *run.plugin().cmdDispatcher();
    MainVideoLoop& loop = *run.plugin().loop();
    // Static because the handler lambda captures nothing and can still reach it. It is set to zero
    // separately, since a static keeps its value if the test is repeated in one process.
    static int presses;
    presses = 0;
    // Registered with the loop as the last argument, which ties the handler to the loop for
    // finish() below.
    dispatcher.registerHandler(L"Kyr:OrvandineButtonPress", 0, [](int, void*) { ++presses; }, &loop);
    EXPECT_TRUE(dispatcher.hasHandler(L"Kyr:OrvandineButtonPress"));
    Tam::StateContext context;
    EXPECT_EQ(Tam::UIDispatcher::execute(L"Kyr:OrvandineButtonPress", context), Tam::CommandResult::Done);
    // Counted right after execute() returns: the handler runs within the call and is not queued.
    EXPECT_EQ(presses, 1);
    loop.finish();
    EXPECT_FALSE(dispatcher.hasHandler(L"Kyr:OrvandineButtonPress"));
    // finish() must take away the loop's own handlers and leave others; this test did not register
    // ToggleView.
    EXPECT_TRUE(dispatcher.hasHandler(L"Kyr:ToggleView"));
}

TEST(KyrPlugin, HostCommandsWaitForTheHostAndUnknownTokensGiveNoResult)
{
    isolateSettings("excute");
    // Has to come before PluginRun, while there is still no application interface. An empty
    // optional means that no command gave a result, which differs from a result such as NoTarget.
    EXPECT_FALSE(KyrCmdTools::excuteCmd(L"KyrCmd:Options", true, 0).has_value()) << "no application interface";
    PluginRun run;
    EXPECT_FALSE(KyrCmdTools::excuteCmd(L"No:Such", true, 0).has_value());
    EXPECT_EQ(KyrCmdTools::excuteCmd(L"KyrCmd:ExportMesh", true, 0), Tam::CommandResult::Done) << "it only logs";
    EXPECT_FALSE(KyrCmdTools::excuteCmd(L"KyrCmd:ShutDown", true, 0).has_value()) << "a table token without a command";
    // As a plain action command it needs a target.
    EXPECT_EQ(KyrCmdTools::excuteCmd(L"Kyr:CalibrateDevice", false, 0), Tam::CommandResult::NoTarget);
}

TEST(KyrPlugin, UserMessagesOfWorkersWaitInTheUserInterfaceQueueForTheMessageBox)
{
    isolateSettings("user-message");
    // Makes this thread the main one, so the check inside the presenter can tell it from the
    // worker.
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    std::vector<String> shown;
    Tam::setMessageBoxPresenter([&](const String& text, unsigned, bool) {
        EXPECT_TRUE(Tam::MainThreadIdContainer::isMainThread());
        shown.push_back(text);
        return Tam::MessageBoxAnswer::Ok;
    });
    auto& queue = Tam::DelayedAppInterfaceOperations::instance();
    // Runs what earlier tests may have left in the queue, so that it cannot be mistaken for this
    // test's message.
    queue.processPending();
    {
        PluginRun run;
        // Taken after start-up, which may queue operations of its own; the test then looks at the
        // difference.
        const std::size_t before = queue.pending();
        // Nothing pumps the queue while the worker runs: it must not wait for the box.
        std::thread worker([] { VgUserMessage::inform(L"Double mode detected."); });
        // If inform() waited for the answer, this join would never return, because the queue is
        // not pumped until later.
        worker.join();
        EXPECT_EQ(queue.pending(), before + 1);
        EXPECT_TRUE(shown.empty());
        queue.processPending();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], String(L"Double mode detected."));
    }
    // After the plug-in is gone its messages no longer reach the user-interface queue.
    const std::size_t after = queue.pending();
    VgUserMessage::inform(L"late");
    EXPECT_EQ(queue.pending(), after);
    // The presenter refers to the local `shown`, so it is removed before that vector goes out of
    // scope.
    Tam::setMessageBoxPresenter({});
}

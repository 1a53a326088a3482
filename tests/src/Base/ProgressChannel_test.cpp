/*
 * Drives the progress message functions against a display that only records, then checks which
 * windows exist, what was drawn in them and on which thread. A message goes from a post into the
 * queue of delayed operations; pump() runs that queue on the test's own thread, and only then do
 * the tests look at the recorded pictures. The configured controls, the status and the registered
 * display are shared by the whole process, so the fixture undoes them after each test. Two tests
 * need a process in which nothing was configured before and therefore run their checks in a child
 * process.
 */
#include "src/Base/ProgressChannel.h"

#include "src/Base/Options.h"
#include "src/Plugin/KyrPlugin.h"

#include "TamLib/AppInterface.h"
#include "TamLib/CommandInterf.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Records what the controls do with the main window.
class RecordingDisplay : public ProgressDisplay {
public:
    // Pictures are kept in the order they were drawn, so back() is what the window shows now. A
    // destroyed window takes its record with it.
    struct Window {
        OverlayWindowInfo info;
        bool visible = true;
        std::vector<ProgressPicture> pictures;
        std::vector<std::string> buttonPictures;
    };

    int createOverlay(const OverlayWindowInfo& info) override
    {
        std::lock_guard lock(mutex);
        // Ids start at 1 and are not reused, so a late call for a destroyed window cannot hit a
        // newer one.
        const int id = next++;
        windows[id] = {info, true, {}, {}};
        return id;
    }
    void destroyOverlay(int window) override
    {
        std::lock_guard lock(mutex);
        windows.erase(window);
    }
    void showOverlay(int window, bool visible) override
    {
        std::lock_guard lock(mutex);
        // at() throws for an id that is not in the map, so showing or drawing into a destroyed
        // window does not pass silently. Destroying twice is harmless, as erase() ignores a
        // missing id.
        windows.at(window).visible = visible;
    }
    void drawProgress(int window, const ProgressPicture& picture) override
    {
        std::lock_guard lock(mutex);
        windows.at(window).pictures.push_back(picture);
        // Kept for all windows together, so a test can compare every drawing thread with its own.
        drawThreads.push_back(std::this_thread::get_id());
    }
    void setButtonPicture(int window, const String& bitmapName) override
    {
        std::lock_guard lock(mutex);
        windows.at(window).buttonPictures.push_back(bitmapName.stringAnsi());
    }
    void beep(unsigned type) override
    {
        std::lock_guard lock(mutex);
        beeps.push_back(type);
    }

    std::size_t count() const
    {
        std::lock_guard lock(mutex);
        return windows.size();
    }
    // The window of the progress display, or of the button of `command`.
    const Window* find(const std::string& command = "") const
    {
        // Takes no lock: the timer test calls this while it holds the mutex, which is not
        // recursive. The returned pointer stays good until that window is destroyed, because map
        // nodes do not move.
        for (const auto& [id, w] : windows)
            if (w.info.command.stringAnsi() == command) return &w;
        return nullptr;
    }

    // Mutable so that the const count() can lock it.
    mutable std::mutex mutex;
    std::map<int, Window> windows;
    std::vector<std::thread::id> drawThreads;
    std::vector<unsigned> beeps;
    int next = 1;
};

// Runs the queued operations on the calling thread. Operations may queue others, so it repeats
// until a pass processes nothing; the limit of 20 passes keeps a queue that is refilled all the
// time from hanging the test.
void pump()
{
    for (int i = 0; i < 20 && DelayedAppInterfaceOperations::instance().processPending() > 0; ++i) {
    }
}

class ProgressChannelTest : public ::testing::Test {
protected:
    // Makes the test's thread the main thread, so operations run by pump() count as running on the
    // user-interface thread.
    void SetUp() override
    {
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        app = SmartPtr<AppInterface>(new AppInterface);
        app->init();
        Models::instance().setAppInterface(app);
        ProgressDisplay::setCurrent(&display);
        // Cleared last, so logged() finds no lines from earlier tests or from the set-up itself.
        Models::clearLog();
    }
    void TearDown() override
    {
        // Controls and a running ring must go while the recorder is still registered, since it is
        // a member and dies with the fixture. Without a functor there is nothing to remove.
        if (activeProgressFunctor()) {
            removeProgressControls();
            postProgressMessage(L"pie:stop", L"");
        }
        // Runs even without a functor, so that no queued operation is left for the next test.
        pump();
        ProgressDisplay::setCurrent(nullptr);
        Models::instance().setAppInterface({});
    }
    // The level must match exactly, the text only in part.
    static bool logged(int level, const std::string& part)
    {
        for (const LogLine& l : Models::logLines())
            if (l.level == level && l.text.stringAnsi().find(part) != std::string::npos) return true;
        return false;
    }

    // Declared before app and so destroyed after it.
    RecordingDisplay display;
    SmartPtr<AppInterface> app;
};

TEST(ProgressChannelFresh, SilentBeforeConfigure)
{
    // The threadsafe style starts the test program anew for the child, so its statics are
    // untouched by earlier tests. A plain fork would inherit whatever they had configured.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, since a failed expectation in there would not reach
    // the parent. With no functor each call still answers the status set before, 0x9807, while no
    // window, queued operation or beep results.
    EXPECT_EXIT(
        {
            RecordingDisplay display;
            ProgressDisplay::setCurrent(&display);
            setProgressStatus(0x9807);
            const bool silent = postProgressMessage(L"message:", L"hello") == 0x9807 &&
                                updateProgressStatus() == 0x9807 && removeProgressControls() == 0x9807 &&
                                !activeProgressFunctor() && display.count() == 0 &&
                                DelayedAppInterfaceOperations::instance().pending() == 0;
            progressBeep(1);
            std::exit(silent && display.beeps.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// With the option set, neither way of configuring leaves a functor or a timer. The status was
// never set in this new process, so the post answers 0.
TEST(ProgressChannelFresh, UnitTestsOptionLeavesNoFunctor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KyrExtensionModule module;
            KyrPlugin* plugin = KyrPlugin::plugin(&module);
            setOptionByName<bool>(*plugin->options(), L"UnitTests", true);
            configureDefaultProgress();
            configureProgressWithCommand(L"KyrCmd:Stop", 36933);
            const bool silent = !activeProgressFunctor() && !progressTimer();
            std::exit(silent && postProgressMessage(L"pie:start", L"x") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProgressChannelTest, LongMessageIsCutTo1023Characters)
{
    configureDefaultProgress();
    // Creates the window at once, without pump(), as the next check shows.
    updateProgressStatus();
    ASSERT_EQ(display.count(), 1u);
    const std::wstring text(2000, L'x');
    postProgressMessage(L"message:", L"%s", text.c_str());
    pump();
    const auto* w = display.find();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->pictures.empty());
    const ProgressPicture& p = w->pictures.back();
    EXPECT_EQ(p.bubble, ProgressPicture::Bubble::Info);
    EXPECT_EQ(p.text.length(), 1014u);  // "message: " and 1,014 characters make 1,023
    EXPECT_EQ(p.text.wstr(), text.substr(0, 1014));
}

TEST_F(ProgressChannelTest, FirstMessageCreatesTheDefaultDisplayAndIsShown)
{
    // A custom list without updateProgressStatus: the first message replaces it.
    configureProgressWithCommand(L"KyrCmd:Stop", 36933);
    // Configuring only stores the list; windows appear with updateProgressStatus or with the first
    // message.
    EXPECT_EQ(display.count(), 0u);
    postProgressMessage(L"warning:", L"lens %d dirty", 2);
    pump();
    ASSERT_EQ(display.count(), 1u);
    const auto* w = display.find();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->info.kind, OverlayWindowInfo::Kind::ProgressDisplay);
    // Placement and opacity of the default display, which prove that the custom list is gone, as
    // does the missing button.
    EXPECT_EQ(w->info.placement, 12u);
    EXPECT_EQ(w->info.opacity, 200);
    ASSERT_EQ(w->pictures.size(), 1u);
    EXPECT_EQ(w->pictures[0].bubble, ProgressPicture::Bubble::Warning);
    EXPECT_EQ(w->pictures[0].text, String(L"lens 2 dirty"));
}

TEST_F(ProgressChannelTest, ResourceFormats)
{
    configureDefaultProgress();
    updateProgressStatus();
    postProgressMessageRes(L"message:", Options::IDS_PROJECT_BASE_NAME);
    postProgressMessageRes(L"message:", 1);  // no such text: nothing is posted
    pump();
    const auto* w = display.find();
    ASSERT_NE(w, nullptr);
    // One picture for two posts: the one with the unknown id was dropped before the queue.
    ASSERT_EQ(w->pictures.size(), 1u);
    EXPECT_EQ(w->pictures[0].text, String(L"Orvandine"));
    EXPECT_EQ(w->info.font, String(L"Arial"));
    EXPECT_EQ(w->info.fontPoints, 12);
    {
        ProgressPieScope missing(2u);  // no such text: no ring starts
        EXPECT_EQ(progressTimer()->activeCount(), 0u);
    }
}

TEST_F(ProgressChannelTest, PieStopRemovesALoneDisplayOnly)
{
    configureDefaultProgress();
    // No updateProgressStatus came before, so this message creates the window itself.
    postProgressMessage(L"pie:start", L"Saving");
    pump();
    EXPECT_EQ(display.count(), 1u);
    EXPECT_EQ(progressTimer()->activeCount(), 1u);
    postProgressMessage(L"pie:stop", L"");
    pump();
    EXPECT_EQ(display.count(), 0u);
    EXPECT_EQ(progressTimer()->activeCount(), 0u);

    // Now the list holds the progress display and a button, so the display is no longer alone and
    // must survive the stop below.
    configureProgressWithCommand(L"KyrCmd:Stop", 36933);
    updateProgressStatus();
    updateProgressStatus();  // a second request creates nothing more
    ASSERT_EQ(display.count(), 2u);
    const auto* button = display.find("KyrCmd:Stop");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->info.kind, OverlayWindowInfo::Kind::CommandButton);
    EXPECT_EQ(button->info.bitmapId, 36933u);
    EXPECT_EQ(button->info.placement, 136u);
    postProgressMessage(L"pie:start", L"Recording");
    postProgressMessage(L"pie:stop", L"");
    pump();
    EXPECT_EQ(display.count(), 2u);
    // Takes effect without pump() when called on the user-interface thread.
    removeProgressControls();
    EXPECT_EQ(display.count(), 0u);

    // A stop without a start leaves the timer's count alone.
    postProgressMessage(L"pie:stop", L"");
    EXPECT_EQ(progressTimer()->activeCount(), 0u);
}

// Command names must match as a whole. KyrCmd:Flash is the beginning of KyrCmd:FlashAll, so
// comparing only the beginning would change both buttons.
TEST_F(ProgressChannelTest, CmdIconReachesOnlyItsButton)
{
    configureProgress({{String(L""), 0, 12, -1},
                       {String(L"KyrCmd:Flash"), 36934, 72, -1},
                       {String(L"KyrCmd:FlashAll"), 36934, 72, 90},
                       {String(L"KyrCmd:Stop"), 36933, 136, -1}});
    updateProgressStatus();
    ASSERT_EQ(display.count(), 4u);
    EXPECT_EQ(display.find("KyrCmd:FlashAll")->info.opacity, 90);

    // The formatted text must split at blanks into exactly two pieces, command and picture. Of the
    // three posts to the stop button below only the last does, which leaves it one picture.
    postProgressMessage(L"cmd:icon", L"%s %s", L"KyrCmd:Flash", L"state_flashon");
    postProgressMessage(L"cmd:icon", L"%s", L"KyrCmd:Stop");               // no picture: nothing
    postProgressMessage(L"cmd:icon", L"KyrCmd:Stop a b");                  // too many pieces
    postProgressMessage(L"cmd:icon", L"  KyrCmd:Stop   state_stopped  ");  // blanks are skipped
    pump();
    EXPECT_EQ(display.find("KyrCmd:Flash")->buttonPictures, std::vector<std::string>{"state_flashon"});
    EXPECT_TRUE(display.find("KyrCmd:FlashAll")->buttonPictures.empty());
    EXPECT_EQ(display.find("KyrCmd:Stop")->buttonPictures, std::vector<std::string>{"state_stopped"});
    // The progress display receives these messages too, but draws an empty picture for them.
    EXPECT_TRUE(display.find()->pictures.back().kind == ProgressPicture::Kind::Nothing);
}

TEST_F(ProgressChannelTest, WorkerMessagesAreQueuedToTheUserInterfaceThread)
{
    configureDefaultProgress();
    updateProgressStatus();
    ASSERT_EQ(display.count(), 1u);
    setProgressStatus(0x9807);
    int status = 0;
    std::thread worker([&] {
        status = postProgressMessage(L"pie:", L"%d of %d frames", 3, 10);
        updateProgress(ProgressMode::Hide);
    });
    // After the join both operations are in the queue and status can be read without a race.
    worker.join();
    EXPECT_EQ(status, 0x9807);  // every post answers the status
    EXPECT_TRUE(display.find()->pictures.empty()) << "drawn before the user-interface thread ran";
    EXPECT_TRUE(display.find()->visible);
    EXPECT_TRUE(logged(8, "to UI queue."));
    pump();
    // Hiding changes only the visibility and adds no picture.
    ASSERT_EQ(display.find()->pictures.size(), 1u);
    EXPECT_EQ(display.find()->pictures[0].current, 3);
    EXPECT_EQ(display.find()->pictures[0].total, 10);
    EXPECT_FALSE(display.find()->visible);
    for (const auto& id : display.drawThreads) EXPECT_EQ(id, std::this_thread::get_id());

    {
        // The window is already hidden by the worker's request. The scope shows it again on
        // leaving all the same, instead of restoring the earlier state.
        ProgressHideScope hidden;
        EXPECT_FALSE(display.find()->visible);
    }
    EXPECT_TRUE(display.find()->visible);
    // The status outlives the test, so it is put back for the next one.
    setProgressStatus(0);
}

// The text holds percent signs on purpose: if the timer passed it on as a format, "%s" would read
// an argument that does not exist.
TEST_F(ProgressChannelTest, TimerRedrawsTheRingTextLiterally)
{
    configureDefaultProgress();
    updateProgressStatus();
    std::vector<ProgressPicture> pictures;
    {
        ProgressPieScope ring(String(L"50% of %s done"));
        EXPECT_EQ(progressTimer()->text(), String(L"50% of %s done"));
        // The deadline lets a timer that never fires fail at the size check below instead of
        // hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pictures.size() < 4 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Must come before the lock, because drawing takes the same mutex and would block this
            // thread for good.
            pump();
            std::lock_guard lock(display.mutex);
            // Copied now, since the window and its pictures are gone once the ring ends.
            pictures = display.find()->pictures;
        }
    }
    pump();
    EXPECT_EQ(display.count(), 0u);  // the lone display went with the ring
    EXPECT_EQ(progressTimer()->text(), String(L""));
    ASSERT_GE(pictures.size(), 4u);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].text, String(L"50% of %s done"));
        EXPECT_TRUE(pictures[i].spinning);
        // The start draws 0 and each redraw adds 2: 0, 2, 4 up to 98. Picture 50 would be 100 and
        // wraps to 0.
        EXPECT_EQ(pictures[i].current, static_cast<int>(2 * i % 100));
    }
}

TEST_F(ProgressChannelTest, BlockerKeepsControlsUnchanged)
{
    configureDefaultProgress();
    {
        // While the blocker lives, a request creates no window; the same request after the scope
        // does.
        TrackProgressBlocker blocker;
        EXPECT_TRUE(TrackProgressBlocker::isBlocked());
        updateProgressStatus();
        EXPECT_EQ(display.count(), 0u);
    }
    EXPECT_FALSE(TrackProgressBlocker::isBlocked());
    updateProgressStatus();
    EXPECT_EQ(display.count(), 1u);
    progressBeep(48);
    EXPECT_EQ(display.beeps, std::vector<unsigned>{48});
    setProgressStatus(5);
    configureDefaultProgress();
    EXPECT_EQ(getProgressStatus(), 0);  // a new configuration carries on
}

// One control draws all rows in order and keeps a step counter between them, so rows cannot be
// reordered freely. Rows without usable counts step it to 1, 2 and 3 of 100, pie:start sets it to
// 0 and pie:next adds 2; rows with valid counts leave it alone.
TEST(ProgressDrawing, PicturesByPrefix)
{
    using Kind = ProgressPicture::Kind;
    using Bubble = ProgressPicture::Bubble;
    // The rounded 3.1416 matters: a full turn made with the exact pi differs by about 0.000015,
    // far beyond the tolerance of 1e-12.
    constexpr double kTurn = 2 * 3.1416;
    struct Case {
        const wchar_t* text;
        Kind kind;
        int current, total;
        // A spinning ring is an arc of 16 steps that ends at the counter: from -16 to 0 after the
        // start, from -14 to 2 after the next.
        double start, end;
        Bubble bubble;
        const wchar_t* shown;
        const wchar_t* icon;
    };
    const Case cases[] = {
        {L"pie: 5 / 10", Kind::Ring, 5, 10, 0.0, kTurn / 2, Bubble::Info, L"5 / 10", L""},
        {L"pie: 10 of 10 frames", Kind::Ring, 10, 10, 0.0, kTurn, Bubble::Info, L"10 of 10 frames", L""},
        {L"pie: 3 of 0", Kind::Ring, 1, 100, 0.0, kTurn / 100, Bubble::Info, L"3 of 0", L""},      // no division by 0
        {L"pie: 0 / 0", Kind::Ring, 2, 100, 0.0, 2 * kTurn / 100, Bubble::Info, L"0 / 0", L""},
        {L"pie: abc", Kind::Ring, 3, 100, 0.0, 3 * kTurn / 100, Bubble::Info, L"abc", L""},
        {L"pie:start Scanning", Kind::Ring, 0, 100, -16 * kTurn / 100, 0.0, Bubble::Info, L"Scanning", L""},
        {L"pie:next Scanning", Kind::Ring, 2, 100, -14 * kTurn / 100, 2 * kTurn / 100, Bubble::Info, L"Scanning", L""},
        {L"warning: Too fast", Kind::Nothing, 0, 100, 0, 0, Bubble::Warning, L"Too fast", L""},
        {L"error: No device", Kind::Nothing, 0, 100, 0, 0, Bubble::Error, L"No device", L""},
        {L"message: a", Kind::Nothing, 0, 100, 0, 0, Bubble::None, L"a", L""},  // under 2 characters: no bubble
        {L"message: ", Kind::Nothing, 0, 100, 0, 0, Bubble::None, L"", L""},
        {L"icon_lowspace: Disk full", Kind::Icon, 0, 100, 0, 0, Bubble::Info, L"Disk full", L"icon_lowspace"},
        {L"icon_nocolon", Kind::Nothing, 0, 100, 0, 0, Bubble::None, L"", L""},
        {L"clear", Kind::Nothing, 0, 100, 0, 0, Bubble::None, L"", L""},
        {L"hidden: trace 7", Kind::Nothing, 0, 100, 0, 0, Bubble::None, L"", L""},
        {L"cmd:icon KyrCmd:Stop state_stop", Kind::Nothing, 0, 100, 0, 0, Bubble::None, L"", L""},
    };
    CProgressControl control(ProgressControlDesc{});
    for (const Case& c : cases) {
        SCOPED_TRACE(String(c.text).stringAnsi());
        const ProgressPicture p = control.redraw(c.text);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.bubble, c.bubble);
        EXPECT_EQ(p.text, String(c.shown));
        EXPECT_EQ(p.icon, String(c.icon));
        // The counts and angles in the other rows are only fillers and are not compared.
        if (c.kind == Kind::Ring) {
            EXPECT_EQ(p.current, c.current);
            EXPECT_EQ(p.total, c.total);
            EXPECT_NEAR(p.startAngle, c.start, 1e-12);
            EXPECT_NEAR(p.endAngle, c.end, 1e-12);
        }
    }
    Models::clearLog();
    control.redraw(L"hidden: secret 42");
    bool logged = false;
    // Hidden text is not drawn but is logged whole, prefix included, at level 1000.
    for (const LogLine& l : Models::logLines()) logged |= l.level == 1000 && l.text == L"hidden: secret 42";
    EXPECT_TRUE(logged);
}

// Both a name that no command has and an empty name answer NotAvailable.
TEST(ProgressDrawing, ButtonClickRunsItsCommand)
{
    CCmdControl unknown(ProgressControlDesc{String(L"KyrCmd:NoSuchCommand"), 1, 136, -1});
    EXPECT_EQ(unknown.click(), CommandResult::NotAvailable);
    CCmdControl none(ProgressControlDesc{String(L""), 1, 136, -1});
    EXPECT_EQ(none.click(), CommandResult::NotAvailable);
}

} // namespace

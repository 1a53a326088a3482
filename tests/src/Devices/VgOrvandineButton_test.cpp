/*
 * Polls the button by hand and checks which command strings it sends and in which poll.
 * ScriptedButton feeds one chosen state to a run of polls and notes each command with its poll
 * number, so a threshold in seconds can be checked to the exact poll. The last test lets the
 * button poll the simulated scanner on its own thread instead, with SteppedWaits handing out the
 * polls.
 */
#include "tests/support/SimScannerFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Devices/VgOrvandineButton.h"
#include "tests/src/Devices/HostLogText.h"
#include "tests/support/SteppedWaits.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using Vek_1_1::String;

namespace {

// A button read from a script of states, one per poll, with the commands it sent.
struct ScriptedButton {
    explicit ScriptedButton(double pressSeconds = 10.0, bool resetOnBroken = false)
    {
        options->init();
        setOptionByName<double>(*options, String(L"ButtonPressedAfterSeconds"), pressSeconds);
        setOptionByName<bool>(*options, String(L"ResetSensorOnBroken"), resetOnBroken);
        VgOrvandineButton::Io io;
        io.readState = [this] { return state; };
        io.send = [this](const String& c) { sent.push_back(c.stringAnsi() + "@" + std::to_string(poll)); };
        io.sleep = [](int) {};
        button = std::make_unique<VgOrvandineButton>(nullptr, options.get(), io, false);
    }

    // The count goes up before the poll, so the first poll is number 1, and it carries on over
    // later calls: "@201" is the first poll after a run of 200.
    void run(int s, int polls)
    {
        state = s;
        for (int i = 0; i < polls; ++i) {
            ++poll;
            ASSERT_TRUE(button->runThreadProc());
        }
    }

    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> options{new Tamv6m2p4i30t0::AttrContainer()};
    int state = VgOrvandineButton::kUp;
    int poll = 0;
    std::vector<std::string> sent;
    // Declared last so that it is destroyed first: its callbacks use state, poll and sent, and it
    // was given a raw pointer to options.
    std::unique_ptr<VgOrvandineButton> button;
};

constexpr int kUp = VgOrvandineButton::kUp;
constexpr int kDown = VgOrvandineButton::kDown;
constexpr int kFailed = VgOrvandineButton::kReadFailed;

} // namespace

TEST(VgOrvandineButton, HoldsShorterThanTheThresholdClickLongerOnesPressAndRelease)
{
    struct Case {
        double seconds;
        int holdPolls;
        std::vector<std::string> expected;
    };
    // A poll stands for 50 ms, so 10 s are 200 polls and 0.5 s are 10. A hold of 199 polls becomes
    // a click in poll 200, the first one up; a hold of 200 sends the press while the button is
    // still down.
    const std::vector<Case> cases = {
        {10.0, 1, {"Kyr:OrvandineButtonClick@2"}},
        {10.0, 199, {"Kyr:OrvandineButtonClick@200"}},
        {10.0, 200, {"Kyr:OrvandineButtonPress@200", "Kyr:OrvandineButtonRelease@201"}},
        {10.0, 350, {"Kyr:OrvandineButtonPress@200", "Kyr:OrvandineButtonRelease@351"}},
        {0.0, 500, {"Kyr:OrvandineButtonClick@501"}}, // a threshold of 0 is never reached
        {0.5, 10, {"Kyr:OrvandineButtonPress@10", "Kyr:OrvandineButtonRelease@11"}},
    };
    for (const Case& c : cases) {
        ScriptedButton b(c.seconds);
        b.run(kDown, c.holdPolls);
        // Only the first of these polls may send something; the other two show that a click or
        // release is not repeated.
        b.run(kUp, 3);
        EXPECT_EQ(b.sent, c.expected) << c.seconds << " s, hold " << c.holdPolls;
    }
}

TEST(VgOrvandineButton, TheTwoHundredthFailedReadAsksForOneResetWhenAllowed)
{
    for (const bool allowed : {false, true}) {
        ScriptedButton b(10.0, allowed);
        b.run(kFailed, 199);
        EXPECT_TRUE(b.sent.empty());
        // Clearing here limits the log to polls 200 to 202: the reset goes out in poll 200, the
        // count is logged once, as 201.
        Tamv6m2p4i30t0::Models::clearLog();
        b.run(kFailed, 1);
        b.run(kFailed, 1);
        b.run(kFailed, 1);
        const std::string log = hostLogText();
        EXPECT_EQ(b.sent, allowed ? std::vector<std::string>{"KyrCmd:ResetSenor@200"} : std::vector<std::string>{});
        EXPECT_EQ(log.find("failt count 200"), std::string::npos);
        EXPECT_NE(log.find("failt count 201."), std::string::npos) << log;
        EXPECT_EQ(log.find("failt count 202"), std::string::npos);
        EXPECT_EQ(log.find("Reset sensor.") != std::string::npos, allowed);
        // Polls 203 to 602 hold two more rounds of 200 failures, and still no second reset may
        // follow.
        b.run(kFailed, 400);
        EXPECT_EQ(b.sent.size(), allowed ? 1u : 0u);
        // A good read starts the count again.
        b.run(kUp, 1);
        EXPECT_EQ(b.button->lostCount(), 0);
    }
}

TEST(VgOrvandineButton, AReleaseDuringFailedReadsIsReportedAtTheFirstGoodRead)
{
    ScriptedButton b;
    b.run(kDown, 200);
    b.run(kFailed, 30);
    EXPECT_EQ(b.sent, std::vector<std::string>{"Kyr:OrvandineButtonPress@200"});
    b.run(kUp, 1);
    EXPECT_EQ(b.sent, (std::vector<std::string>{"Kyr:OrvandineButtonPress@200", "Kyr:OrvandineButtonRelease@231"}));
}

TEST(VgOrvandineButton, StoppedButtonPollsNoMore)
{
    ScriptedButton b;
    b.button->stop();
    EXPECT_FALSE(b.button->runThreadProc());
}

// The thread on the simulated scanner's button input; its polls are steps
// the test hands out (50 ms of simulated time each).
class VgOrvandineButtonOnScanner : public SimScannerFixture {};

TEST_F(VgOrvandineButtonOnScanner, AShortPressOnTheScannerIsOneClick)
{
    plug();
    ASSERT_TRUE(openAll());
    ASSERT_TRUE(VgUeye::setButtonCamera(left()));
    std::mutex mutex;
    std::vector<std::string> sent;
    KyrTestSupport::SteppedWaits polls;
    VgOrvandineButton::Io io;
    io.send = [&](const String& c) {
        // The button's thread calls this while the test thread owns the vector, hence the lock.
        std::lock_guard lock(mutex);
        sent.push_back(c.stringAnsi());
    };
    io.sleep = [&](int ms) { polls.wait(ms); };
    const std::uint32_t handle = left().handle;
    {
        VgOrvandineButton button(&handle, nullptr, io);
        ASSERT_TRUE(polls.step(0)); // the first poll, button up
        scanner->setButtonPressed(true);
        ASSERT_TRUE(polls.step(2)); // held for two polls: far below the 10 s of a press
        scanner->setButtonPressed(false);
        ASSERT_TRUE(polls.step(1));
        // The first poll's wait counts although step(0) hands out none: 1 + 2 + 1 = 4 polls.
        EXPECT_EQ(polls.elapsedMs(), 4 * VgOrvandineButton::kPollMs);
        polls.release();
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(sent, std::vector<std::string>{"Kyr:OrvandineButtonClick"});
}

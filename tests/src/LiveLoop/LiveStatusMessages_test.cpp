/*
 * Checks which status messages go out on which frames, and with what text. Each pass hands a
 * scripted frame, times, speed and free space to drawImageQuality, and the callback given to
 * LiveStatusMessages notes what is sent. The tests change run state, options and free space, then
 * compare that list with the expected frames, prefixes and texts. Messages depend on earlier
 * passes too, so the order of the passes matters.
 */
#include "src/LiveLoop/LiveStatusMessages.h"

#include "tests/src/LiveLoop/DrawingScene.h"

#include <gtest/gtest.h>

#include "src/DataStructures/FrameFlag.h"
#include "src/LiveLoop/LoopState.h"

#include <string>
#include <utility>
#include <vector>

using namespace drawing_test;

namespace {

struct Sent {
    std::uint32_t frame;
    std::string prefix;
    std::wstring text;
};

// A run over frames 1..n, each with `features` features in use, and the messages it sends.
class ScriptedRun {
public:
    // Both callbacks read members through this, so a value a test changes later counts at the next
    // pass. scene is declared before status because its options are needed to build it; sent and
    // current come after status, so the message callback may run only once construction is over.
    explicit ScriptedRun(int n, int features = 70)
        : status(scene.options(), [this] { return freeNow; },
                 [this](const wchar_t* prefix, const String& text) {
                     sent.push_back({current, String(prefix).stringAnsi(), text.wstr()});
                 })
    {
        for (int i = 1; i <= n; ++i) {
            const SmartPtr<Tam::Frame> f = scene.addFrame(cv::Mat(), static_cast<std::uint32_t>(i));
            for (int k = 0; k < features; ++k) scene.addFeature(f, {1.0 * k, 1.0}, 0x1, 0x1, 0);
        }
    }
    void pass(std::uint32_t i, double seconds = 1.0, double speed = 0.1, std::uint32_t captureFrames = 0)
    {
        // Set before the call, because the callback stamps each message with it. Frames count from
        // 1 and the list from 0, so i must lie in 1 to n.
        current = i;
        status.drawImageQuality(run, scene.frames[i - 1].get(), seconds, captureFrames, speed, freeAtStart);
    }
    std::vector<std::pair<std::uint32_t, std::string>> prefixes() const
    {
        std::vector<std::pair<std::uint32_t, std::string>> out;
        for (const Sent& s : sent) out.emplace_back(s.frame, s.prefix);
        return out;
    }

    DrawingScene scene;
    std::int64_t freeAtStart = 50'000'000'000;
    std::int64_t freeNow = 50'000'000'000;
    LiveStatusMessages status;
    LiveStatusMessages::Run run{scene.sequence.get(), 0, 0};
    std::vector<Sent> sent;
    std::uint32_t current = 0;
};

} // namespace

TEST(LiveStatusMessages, AScriptedLiveRunSendsThisSequence)
{
    ScriptedRun r(30);
    r.scene.set<int>(L"minFeaturesForRefind", 5);
    for (std::uint32_t i = 1; i <= 3; ++i) r.pass(i); // initialising
    r.scene.sequence->flags(0x1);
    for (std::uint32_t i = 4; i <= 11; ++i) r.pass(i);
    r.pass(12, 1.0, 0.8); // too fast
    // Nothing goes out on 13 to 21; the ordinary message returns at 22, ten frames after the
    // warning on 12.
    for (std::uint32_t i = 13; i <= 22; ++i) r.pass(i);
    r.scene.frames[19]->flags(Tam::FinderFrame); // frame 20
    r.run.state = LoopState::FindMode;
    // Pass 23 is then 23 - 20 = 3 frames into the loss, which leaves 100 - 3 = 97 before the
    // restart.
    r.run.lostIndex = 20;
    r.pass(23);
    // The 70 features of a frame met the earlier limit of 5 but miss 500, so the next pass sends
    // the other icon.
    r.scene.set<int>(L"minFeaturesForRefind", 500);
    r.pass(24);
    r.run.state = 0;
    r.pass(25);
    r.freeNow = r.freeAtStart - 10'000'000'000; // 10 GB in 26 s: 130 s left
    // The remaining 40 GB last 104 s at that rate, which is below the 200 s set here.
    r.scene.set<int>(L"timeRemainingToWarn", 200);
    r.pass(26, 26.0);

    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1, "icon_inittracking:"}, {2, "icon_inittracking:"}, {3, "icon_inittracking:"},
        {4, "message:"}, {5, "message:"}, {6, "message:"}, {7, "message:"}, {8, "message:"}, {9, "message:"},
        {12, "icon_slower:"}, {22, "message:"}, {23, "icon_losttracking:"}, {24, "icon_stoptracking:"},
        {26, "icon_lowspace:"},
    };
    EXPECT_EQ(r.prefixes(), expected);
    ASSERT_EQ(r.sent.size(), expected.size());
    EXPECT_EQ(r.sent[0].text, L"frames 1\nfeatures 70\ntime 1 s\ntime left \nspeed 10.00 cm/s");
    EXPECT_EQ(r.sent[9].text, L"Slow down\n");
    EXPECT_EQ(r.sent[11].text, L"Align the two pictures.\nLost for 3 frames. Restart in 97 frames.");
    EXPECT_EQ(r.sent[12].text, L"Frames 24\n70 features to continue only");
    EXPECT_EQ(r.sent[13].text, L"Stop capture. There is almost no space left on file system.");
}

TEST(LiveStatusMessages, TimeLeftAndTheLowSpaceWarning)
{
    struct Case {
        std::int64_t atStart, now;
        int warnBelow;
        const char* prefix;
        const wchar_t* timeLeft;
        const char* what;
    };
    // Time left is the free space now divided by the space used per second: the first row uses 1
    // GB/s, so 40 GB last 40 s, quiet at a limit of 30 and a warning at 60. In the fifth row 2 MB
    // in 10 s would give about 4.5 million s, shown only as above 1000.
    const Case cases[] = {
        {50'000'000'000, 40'000'000'000, 30, "message:", L"time left 40 s", "10 GB in 10 s, 40 GB left"},
        {50'000'000'000, 40'000'000'000, 60, "icon_lowspace:", nullptr, "40 s left, warned below 60"},
        {50'000'000'000, 49'999'000'000, 60, "message:", L"time left \n", "1 MB or less used: no estimate"},
        {50'000'000'000, 49'999'000'000, 2000, "icon_lowspace:", nullptr, "no estimate counts as the exact limit"},
        {900'000'000'000, 899'998'000'000, 60, "message:", L"time left >1000 s", "above the exact limit"},
        {-1, -1, 2000, "message:", L"time left \n", "unknown free space: no warning"},
        {50'000'000'000, -1, 2000, "message:", L"time left \n", "unknown now: no warning"},
    };
    for (const Case& c : cases) {
        ScriptedRun r(2);
        // Ends the initialising phase, whose icon would otherwise replace the prefix under test.
        r.scene.sequence->flags(0x1);
        r.scene.set<int>(L"timeRemainingToWarn", c.warnBelow);
        r.freeAtStart = c.atStart;
        r.freeNow = c.now;
        r.pass(1, 10.0);
        ASSERT_EQ(r.sent.size(), 1u) << c.what;
        EXPECT_EQ(r.sent[0].prefix, c.prefix) << c.what;
        if (c.timeLeft) {
            EXPECT_NE(r.sent[0].text.find(c.timeLeft), std::wstring::npos)
                << c.what << ": " << String(r.sent[0].text).stringAnsi();
        }
    }
}

TEST(LiveStatusMessages, ReplayShowsProgressAndLostTrackingOnlyWhileARestartFits)
{
    ScriptedRun r(300, 0);
    r.scene.sequence->setName(String(L"Scan-01"));
    r.run.state = LoopState::FileRun;
    for (std::uint32_t i = 1; i <= 25; ++i) r.pass(i, 1.0, 0.0, 60);
    std::vector<std::uint32_t> pies;
    for (const Sent& s : r.sent) {
        EXPECT_EQ(s.prefix, "pie:");
        pies.push_back(s.frame);
    }
    EXPECT_EQ(pies, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20}));
    EXPECT_EQ(r.sent[0].text.substr(0, 18), L"1 of 60 frames.\nSc");

    // Lost since frame 100: a message once more than 10 frames are lost, while a restart (100 frames) fits.
    r.sent.clear();
    r.run.state = LoopState::FileRun | LoopState::FindMode;
    r.run.lostIndex = 100;
    // 110 - 100 = 10 lost frames are not yet more than 10, so this pass sends nothing; 111 makes
    // 11.
    r.pass(110, 1.0, 0.0, 300);
    r.pass(111, 1.0, 0.0, 300);
    r.pass(295, 1.0, 0.0, 300); // 295 + 100 > 300: the pie goes on (the last 10 frames)
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0].frame, 111u);
    EXPECT_EQ(r.sent[0].prefix, "icon_losttracking:");
    EXPECT_EQ(r.sent[0].text, L"Tracking lost. Searching...\nLost for 11 frames. Restart in 89 frames.");
    EXPECT_EQ(r.sent[1].frame, 295u);
    EXPECT_EQ(r.sent[1].prefix, "pie:");
}

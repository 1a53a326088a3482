// The step protocol of the processing steps: a step runs once, a stop seen
// before it skips it, a stop during its work keeps its bit clear so it runs
// again, and a sequence without depth gets its entry and bit without work.
// Then the ring-marker history, the 3-D display step and the command steps.
#include "tests/support/FrameScanFixture.h"

#include "src/DataStructures/Target.h"
#include "src/Processing/ProcessingSteps.h"

#include "TamLib/AppInterface.h"
#include "TamLib/AutoSaveBlocker.h"
#include "TamLib/Command.h"
#include "TamLib/Models.h"

#include <limits>

using namespace Tamv6m2p4i30t0;
using namespace scanpoints_test;

namespace {

// A step whose work counts its runs and may request a stop.
class CountingStep : public ProcessingStep {
public:
    CountingStep(SmartPtr<Sequence> s, int* runs, bool stopInWork) : ProcessingStep(std::move(s)), m_runs(runs), m_stop(stopInWork) {}

protected:
    const wchar_t* logName() const override { return L"Counting"; }
    std::uint32_t stateBit() const override { return Sequence::Registered; }
    void work(const SmartPtr<Sequence>& s) override
    {
        ++*m_runs;
        blockedDuringWork = AutoSaveBlocker::isBlocked();
        hideTypeDuringWork = s->ObjectHideType();
        if (m_stop) setProgressStatus(1);
    }
    void addHistory(Sequence& s) const override { s.history(L"Counting", L"%d", *m_runs); }

public:
    bool blockedDuringWork = false;
    int hideTypeDuringWork = -1;

private:
    int* m_runs;
    bool m_stop;
};

// The text of the sequence's last history entry.
std::wstring lastHistoryText(const Sequence& s)
{
    const auto entries = s.history();
    if (entries.empty()) return {};
    const auto* text = dynamic_cast<const Attr<String>*>(entries.back()->getAttribute(4));
    return text ? std::wstring(text->value().view()) : std::wstring();
}

// A host command that counts its runs and answers its evaluation with `enabled`.
class CountingCommand : public Command {
public:
    CountingCommand(const wchar_t* name, bool enabled, std::vector<std::wstring>* log)
        : Command(String(name), nullptr), m_enabled(enabled), m_log(log)
    {
    }
    bool evaluate(StateContext&) override { return m_enabled; }
    int execute(StateContext&) override
    {
        m_log->push_back(std::wstring(name().view()));
        return 0;
    }

private:
    bool m_enabled;
    std::vector<std::wstring>* m_log;
};

// A host with an application interface, so that commands can run.
class HostStepTest : public FrameScanTest {
protected:
    void SetUp() override
    {
        FrameScanTest::SetUp();
        m_app = SmartPtr<AppInterface>(new AppInterface());
        m_app->init();
        Models::instance().setAppInterface(m_app);
    }
    void TearDown() override
    {
        Models::instance().setAppInterface(nullptr);
        FrameScanTest::TearDown();
    }

private:
    SmartPtr<AppInterface> m_app;
};

using ProcessingStepTest = FrameScanTest;

} // namespace

TEST_F(ProcessingStepTest, ProtocolTable)
{
    struct Case {
        const char* what;
        bool stopBefore, stopInWork;
        int runs, histories;
        bool bitSet;
    } cases[] = {
        {"plain run", false, false, 1, 1, true},
        {"stop before", true, false, 0, 0, false},
        {"stop during the work", false, true, 1, 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        int runs = 0;
        setProgressStatus(c.stopBefore ? 1 : 0);
        sequence->ObjectHideType(1);
        SmartPtr<CountingStep> step(new CountingStep(sequence, &runs, c.stopInWork));
        step->call();
        EXPECT_EQ(runs, c.runs) << c.what;
        if (c.runs > 0) {
            // The work runs with the autosave blocked and the sequence shown.
            EXPECT_TRUE(step->blockedDuringWork) << c.what;
            EXPECT_EQ(step->hideTypeDuringWork, 0) << c.what;
        } else {
            EXPECT_EQ(sequence->ObjectHideType(), 1) << c.what;
        }
        EXPECT_FALSE(AutoSaveBlocker::isBlocked()) << c.what;
        EXPECT_EQ(sequence->history().size(), static_cast<std::size_t>(c.histories)) << c.what;
        EXPECT_EQ((sequence->processState() & Sequence::Registered) != 0, c.bitSet) << c.what;
    }
    // A step whose bit is set does nothing; an interrupted one runs again.
    SetUp();
    int runs = 0;
    SmartPtr<GenericFunctor>(new CountingStep(sequence, &runs, true))->call();
    setProgressStatus(0);
    SmartPtr<GenericFunctor>(new CountingStep(sequence, &runs, false))->call();
    SmartPtr<GenericFunctor>(new CountingStep(sequence, &runs, false))->call();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(sequence->history().size(), 2u);
    SmartPtr<GenericFunctor>(new CountingStep(SmartPtr<Sequence>(), &runs, false))->call();
    EXPECT_EQ(runs, 2);
}

TEST_F(ProcessingStepTest, StrayAndColourStepsRunOnceAndOnlyWithDepth)
{
    // A surface patch and one stray point.
    std::vector<cv::Vec3d> world;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) world.push_back({0.002 * i, 0.002 * j, 1.0});
    world.push_back({0.3, 0.3, 1.0});
    for (const bool depth : {true, false}) {
        SetUp();
        sequence->flags(depth ? Sequence::DepthDelivered : 0u);
        const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), world);
        for (int twice = 0; twice < 2; ++twice) {
            SmartPtr<GenericFunctor>(new StrayPointsFilterSequence(sequence))->call();
            SmartPtr<GenericFunctor>(new ColorSmoothSequence(sequence))->call();
        }
        EXPECT_EQ(f->getScanDataInterf()->rows(), depth ? 100 : 101);
        EXPECT_EQ(sequence->history().size(), 2u);
        EXPECT_EQ(sequence->processState() & (Sequence::StrayPointsRemoved | Sequence::ColorSmoothed),
                  Sequence::StrayPointsRemoved | Sequence::ColorSmoothed);
    }
}

TEST_F(ProcessingStepTest, RingMarkerHistoryCountsTheMarkerTargets)
{
    // Without a tracking result (flag 0x1) the detection leaves the targets
    // as they are; the count covers marker targets only.
    struct Case {
        int markers;
        const wchar_t* text;
    } cases[] = {{0, L": Found 0 marker"}, {1, L": Found 1 marker"}, {2, L": Found 2 markers"}, {3, L": Found 3 markers"}};
    for (const Case& c : cases) {
        SetUp();
        for (int i = 0; i <= c.markers; ++i) {
            SmartPtr<Target> t(new Target());
            t->init();
            t->flags(i < c.markers ? TargetFlag::RingMarker | TargetFlag::Valid : TargetFlag::Valid);
            sequence->add(t);
        }
        SmartPtr<GenericFunctor>(new DetectRingMarkerSequence(sequence))->call();
        EXPECT_EQ(lastHistoryText(*sequence), std::wstring(sequence->getName().view()) + c.text);
        EXPECT_TRUE(sequence->processState() & Sequence::RingMarkersDetected) << c.markers;
    }
}

TEST_F(ProcessingStepTest, DisplaySetsTheTargetsFlagFromTheDepth)
{
    // "ShowTargets" is off by default: a sequence with depth hides its
    // targets, one without shows them. A stop leaves the flag alone.
    struct Case {
        std::uint32_t flags;
        bool stop;
        bool shown;
    } cases[] = {
        {Sequence::DepthDelivered | Sequence::TargetsDisplayed, false, false},
        {0, false, true},
        {Sequence::DepthDelivered | Sequence::TargetsDisplayed, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        sequence->flags(c.flags);
        setProgressStatus(c.stop ? 1 : 0);
        SmartPtr<GenericFunctor>(new Display3DSequence(sequence))->call();
        EXPECT_EQ((sequence->flags() & Sequence::TargetsDisplayed) != 0, c.shown) << c.flags << " " << c.stop;
    }
}

TEST_F(ProcessingStepTest, DisplayWithoutASequenceTakesTheLatestTrackedOne)
{
    RootObject* root = Models::instance().theRoot(-1);
    ASSERT_NE(root, nullptr);
    SmartPtr<Sequence> older(new Sequence()), latest(new Sequence()), untracked(new Sequence());
    const std::pair<SmartPtr<Sequence>*, std::uint32_t> all[] = {{&older, 0x1}, {&latest, 0x1}, {&untracked, 0}};
    for (auto [s, flags] : all) {
        (*s)->init();
        (*s)->flags(flags);
        root->addChild(*s, ChildFlag::Quiet);
    }
    // Later than any sequence another test of this program may have left in the model.
    constexpr std::uint64_t kLate = std::numeric_limits<std::uint64_t>::max() - 10;
    older->timestamp(kLate);
    latest->timestamp(kLate + 1);
    untracked->timestamp(kLate + 2);
    SmartPtr<Display3DSequence> display(new Display3DSequence());
    display->call();
    EXPECT_EQ(display->sequence().get(), latest.get());
    EXPECT_TRUE(latest->flags() & Sequence::TargetsDisplayed);
    for (auto [s, flags] : all) root->rmChild(s->get(), ChildFlag::Quiet);
}

using CommandStepTest = HostStepTest;

TEST_F(CommandStepTest, StopRunsThePluginCommandOfItsName)
{
    std::vector<std::wstring> ran;
    // "KyrCmd:Main" itself belongs to the plug-in.
    CountingCommand main(L"KyrCmd:StepTestView", true, &ran);
    ASSERT_TRUE(main.isRegistered());
    SmartPtr<GenericFunctor>(new Stop(String(L"StepTestView")))->call();
    EXPECT_EQ(ran, (std::vector<std::wstring>{L"KyrCmd:StepTestView"}));
}

TEST_F(CommandStepTest, NotifyRunsEveryEnabledCompletionCommandAndSkipsDisabledOnes)
{
    std::vector<std::wstring> ran;
    CountingCommand a(L"Apps:A:OnOrvandineSequenceComplete", true, &ran);
    CountingCommand b(L"Apps:B:OnOrvandineSequenceComplete", true, &ran);
    CountingCommand other(L"Apps:B:OnSomethingElse", true, &ran);
    CountingCommand noPrefix(L"Kyr:OnOrvandineSequenceComplete", true, &ran);
    ASSERT_TRUE(a.isRegistered() && b.isRegistered());
    SmartPtr<GenericFunctor>(new NotifyAboutNewSequence())->call();
    EXPECT_EQ(ran, (std::vector<std::wstring>{L"Apps:A:OnOrvandineSequenceComplete",
                                              L"Apps:B:OnOrvandineSequenceComplete"}));
    // The host keeps its commands in token order: a disabled one between
    // A and B is skipped and B still runs.
    ran.clear();
    CountingCommand disabled(L"Apps:AZ:OnOrvandineSequenceComplete", false, &ran);
    SmartPtr<GenericFunctor>(new NotifyAboutNewSequence())->call();
    EXPECT_EQ(ran, (std::vector<std::wstring>{L"Apps:A:OnOrvandineSequenceComplete",
                                              L"Apps:B:OnOrvandineSequenceComplete"}));
}

// The step protocol of the processing steps: a step runs once, a stop seen
// before it skips it, a stop during its work keeps its bit clear so it runs
// again, and a sequence without depth gets its entry and bit without work.
#include "tests/src/ScanPoints/FrameScanFixture.h"

#include "src/Processing/ProcessingSteps.h"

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
    void work(const SmartPtr<Sequence>&) override
    {
        ++*m_runs;
        if (m_stop) setProgressStatus(1);
    }
    void addHistory(Sequence& s) const override { s.history(L"Counting", L"%d", *m_runs); }

private:
    int* m_runs;
    bool m_stop;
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
        SmartPtr<GenericFunctor>(new CountingStep(sequence, &runs, c.stopInWork))->call();
        EXPECT_EQ(runs, c.runs) << c.what;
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

// The pipeline builder: which steps a (done state, options) pair queues and
// in which order, the restart rule, the options it reads without changing
// them, and the processing state of the plug-in.
#include "tests/support/CreatorFixture.h"
#include "tests/support/HangBound.h"
#include "tests/src/Processing/SetAside.h"

#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingPipeline.h"

#include "src/Base/ProgressChannel.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/ScanDataRepository.h"

#include <fstream>
#include <future>
#include <thread>

using namespace creator_test;
using namespace KyrCmdTools;
using Tam::Sequence;

namespace {

using K = StepKind;

// Short labels for the step lists in the tables below. A kind without its own case comes out as
// "?", so it shows as a mismatch in the compared text instead of disappearing from it.
const wchar_t* kindName(StepKind k)
{
    switch (k) {
    case K::Replay: return L"Replay";
    case K::Display3D: return L"Display";
    case K::RingMarkers: return L"Markers";
    case K::Register: return L"Register";
    case K::StrayPoints: return L"Stray";
    case K::ColorSmooth: return L"Color";
    case K::Save: return L"Save";
    case K::PointCloud: return L"Cloud";
    case K::FQCAnalysis: return L"FQC";
    case K::Commit: return L"Commit";
    }
    return L"?";
}

// "Display Save Commit(base)" for a plan.
std::wstring names(const std::vector<PlannedStep>& steps)
{
    // The steps are joined in plan order with single blanks, so one string comparison checks
    // kinds, order and repeats together. The base-revision flag is written out for commits alone.
    std::wstring out;
    for (const PlannedStep& s : steps) {
        if (!out.empty()) out += L' ';
        out += kindName(s.kind);
        if (s.kind == K::Commit && s.createBaseRevision) out += L"(base)";
    }
    return out;
}

// The cloud accounts for 0x200000 of this value, so the 0x1E0000 in the tables below is the same
// request without the cloud.
constexpr std::uint32_t kUsual = ProcessReplay | ProcessRegister | ProcessStray | ProcessColor | ProcessCloud; // 0x3E0000

} // namespace

// Works on plain bit masks, without a sequence or a worker. Each row passes through two functions:
// stateBeforeRun decides whether the old results still count, and planProcessingSteps then plans
// from the state that it returned, not from the original one.
TEST(PipelinePlan, DoneStateAndRequestGiveTheQueuedSteps)
{
    struct Case {
        const char* what;
        std::uint32_t state;
        std::uint32_t requested;
        std::uint32_t startState; // after the restart rule
        const wchar_t* steps;
    };
    const std::uint32_t captured = ProcessCaptured;
    // Adding and dropping a step are not treated alike. With 0x1E0000 done, a request for 0x3E0000
    // keeps the state and adds the cloud to the plan. With 0x3E0000 done, a request for 0x1E0000
    // resets the state to 0, and replay, registration, stray points and colours are planned again.
    // Markers and compacting differ from the cloud in that requesting them anew also resets the
    // state.
    const Case cases[] = {
        {"usual request, all done: the groups still lack markers, quality check and compact", kUsual | captured, kUsual,
         kUsual | captured, L"Display Save Display Commit"},
        {"point cloud newly requested: no restart", 0x1E0000 | captured, kUsual, 0x1E0000 | captured,
         L"Display Save Cloud Display Commit"},
        {"point cloud done but no longer requested: restart", kUsual | captured, 0x1E0000, 0,
         L"Replay Register Stray Color Save Commit"},
        {"ring markers newly requested: restart", kUsual, kUsual | ProcessMarker, 0,
         L"Replay Markers Register Stray Color Save Cloud Display Commit"},
        {"nothing done yet", captured, kUsual, 0, L"Replay Register Stray Color Save Cloud Display Commit"},
        {"quality check (cloud and markers left to its chain)", 0, 0x1E0000 | ProcessFQC, 0,
         L"Replay Register Stray Color Save Display Markers Cloud Display FQC Display Commit"},
        {"quality check done before: not run again", 0x1E0000 | ProcessFQC, 0x1E0000 | ProcessFQC,
         0x1E0000 | ProcessFQC, L"Display Save Display Commit"},
        {"compacting newly requested: restart, base revision", kUsual, kUsual | ProcessCompact, 0,
         L"Replay Register Stray Color Save Cloud Display Commit(base)"},
        {"compacting requested and done: no base revision", kUsual | ProcessCompact, kUsual | ProcessCompact,
         kUsual | ProcessCompact, L"Display Save Display Commit"},
        {"no options (nothing requested): the done steps are cleared, only the display", kUsual, 0, 0, L"Display"},
        {"replay off and nothing done: the display opens the run", 0, ProcessStray | ProcessColor, 0,
         L"Display Stray Color Save Commit"},
        {"the recording bit alone never restarts", kUsual, kUsual | captured, kUsual, L"Display Save Display Commit"},
    };
    for (const Case& c : cases) {
        // The plan has to be made from this result. For a dropped cloud the old state would still
        // mark replay and registration as done, and they would be missing from the list.
        const std::uint32_t start = stateBeforeRun(c.state, c.requested);
        EXPECT_EQ(start, c.startState) << c.what;
        EXPECT_EQ(names(planProcessingSteps(start, c.requested)), c.steps) << c.what;
    }
}

TEST(PipelinePlan, GroupAndRerunTests)
{
    // The recording and quality-check bits are set on the done side alone, and the pair still
    // counts as equal. A difference in these bits is therefore no reason to restart.
    EXPECT_FALSE(rerunStepsDiffer(kUsual | ProcessCaptured | ProcessFQC, kUsual)); // outside the rerun mask
    // Compacting belongs to the compared bits, and the difference counts in this direction too:
    // done but not requested.
    EXPECT_TRUE(rerunStepsDiffer(kUsual | ProcessCompact, kUsual));
    // The cloud is done and requested, yet its group is still pending: the request only has to
    // touch the group, while the done state is measured against the group's whole mask. This is
    // why the first row of the table above still plans work although everything requested is done.
    EXPECT_TRUE(stepGroupPending(ProcessCloud, ProcessCloud, ProcessDisplayMask)); // lacks the quality-check bit
    // With the quality-check bit done as well, nothing of the display group is left to do.
    EXPECT_FALSE(stepGroupPending(ProcessCloud | ProcessFQC, ProcessCloud | ProcessFQC, ProcessDisplayMask));
    EXPECT_FALSE(stepGroupPending(ProcessCompact, 0, ProcessSaveMask)); // nothing of the group requested
}

// Which planned steps have a functor in this build; the others are left out of a run.
TEST(PipelinePlan, StepsWithoutAFunctorAreLeftOut)
{
    // A bare sequence is enough, because the steps are only created here and never called.
    const SmartPtr<Sequence> sequence(new Sequence());
    sequence->init();
    struct Case {
        StepKind kind;
        bool built;
    };
    // The quality check can be planned but yields an empty functor, so the number of queued steps
    // can be smaller than the length of the plan.
    for (const Case& c : {Case{K::Replay, true}, Case{K::Display3D, true}, Case{K::RingMarkers, true},
                          Case{K::Register, true}, Case{K::StrayPoints, true}, Case{K::ColorSmooth, true},
                          Case{K::Save, true}, Case{K::PointCloud, true}, Case{K::FQCAnalysis, false},
                          Case{K::Commit, true}})
        EXPECT_EQ(static_cast<bool>(makeProcessingStep({c.kind}, sequence)), c.built) << kindName(c.kind);
}

// Gives the fixture's sequence a recording file on disk, without which nothing is queued, and
// makes the test thread count as the main thread. Tests that count queued steps hold the worker
// first, queue, compare, and finish with releaseStopped, so that no real processing takes place.
class PipelineBuilder : public CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        // The process id and the test name keep the path distinct between test programs running
        // side by side and between the tests of this fixture.
        recordingPath = std::filesystem::temp_directory_path() /
                        ("kyr-pipeline-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".qvr");
        // The content is never replayed in these tests; what matters for queueing is that the file
        // exists.
        std::ofstream(recordingPath) << "recording";
        Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()),
                                                           String(L"Recording"), true)
            ->setFilePath(String(recordingPath.string()));
        // Needed for the tests that switch the cloud off: without developer options the cloud is
        // requested whatever processCloud says.
        setOption<bool>(L"ShowDeveloperOptions", true);
        // Kept so that TearDown can put the earlier main thread back for the tests that follow.
        m_mainThread = Tam::MainThreadIdContainer::mainThreadID();
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    }
    void TearDown() override
    {
        // Clears a stop that may still be set if a test ended early; otherwise the steps of later
        // tests would be skipped.
        setProgressStatus(0);
        Tam::MainThreadIdContainer::setMainThreadID(m_mainThread);
        std::filesystem::remove(recordingPath);
        CreatorFixture::TearDown();
    }
    static Options& options() { return *KyrPlugin::opts(); }
    static SmartPtr<Tam::FunctorThread> worker4() { return KyrPlugin::plugin(nullptr)->functorThread(4); }

    // Holds worker 4 until the returned promise is set, so that what is queued does not run yet.
    static std::promise<void> holdWorker()
    {
        // If a test returns early, the promise is destroyed unset. That also makes the future
        // ready, and since the functor only waits and never reads a value, the worker goes on
        // instead of blocking for good.
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        // The functor captures its own copy of the shared future, so the state it waits on
        // outlives this function.
        worker4()->addFunctorToQueue(Tam::makeFunctor([opened] { opened.wait(); }));
        return gate;
    }

    // Lets the queued steps through with a stop requested, so that each ends
    // at once, and runs what they handed to the user-interface queue.
    static void releaseStopped(std::promise<void>& gate)
    {
        // The stop has to be set before the gate opens. In the other order the worker could start
        // the first step's real work before it sees the stop.
        setProgressStatus(0x9807);
        gate.set_value();
        EXPECT_TRUE(worker4()->waitUntilIdle(KyrTest::kHangBound));
        // Runs after the worker is idle, so that everything the steps handed over is already in
        // the queue.
        Tam::DelayedAppInterfaceOperations::instance().processPending();
        // Reset last, since both the steps and the pending operations should still see the stop.
        setProgressStatus(0);
    }

    std::filesystem::path recordingPath;

private:
    std::thread::id m_mainThread;
};

TEST_F(PipelineBuilder, OptionsGiveTheRequestWithoutBeingChanged)
{
    struct Case {
        bool developer, cloud, markers, qualityCheck, compact;
        std::uint32_t requested;
    };
    // The quality check outranks the cloud setting. In the fifth row cloud and markers are both
    // on, but the request is 0x1E0000 plus the quality-check bit. In the last row the cloud,
    // otherwise forced without developer options, is dropped in the same way, while compacting
    // stays.
    const Case cases[] = {
        {true, true, false, false, false, kUsual},
        {true, false, false, false, false, 0x1E0000},
        {false, false, false, false, false, kUsual}, // without developer options the cloud is always requested
        {true, true, true, false, false, kUsual | ProcessMarker},
        {true, true, true, true, false, 0x1E0000 | ProcessFQC}, // the chain brings cloud and markers back itself
        {false, false, true, true, true, 0x1E0000 | ProcessFQC | ProcessCompact},
    };
    for (const Case& c : cases) {
        // Each row sets all five options, so nothing carries over from the row before.
        setOption<bool>(L"ShowDeveloperOptions", c.developer);
        options().processCloud(c.cloud);
        options().processMarker(c.markers);
        setOption<bool>(L"processFQC", c.qualityCheck);
        setOption<bool>(L"processCompactProject", c.compact);
        EXPECT_EQ(requestedProcessingSteps(sequence), c.requested) << c.developer << c.cloud << c.markers << c.qualityCheck;
        // The request leaves out cloud and markers when the quality check is on; these two checks
        // make sure that this happens in the returned mask and not in the user's options.
        EXPECT_EQ(options().processCloud(), c.cloud);
        EXPECT_EQ(options().processMarker(), c.markers);
    }
    EXPECT_EQ(requestedProcessingSteps(SmartPtr<Sequence>()), 0u);
}

TEST_F(PipelineBuilder, QueuesTheBuiltStepsAndRestartsAStaleState)
{
    // Work left over from earlier tests would distort the counts, so the worker has to be idle
    // before it is held.
    ASSERT_TRUE(worker4()->waitUntilIdle(KyrTest::kHangBound));
    std::promise<void> gate = holdWorker();
    // A cloud done but no longer requested: the state goes back to 0 before anything is queued.
    options().processCloud(false);
    // 0x3E0000 is done and the request is now 0x1E0000. The dropped cloud bit triggers the
    // restart, so six steps are queued instead of the few that a finished sequence would get.
    sequence->processState(kUsual | ProcessCaptured);
    const std::size_t before = worker4()->pendingFunctors();
    // Replay Register Stray Color Save Commit.
    EXPECT_EQ(queueSequenceProcessing(worker4(), sequence, false), 6);
    EXPECT_EQ(worker4()->pendingFunctors(), before + 6);
    EXPECT_EQ(sequence->processState(), 0u);
    // The last argument of queueSequenceProcessing ends up in this option: false here, true for
    // the second sequence. The value passed along here is the opposite of the expected one each
    // time.
    EXPECT_FALSE(getOptionByName<bool>(options(), String(L"QuarnDisplay"), true));

    // Only the cloud missing: the state is kept; Display Save Cloud Display Commit.
    const SmartPtr<Sequence> second = newSequence(L"Scan-02");
    Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(second.get()), String(L"Recording"), true)
        ->setFilePath(String(recordingPath.string()));
    options().processCloud(true);
    // Everything but the cloud is done, so replay, registration, stray points and colours are not
    // queued again.
    second->processState(0x1E0000 | ProcessCaptured);
    EXPECT_EQ(queueSequenceProcessing(worker4(), second, true), 5);
    // Queueing alone does not mark the cloud as done; the held worker has not run its step yet.
    EXPECT_EQ(second->processState(), 0x1E0000u | ProcessCaptured);
    EXPECT_TRUE(getOptionByName<bool>(options(), String(L"QuarnDisplay"), false));
    releaseStopped(gate);
}

TEST_F(PipelineBuilder, NothingIsQueuedWithoutARecording)
{
    ASSERT_TRUE(worker4()->waitUntilIdle(KyrTest::kHangBound));
    std::promise<void> gate = holdWorker();
    // Compared again after all four refusals, so that a call which returns 0 but still queues
    // something is noticed.
    const std::size_t before = worker4()->pendingFunctors();
    sequence->processState(kUsual);
    std::filesystem::remove(recordingPath); // the recording object is there, its file is not
    EXPECT_EQ(queueSequenceProcessing(worker4(), sequence, true), 0);
    const SmartPtr<Sequence> bare = newSequence(L"Scan-02"); // no recording object at all
    EXPECT_EQ(queueSequenceProcessing(worker4(), bare, true), 0);
    EXPECT_EQ(queueSequenceProcessing(worker4(), SmartPtr<Sequence>(), true), 0);
    EXPECT_EQ(queueSequenceProcessing(SmartPtr<Tam::FunctorThread>(), sequence, true), 0);
    EXPECT_EQ(worker4()->pendingFunctors(), before);
    EXPECT_EQ(sequence->processState(), kUsual); // no restart either
    releaseStopped(gate);
}

TEST_F(PipelineBuilder, ProcessingStateOfThePlugin)
{
    ASSERT_TRUE(worker4()->waitUntilIdle(KyrTest::kHangBound));
    // A named object, so that it lives until the end of the test; a temporary would be gone before
    // the first check.
    const SetAside others(*folder);
    EXPECT_EQ(processingState(), SequencesAvailable);
    {
        std::promise<void> gate = holdWorker();
        // The sequence is still in the folder, so pending work takes precedence over an available
        // sequence.
        EXPECT_EQ(processingState(), PostProcessing); // not 30000 while functors are pending
        gate.set_value();
        ASSERT_TRUE(worker4()->waitUntilIdle(KyrTest::kHangBound));
    }
    folder->rmChild(sequence.get(), Tam::ChildFlag::Quiet);
    EXPECT_EQ(processingState(), NothingToProcess);
    SmartPtr<Tam::SequenceScan> scan(new Tam::SequenceScan());
    scan->init();
    folder->addChild(scan, Tam::ChildFlag::Quiet);
    EXPECT_EQ(processingState(), ScansOnly);
    // The same precedence holds when the folder contains just a scan.
    std::promise<void> gate = holdWorker();
    EXPECT_EQ(processingState(), PostProcessing);
    gate.set_value();
    ASSERT_TRUE(worker4()->waitUntilIdle(KyrTest::kHangBound));
    // Taken out again so that the scan does not stay in the model for later tests.
    folder->rmChild(scan.get(), Tam::ChildFlag::Quiet);
}

TEST_F(PipelineBuilder, AProcessedScanIsQueuedAgainOnlyWhenItsStepsNoLongerMatch)
{
    ASSERT_TRUE(worker4()->waitUntilIdle(KyrTest::kHangBound));
    // Derived from the recording's name, so it is as distinct as that name and can be deleted as a
    // whole at the end.
    const std::filesystem::path project = recordingPath.parent_path() / (recordingPath.stem().string() + "-project");
    Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(project));
    SmartPtr<Tam::SequenceScan> scan(new Tam::SequenceScan());
    scan->init();
    folder->addChild(scan, Tam::ChildFlag::Quiet);
    folder->rmChild(sequence.get(), Tam::ChildFlag::Quiet); // the scan stands in its sequence's place
    scan->addField(sequence, String(L"Scan"), Tam::FieldFlag::Reference);
    // Marks exactly the requested steps as done, whatever the options are at this point, so the
    // first call below finds nothing to redo.
    sequence->processState(requestedProcessingSteps(sequence));
    std::promise<void> gate = holdWorker();
    EXPECT_EQ(reprocessSequenceScan(worker4(), scan), 0); // matches the options
    // The stray-point bit is now done but no longer requested, which counts as a difference and
    // brings the scan's sequence back into the queue.
    options().processStray(false);
    EXPECT_GT(reprocessSequenceScan(worker4(), scan), 0);
    std::filesystem::remove(recordingPath);
    // The options are unchanged since the call that queued steps, so the missing file is what
    // makes the difference.
    EXPECT_EQ(reprocessSequenceScan(worker4(), scan), 0); // its recording is gone
    EXPECT_EQ(reprocessSequenceScan(worker4(), SmartPtr<Tam::SequenceScan>()), 0);
    // The queued steps have to finish before the repository and its folder are taken away below.
    releaseStopped(gate);
    // Reprocessing may have taken the scan out of its folder, so the parent is checked before it
    // is used.
    if (scan->getParent()) scan->getParent()->rmChild(scan.get(), Tam::ChildFlag::Quiet);
    // The repository is detached before its directory is deleted, so that the model does not keep
    // one whose files are gone.
    Tam::Models::instance().context(-1)->setScanRepository(nullptr);
    std::filesystem::remove_all(project);
}

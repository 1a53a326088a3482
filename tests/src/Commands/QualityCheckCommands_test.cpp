// The quality-check commands queue on worker thread 4: the final quality
// check a five-step chain per selected sequence and one Stop("Main") after
// them, keeping the sequences' processing state; the report, once a folder
// is chosen, one report task.
#include "tests/support/HeldWorker.h"
#include "tests/support/SelectedInTree.h"
#include "tests/support/PluginFixture.h"

#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Commands/QualityCheckCommands.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/DlgFilename.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

class QualityCheckCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = PluginTest::isolateSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        run = std::make_unique<PluginTest::PluginRun>();
        ASSERT_EQ(run->initResult(), 1);
        worker = PluginServices::worker(4);
        ASSERT_TRUE(worker);
        selected = std::make_unique<KyrTestSupport::SelectedInTree>();
        Tam::DlgFilename::clearRuns();
    }
    void TearDown() override
    {
        Tam::DlgFilename::scriptAnswers({});
        setProgressStatus(0);
        selected.reset();
        run.reset();
    }
    SmartPtr<Tam::Sequence> select(const wchar_t* name, std::uint32_t state)
    {
        SmartPtr<Tam::Sequence> s(new Tam::Sequence());
        s->init();
        s->setName(String(name));
        s->processState(state);
        owned.push_back(SmartPtr<Tam::Object>(s.get()));
        selected->add(s.get());
        return s;
    }
    Tam::CommandInterf& command(const wchar_t* token) { return *Tam::UIDispatcher::getCommand(String(token)); }

    std::filesystem::path dir;
    std::unique_ptr<PluginTest::PluginRun> run;
    SmartPtr<Tam::FunctorThread> worker;
    std::vector<SmartPtr<Tam::Object>> owned;
    std::unique_ptr<KyrTestSupport::SelectedInTree> selected;
    Tam::StateContext context;
};

TEST_F(QualityCheckCommands, TwoSequencesQueueTwoChainsOfFiveAndOneStop)
{
    // Ring markers and a cloud already there: the check keeps them.
    const auto a = select(L"Room-01", 0x7F0000);
    const auto b = select(L"Room-02", 0x010000);
    KyrTestSupport::HeldWorker held(*worker);
    EXPECT_EQ(command(L"KyrCmd:FinalQualityCheck").execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(held.queued(), 2u * 5u + 1u);
    EXPECT_EQ(a->processState(), 0x7F0000u);
    EXPECT_EQ(b->processState(), 0x010000u);
    EXPECT_TRUE(held.releaseStopped());
    // The label of the plural message "<label> 2 Scans".
    EXPECT_EQ(String::loadFromResource(KyrCommand_FinalQualityCheck::kLabel, &PluginServices::resourceModule()),
              String(L"Final Quality Analysis of"));
}

TEST_F(QualityCheckCommands, APointCloudThatGivesNoSequenceIsLeftOutAndAloneFailsTheCheck)
{
    // A point cloud whose sequence is gone: nothing of it can be checked.
    SmartPtr<Tam::SequenceScan> cloud(new Tam::SequenceScan());
    cloud->init();
    cloud->setName(String(L"Room-01"));
    selected->add(cloud.get());
    {
        KyrTestSupport::HeldWorker held(*worker);
        EXPECT_EQ(command(L"KyrCmd:FinalQualityCheck").execute(context), Tam::CommandResult::Failed);
        EXPECT_EQ(held.queued(), 1u) << "only Stop(\"Main\")";
        EXPECT_TRUE(held.releaseStopped());
    }
    // Beside a sequence it is left out and the sequence is checked.
    select(L"Room-02", 0);
    KyrTestSupport::HeldWorker held(*worker);
    EXPECT_EQ(command(L"KyrCmd:FinalQualityCheck").execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(held.queued(), 5u + 1u);
    EXPECT_TRUE(held.releaseStopped());
}

TEST_F(QualityCheckCommands, TheReportAsksForItsFolderAndQueuesNothingWhenCancelled)
{
    {
        KyrTestSupport::HeldWorker held(*worker);
        EXPECT_EQ(command(L"KyrCmd:FQCReport").execute(context), Tam::CommandResult::Done);
        EXPECT_EQ(held.queued(), 0u) << "cancelled";
    }
    const auto runs = Tam::DlgFilename::runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].title, String(L"Select FQC Folder"));
    EXPECT_FALSE(runs[0].directory.isEmpty());

    const std::filesystem::path chosen = dir / "fqc";
    std::filesystem::create_directories(chosen);
    Tam::DlgFilename::scriptAnswers({String(chosen.wstring())});
    KyrTestSupport::HeldWorker held(*worker);
    EXPECT_EQ(command(L"KyrCmd:FQCReport").execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(held.queued(), 1u);
    EXPECT_TRUE(held.releaseStopped());
}

TEST_F(QualityCheckCommands, EnabledRules)
{
    // No project directory and no selection here: the check is disabled, the report is not.
    EXPECT_EQ(command(L"KyrCmd:FinalQualityCheck").evaluateStatus(context).accessibility, 2);
    EXPECT_EQ(command(L"KyrCmd:FQCReport").evaluateStatus(context).accessibility, 3);
    // While post-processing runs both are.
    KyrTestSupport::HeldWorker held(*worker);
    ASSERT_TRUE(KyrCmdTools::postProcessingRuns());
    EXPECT_EQ(command(L"KyrCmd:FQCReport").evaluateStatus(context).accessibility, 2);
    select(L"Room-01", 0);
    EXPECT_EQ(command(L"KyrCmd:FinalQualityCheck").evaluateStatus(context).accessibility, 2);
}

} // namespace

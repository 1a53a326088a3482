// The scan-placement commands follow the host's mode: the toggle shows it
// pressed while active and ends or starts it, disabled (still showing the
// mode) while post-processing runs; the end command does nothing while the
// host's end view is not enabled.
#include "tests/support/HeldWorker.h"
#include "tests/support/PluginFixture.h"

#include "src/Base/PluginServices.h"

#include "TamLib/Command.h"
#include "TamLib/EasyRegistration.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// A host view of the mode: enabled as `enabled` says, switching the mode when run.
class PlacementView : public Tam::Command {
public:
    PlacementView(const wchar_t* token, bool start) : Command(String(token), nullptr), m_start(start) {}
    bool evaluate(Tam::StateContext&) override { return enabled; }
    int execute(Tam::StateContext&) override
    {
        ++runs;
        Tam::EasyRegistration::setEasyRegActivated(m_start);
        return Tam::CommandResult::Done;
    }
    bool enabled = true;
    int runs = 0;

private:
    bool m_start;
};

Tam::CommandStatus status(const wchar_t* token, Tam::StateContext& context)
{
    return Tam::UIDispatcher::getCommand(String(token))->evaluateStatus(context);
}

} // namespace

TEST(ScanPlacement, TheToggleFollowsTheHostsModeAndSwitchesIt)
{
    PluginTest::isolateSettings("scan-placement");
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    Tam::StateContext context;
    Tam::EasyRegistration::setEasyRegActivated(false);
    {
        // A host without the views: the host's answer 1.
        EXPECT_EQ(status(L"KyrCmd:EasyReg", context).accessibility, 1);
        EXPECT_EQ(status(L"KyrCmd:EndEasyReg", context).accessibility, 1);
    }
    PlacementView start(L"Quarn:EasyRegistrationView", true), end(L"Quarn:EndEasyRegistrationView", false);
    end.enabled = false;

    // Off: the start view's accessibility, not pressed.
    EXPECT_EQ(status(L"KyrCmd:EasyReg", context).accessibility, 3);
    EXPECT_EQ(status(L"KyrCmd:EasyReg", context).switchability, 2);
    start.enabled = false;
    EXPECT_EQ(status(L"KyrCmd:EasyReg", context).accessibility, 2) << "follows the start view";
    start.enabled = true;
    // The end command does nothing while the host's end view is disabled.
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:EndEasyReg"), context), Tam::CommandResult::Done);
    EXPECT_EQ(end.runs, 0);

    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:EasyReg"), context), Tam::CommandResult::Done);
    EXPECT_EQ(start.runs, 1);
    EXPECT_TRUE(Tam::EasyRegistration::isEasyRegActivated());
    // On: the end view's accessibility, pressed.
    end.enabled = true;
    EXPECT_EQ(status(L"KyrCmd:EasyReg", context).accessibility, 3);
    EXPECT_EQ(status(L"KyrCmd:EasyReg", context).switchability, 1);
    end.enabled = false;
    EXPECT_EQ(status(L"KyrCmd:EasyReg", context).accessibility, 2) << "follows the end view";
    end.enabled = true;
    {
        // Post-processing runs: disabled, still pressed.
        KyrTestSupport::HeldWorker held(*PluginServices::worker(4));
        EXPECT_EQ(status(L"KyrCmd:EasyReg", context).accessibility, 2);
        EXPECT_EQ(status(L"KyrCmd:EasyReg", context).switchability, 1);
        EXPECT_TRUE(held.releaseStopped());
    }
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:EasyReg"), context), Tam::CommandResult::Done);
    EXPECT_EQ(end.runs, 1);
    EXPECT_FALSE(Tam::EasyRegistration::isEasyRegActivated());
    EXPECT_EQ(start.runs, 1);

    // The end command ends an active mode.
    Tam::EasyRegistration::setEasyRegActivated(true);
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:EndEasyReg"), context), Tam::CommandResult::Done);
    EXPECT_EQ(end.runs, 2);
    EXPECT_FALSE(Tam::EasyRegistration::isEasyRegActivated());
}

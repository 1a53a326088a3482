// "KyrCmd:CreateMesh" before the host meshes anything: a project without a
// clipping box gets the message that asks for one, and no selection is made.
#include "tests/support/PluginFixture.h"

#include "src/Commands/MeshCommands.h"

#include "TamLib/ClippingBox.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

#include <gtest/gtest.h>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

TEST(MeshCommand, AProjectWithoutClippingBoxIsAskedForOne)
{
    PluginTest::PluginRun plugin;
    std::vector<String> messages;
    Tam::setMessageBoxPresenter([&](const String& text, unsigned, bool) {
        messages.push_back(text);
        return Tam::MessageBoxAnswer::Ok;
    });
    KyrCmdCreateMesh command;
    Tam::StateContext context;
    EXPECT_EQ(command.execute(context), Tam::CommandResult::Done);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], String(L"No clipping box found. Please create a clipping box to define the volume that "
                                  L"should be meshed."));
    EXPECT_TRUE(Tam::Models::instance().theRoot(-1)->getSelectionList()->objects().empty());

    // With a box the question is not asked again (the host's mesh command does the rest).
    SmartPtr<Tam::ClippingBox> box(new Tam::ClippingBox());
    box->init();
    box->setName(String(L"ClippingBox"));
    Tam::Models::instance().theRoot(-1)->addChild(SmartPtr<Tam::Object>(box.get()), Tam::ChildFlag::Quiet);
    EXPECT_EQ(command.execute(context), Tam::CommandResult::Done);
    EXPECT_EQ(messages.size(), 1u);
    Tam::Models::instance().theRoot(-1)->rmChild(box.get(), Tam::ChildFlag::Quiet);
    Tam::setMessageBoxPresenter({});
}

} // namespace

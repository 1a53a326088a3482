// The tracking-details command acts only on one selected sequence, also when
// it is executed without being evaluated first (as a key binding may).
#include "tests/support/LoopFixture.h"

#include "src/DataStructures/Video.h"
#include "src/LiveLoop/KyrCommand.h"

#include "TamLib/UIDispatcher.h"

namespace loop_test {
namespace {

using TrackingDetailsCommand = LoopFixture;

std::size_t videosBelow(const Tam::Object& parent)
{
    std::size_t n = 0;
    for (const auto& child : parent.children()) n += dynamic_cast<const Tam::Video*>(child.get()) != nullptr;
    return n;
}

TEST_F(TrackingDetailsCommand, OpensAViewOfTheSelectedSequenceOnly)
{
    const auto sequence = newSequence();
    SmartPtr<Tam::Frame> frame(new Tam::Frame());
    frame->init();
    sequence->frames()->addChild(SmartPtr<Tam::Object>(frame.get()));
    const std::size_t videos = videosBelow(*sequence);
    const String token(L"Kyr:ViewTrackingDetails");

    struct Case {
        const char* what;
        Tam::Object* target;
        int result;
        std::size_t videosAfter;
    };
    const Case cases[] = {
        {"nothing selected", nullptr, Tam::CommandResult::NoTarget, videos},
        {"a frame of the sequence", frame.get(), Tam::CommandResult::NoTarget, videos},
        {"the sequence's frame list", sequence->frames(), Tam::CommandResult::NoTarget, videos},
        {"the sequence", sequence.get(), Tam::CommandResult::Done, videos + 1},
    };
    for (const Case& c : cases) {
        Tam::StateContext context;
        context.target = c.target;
        EXPECT_EQ(Tam::UIDispatcher::execute(token, context), c.result) << c.what;
        EXPECT_EQ(videosBelow(*sequence), c.videosAfter) << c.what;
    }
}

} // namespace
} // namespace loop_test

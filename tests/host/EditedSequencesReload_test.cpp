// What the sequence editor and splitter change in a project stays when the
// host saves it and a fresh host process opens it again: the frames the
// editor deleted are gone, the frames it cut off or the splitter split off
// stand in sequences of their own, and every scan still loads.
#include "tests/support/HostProcess.h"
#include "tests/support/SavedProject.h"

#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/Views/DlgSequenceEditor.h"
#include "src/Views/DlgSequenceSplitter.h"
#include "src/Views/SequenceViewCommands.h"
#include "src/Views/ViewResources.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"
#include "TamLib/ViewHost.h"
#include "Tam3d/Base3dViewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using namespace ViewResources;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// The frame indices of each sequence of a project file's scans folder, in child order.
std::vector<std::vector<unsigned>> sequencesOf(const std::filesystem::path& projectFile)
{
    // Reads the file into a context of its own, so its objects stay apart from those already
    // loaded, and puts the previous context back at the end. A failed read is only recorded by
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the caller then
    // compares whatever was loaded.
    Tam::Models& models = Tam::Models::instance();
    const int previous = models.context()->id();
    models.setCurrentContext(models.addContext());
    std::vector<std::vector<unsigned>> out;
    {
        // The inner block drops this reference to the root while its own context is still the
        // current one.
        SmartPtr<Tam::RootObject> root(new Tam::RootObject());
        std::string message;
        EXPECT_EQ(KyrFile::read(*root, String(projectFile.string()), &message), 0) << message;
        for (const SmartPtr<Tam::Object>& child : root->inqDefaultScansFolder()->children())
            if (auto* s = dynamic_cast<Tam::Sequence*>(child.get())) {
                std::vector<unsigned> indices;
                // The filter accepts each frame. The index is the frame's own number, not its
                // place, so a sequence that lost frame 2 of 3 gives {1, 3}.
                for (const auto& f : s->frames()->fields([](Tam::Frame*) { return true; })) indices.push_back(f->index());
                out.push_back(indices);
            }
    }
    models.setCurrentContext(previous);
    return out;
}

// Prepares process-wide state for opening views without a user: this thread becomes the main
// thread, the host views are installed afresh, and message boxes are answered Yes. TearDown
// removes the viewers before it resets the view host.
class EditedSequencesReload : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Tam::ViewHost::instance().reset();
        Tam::Base3dViewer::installHostViews();
        Tam::setMessageBoxPresenter([](const String&, unsigned, bool) { return Tam::MessageBoxAnswer::Yes; });
    }
    void TearDown() override
    {
        Tam::setMessageBoxPresenter({});
        Tam::BaseViewer::removeAllViewers();
        Tam::ViewHost::instance().reset();
    }
    template <class View>
    static View* openView(const wchar_t* token, Tam::Object* target)
    {
        // Runs the command on the target, then returns the first open viewer of type View, or null
        // if there is none. A viewer of the same type left over from an earlier case could be
        // found instead, so the test removes all viewers after each edit.
        Tam::StateContext context;
        context.target = target;
        EXPECT_EQ(Tam::UIDispatcher::getCommand(String(token))->execute(context), Tam::CommandResult::Done);
        for (int i = 0; i < Tam::BaseViewer::getNumViewers(); ++i)
            if (auto* v = dynamic_cast<View*>(Tam::BaseViewer::getViewer(i))) return v;
        return nullptr;
    }
    // Sets the slider's stored position and then sends the scroll message, as a user's drag would
    // do both. Positions count from 0 while frame indices count from 1: position 1 is frame 2.
    static void slide(Tam::DialogFrame& view, int position)
    {
        view.window()->control(IDC_SLIDER_FRAME_RANGE)->position = position;
        view.scroll(IDC_SLIDER_FRAME_RANGE, 8, position);
    }
};

TEST_F(EditedSequencesReload, DeletedCutAndSplitFramesStayAsEditedInAFreshHost)
{
    struct Case {
        const char* name;
        std::function<void(Tam::Sequence&)> edit;
        std::vector<std::vector<unsigned>> expected;  // frame indices per sequence of the scans folder
        // Cutting and splitting keep all three scans; deleting two frames leaves one.
        std::size_t scans;                             // scans the fresh host lists
    };
    const Case cases[] = {
        {"editor cuts frame 2 off",
         [](Tam::Sequence& s) {
             auto* editor = openView<DlgSequenceEditor>(L"Sequence:OpenEditor", &s);
             ASSERT_TRUE(editor);
             slide(*editor, 1);
             // With no slide after this click the selection is frame 2 alone, so the cut gives {1,
             // 3} and {2}.
             editor->click(IDC_BUTTON_SELECTION);
             editor->click(IDC_CUT_OUT_FRAMES);
         },
         {{1, 3}, {2}}, 3},
        {"editor deletes frames 2 and 3 with their scans",
         [](Tam::Sequence& s) {
             auto* editor = openView<DlgSequenceEditor>(L"Sequence:OpenEditor", &s);
             ASSERT_TRUE(editor);
             slide(*editor, 1);
             editor->click(IDC_BUTTON_SELECTION);
             // Moving on after the selection click extends the range from position 1 to 2, that is
             // frames 2 and 3.
             slide(*editor, 2);
             editor->click(IDC_DELETE_FRAMES);
         },
         {{1}}, 1},
        {"splitter splits at frame 3",
         [](Tam::Sequence& s) {
             auto* splitter = openView<DlgSequenceSplitter>(L"Sequence:OpenSplitter", &s);
             ASSERT_TRUE(splitter);
             // The frame at the slider opens the second part: position 2 gives {1, 2} and {3}.
             slide(*splitter, 2);
             splitter->click(IDC_BUTTON_SPLIT_SEQUENCE);
             // EXPECT lets the window still be closed below when the count is wrong.
             EXPECT_EQ(splitter->parts().size(), 2u);
             splitter->destroyWindowFrame();
         },
         {{1, 2}, {3}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dir = HostTest::scratchFolder("edited");
        const auto folder = dir / "project";
        {
            HostTest::SavedProject project(folder, false);
            ASSERT_EQ(project.saved, 3u);
            // A failed ASSERT inside the edit leaves only that lambda; the loop carries on and
            // saves the project as it then stands.
            c.edit(*project.sequence);
            Tam::BaseViewer::removeAllViewers();
            std::string message;
            ASSERT_EQ(KyrFile::write(*Tam::Models::instance().theRoot(), String((folder / "project.kyrp").string()),
                                     Tam::ModelFormat::Tagged, false, &message),
                      0)
                << message;
            // The project leaves this process: what the edit added goes with the sequence.
            Tam::Object* scans = Tam::Models::instance().theRoot()->inqDefaultScansFolder();
            // This follows the write, so the file keeps the sequences removed here from memory.
            for (const SmartPtr<Tam::Object>& child : scans->children())
                if (child.get() != project.sequence.get()) scans->rmChild(child.get(), 0);
        }
        const auto result = HostTest::runHost({"--project", folder.string(), "--list-scans"}, dir);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Every scan the project refers to loads; the host saved the project again at its end.
        std::size_t listed = 0;
        // The first search has no newline, so an entry on the very first line counts; later ones
        // must start a line. "scan A\nscan B\n" is hit at 0 and at 6, which makes two.
        for (std::size_t at = result.out.find("scan "); at != std::string::npos; at = result.out.find("\nscan ", at + 1))
            ++listed;
        EXPECT_EQ(listed, c.scans) << result.out;
        EXPECT_EQ(result.out.find(" error "), std::string::npos) << result.out;
        // Read only after the host has ended, so this compares what the host wrote back, not just
        // what the edit saved.
        EXPECT_EQ(sequencesOf(folder / "project.kyrp"), c.expected);
    }
}

} // namespace

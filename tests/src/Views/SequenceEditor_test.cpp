// The sequence editor and splitter on an in-memory sequence in a 3-D view:
// what cut and delete leave in the tree, the slider's ticks, the frame
// highlights, markers and selection line, the splitter's parts, ticks,
// buttons and close requests, and the relay's deliveries.
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Views/DlgSequenceEditor.h"
#include "src/Views/DlgSequenceSplitter.h"
#include "src/Views/EditorMarkers.h"
#include "src/Views/SequenceViewCommands.h"
#include "src/Views/ViewResources.h"
#include "tests/src/DataStructures/TreeFixture.h"

#include "TamLib/Line.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/ObjectCommands.h"
#include "TamLib/StatusBar.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

#include <algorithm>
#include <thread>

using namespace Tamv6m2p4i30t0;
using namespace ViewResources;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Runs the editor and the splitter through their registered commands or directly, on sequences
// built in memory, and checks the results in the tree, the controls and the 3-D view. A test
// builds a sequence in the scratch folder, opens a window on it, drives it by setting control
// positions and sending scroll codes and clicks, then reads the folder back as lists of frame
// indices. The viewer list, the status bar, the message box presenter and the split-pending flag
// are shared process-wide, so SetUp and TearDown reset them, and tests that loop close their
// viewers or windows between rounds.
class SequenceViews : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // The test's own thread becomes the user-interface thread; the relay test depends on this
        // when it sends notifications from other threads.
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        StatusBar::clear();
        // The presenter captures the fixture and reads `answer` at each call, so a test can change
        // the reply between two clicks.
        setMessageBoxPresenter([this](const String&, unsigned, bool) { return answer; });
        // The flag is static and would otherwise carry over from a test that ended with a splitter
        // still open.
        DlgSequenceSplitter::setSplitPending(false);
    }
    void TearDown() override
    {
        // The presenter holds a pointer to this fixture, so it has to go before the fixture does.
        setMessageBoxPresenter({});
        // The viewers show objects of the tree, so they are closed while the tree still exists.
        BaseViewer::removeAllViewers();
        TreeFixture::TearDown();
    }

    // A sequence of `count` frames under the scratch folder; frame i has index
    // i and sits at (i, 0, 0); its "ScanPath" line has `pathPoints` points.
    SmartPtr<Sequence> makeSequence(unsigned count, int pathPoints = -1)
    {
        SmartPtr<Sequence> s(new Sequence());
        s->init();
        s->setName(String(L"Scan"));
        folder->addChild(s);
        for (unsigned i = 0; i < count; ++i) {
            SmartPtr<Frame> f(new Frame());
            f->init();
            f->index(i);
            f->flags(PoseValid);
            EXPECT_TRUE(s->add(f));
        }
        // The path is fetched after the frames are added and then overwritten as a whole by the
        // assign below, so its length depends only on `pathPoints`.
        const SmartPtr<Line> path = Videogrammetry::getFolder<Line>(SmartPtr<Object>(s.get()), String(L"ScanPath"), true);
        std::vector<Vek_1_1::Mat4d<double>> trafos;
        // A negative `pathPoints` means one point per frame. A smaller number leaves the last
        // frames without a path point: 50 frames with 30 points leave frames 30 to 49 without one.
        for (int i = 0; i < (pathPoints < 0 ? static_cast<int>(count) : pathPoints); ++i) {
            Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
            // Element (0, 3) is the x translation, so a marker's centre x tells directly which
            // path point it stands on.
            m(0, 3) = i;
            trafos.push_back(m);
        }
        path->trafosAttr()->assign(trafos);
        return s;
    }

    // An editor in a pane below a 3-D view of `s`, as the command opens it.
    DlgSequenceEditor& openEditor(const SmartPtr<Sequence>& s)
    {
        StateContext context;
        context.target = s.get();
        EXPECT_EQ(editorCommand().execute(context), CommandResult::Done);
        // Returns the first editor in the viewer list, so a test that opens several in turn must
        // remove the viewers in between or it gets the old one back.
        for (int i = 0; i < BaseViewer::getNumViewers(); ++i)
            if (auto* e = dynamic_cast<DlgSequenceEditor*>(BaseViewer::getViewer(i))) return *e;
        ADD_FAILURE() << "no editor";
        // ADD_FAILURE does not stop the test, so a reference must still be returned; the static
        // object outlives the call.
        static DlgSequenceEditor none;
        return none;
    }
    static Commands::OpenSequenceEditor& editorCommand()
    {
        // Relies on the command being registered under this name and with this type, as the cast's
        // result is dereferenced directly.
        return *dynamic_cast<Commands::OpenSequenceEditor*>(UIDispatcher::getCommand(String(L"Sequence:OpenEditor")));
    }
    static OpenSequenceSplitterCommand& splitterCommand()
    {
        return *dynamic_cast<OpenSequenceSplitterCommand*>(UIDispatcher::getCommand(String(L"Sequence:OpenSplitter")));
    }
    // Returns null when no splitter is in the viewer list, which is how tests check that it has
    // closed or never opened.
    static DlgSequenceSplitter* openSplitter()
    {
        for (int i = 0; i < BaseViewer::getNumViewers(); ++i)
            if (auto* s = dynamic_cast<DlgSequenceSplitter*>(BaseViewer::getViewer(i))) return s;
        return nullptr;
    }

    // The frame indices of every sequence in the folder, in child order.
    std::vector<std::vector<unsigned>> sequencesInFolder() const
    {
        std::vector<std::vector<unsigned>> out;
        // Children of other types, such as a sequence scan, are skipped and do not show up as
        // empty lists.
        for (const SmartPtr<Object>& child : folder->children())
            if (auto* s = dynamic_cast<Sequence*>(child.get())) {
                std::vector<unsigned> indices;
                // The predicate accepts every frame. Frames keep their index when they move to
                // another sequence, so the lists show where each original frame ended up.
                for (const auto& f : s->frames()->fields([](Frame*) { return true; })) indices.push_back(f->index());
                out.push_back(indices);
            }
        return out;
    }
    // Takes the first list by value because it is extended and returned; the caller's list stays
    // as it was.
    static std::vector<unsigned> concat(std::vector<unsigned> a, const std::vector<unsigned>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Both ends are included: range(5, 9) has five entries. With `from` above `to` the result is
    // empty.
    static std::vector<unsigned> range(unsigned from, unsigned to)
    {
        std::vector<unsigned> v;
        for (unsigned i = from; i <= to; ++i) v.push_back(i);
        return v;
    }
    // Moves the slider to `from`, presses the selection button to set the anchor there, then moves
    // on to `to`. The button press must come between the two moves. `to` may lie below `from`:
    // select(e, 10, 4) gives the range 4 to 10 with the anchor at 10.
    static void select(DlgSequenceEditor& e, int from, int to)
    {
        e.scroll(IDC_SLIDER_FRAME_RANGE, 4, from);
        e.window()->control(IDC_SLIDER_FRAME_RANGE)->position = from;
        e.scroll(IDC_SLIDER_FRAME_RANGE, 8, from);
        e.click(IDC_BUTTON_SELECTION);
        // The control's position is written before the scroll message so that the control and the
        // message's argument name the same frame.
        e.window()->control(IDC_SLIDER_FRAME_RANGE)->position = to;
        e.scroll(IDC_SLIDER_FRAME_RANGE, 8, to);
    }
    // Finds the display object that the editor's 3-D view made for a frame. The result is null if
    // there is none or if it is not a point set, so callers that need it assert it first.
    static _3PointSet* pointSetOf(DlgSequenceEditor& e, const Frame* f)
    {
        _3Root* root = e.shownViewer()->getOglViewer()->getRoot();
        return dynamic_cast<_3PointSet*>(root->lookupMatchToObject(f));
    }

    // Yes by default, so confirmations pass unless a test sets another answer.
    int answer = MessageBoxAnswer::Yes;
};

// Each row starts from a fresh 20-frame sequence and a new editor, and compares the whole folder,
// so a lost, doubled or misplaced frame shows up as well as a wrong cut.
TEST_F(SequenceViews, CutAndDeleteOnTwentyFrames)
{
    struct Case {
        const char* name;
        int button;
        bool splitting;
        int from, to;
        std::vector<std::vector<unsigned>> expected;  // edited sequence first, then the new ones
        const wchar_t* status;
    };
    // In splitting mode the frames behind the range move to a sequence of their own: cutting 5..9
    // leaves 0..4, 5..9 and 10..19. With a range that starts at 0 nothing remains in front, so the
    // edited sequence keeps the frames behind it and no extra cut is made.
    const std::vector<Case> cases = {
        {"cut 5..9", IDC_CUT_OUT_FRAMES, false, 5, 9, {concat(range(0, 4), range(10, 19)), range(5, 9)},
         L"Successfully cut off frames 5 to 9 to a new scan."},
        {"cut 5..9 splitting", IDC_CUT_OUT_FRAMES, true, 5, 9, {range(0, 4), range(5, 9), range(10, 19)},
         L"Successfully cut off frames 5 to 9 to a new scan."},
        {"cut 0..9 splitting", IDC_CUT_OUT_FRAMES, true, 0, 9, {range(10, 19), range(0, 9)},
         L"Successfully cut off frames 0 to 9 to a new scan."},
        {"delete 3..3", IDC_DELETE_FRAMES, false, 3, 3, {concat(range(0, 2), range(4, 19))},
         L"Successfully deleted frame 3 from scan."},
        {"delete 5..9", IDC_DELETE_FRAMES, false, 5, 9, {concat(range(0, 4), range(10, 19))},
         L"Successfully deleted frames 5 to 9 from scan."},
        {"delete 5..9 splitting", IDC_DELETE_FRAMES, true, 5, 9, {range(0, 4), range(10, 19)},
         L"Successfully deleted frames 5 to 9 from scan."},
        {"delete 0..4 splitting", IDC_DELETE_FRAMES, true, 0, 4, {range(5, 19)},
         L"Successfully deleted frames 0 to 4 from scan."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's sequences have to leave the folder, because sequencesInFolder lists
        // whatever sequences it finds there.
        for (const SmartPtr<Object>& child : folder->children()) folder->rmChild(child.get());
        StatusBar::clear();
        DlgSequenceEditor& editor = openEditor(makeSequence(20));
        if (c.splitting) editor.click(IDC_CHECK_SPLITTING_MODE);
        select(editor, c.from, c.to);
        EXPECT_EQ(editor.selectionRange(), std::make_pair(c.from, c.to));
        editor.click(c.button);
        EXPECT_EQ(sequencesInFolder(), c.expected);
        EXPECT_EQ(StatusBar::text(), String(c.status));
        // The extra cut of splitting mode is reported before the main message.
        EXPECT_EQ(StatusBar::shownTexts().size(), c.expected.size() == 3 || (c.splitting && c.from != 0 && c.button == IDC_DELETE_FRAMES) ? 2u : 1u);
        // Back to no selection, slider at the range's start.
        EXPECT_EQ(editor.anchor(), -1);
        EXPECT_FALSE(editor.window()->control(IDC_CUT_OUT_FRAMES)->enabled);
        // The slider returns to `from`, limited to the edited sequence's last position. After a
        // plain cut of 5..9, 15 frames remain and the position is 5; in splitting mode only 0..4
        // remain, so it is min(5, 4) = 4.
        EXPECT_EQ(editor.position(), std::min<int>(c.from, static_cast<int>(c.expected[0].size()) - 1));
        BaseViewer::removeAllViewers();
    }
}

// The first two clicks happen while the message box would answer Yes, so only the missing
// selection can be what stops them.
TEST_F(SequenceViews, CutAndDeleteAskFirstAndNeedASelection)
{
    DlgSequenceEditor& editor = openEditor(makeSequence(20));
    // No selection: neither deletes nor cuts anything.
    editor.click(IDC_DELETE_FRAMES);
    editor.click(IDC_CUT_OUT_FRAMES);
    EXPECT_EQ(sequencesInFolder(), (std::vector<std::vector<unsigned>>{range(0, 19)}));
    // Declined: nothing happens, no message.
    select(editor, 2, 4);
    // Cancel and No are tried on one button each; neither may count as consent.
    answer = MessageBoxAnswer::Cancel;
    editor.click(IDC_DELETE_FRAMES);
    answer = MessageBoxAnswer::No;
    editor.click(IDC_CUT_OUT_FRAMES);
    EXPECT_EQ(sequencesInFolder(), (std::vector<std::vector<unsigned>>{range(0, 19)}));
    // The status bar was cleared in SetUp, so this covers the clicks without a selection too.
    EXPECT_TRUE(StatusBar::shownTexts().empty());
}

TEST_F(SequenceViews, TicksFollowTheFrameCount)
{
    // The first element names the tuple type, which lets the others be plain braces. The highest
    // position is the frame count minus one; the tick distance is still 1 at a maximum of 19 and
    // already 2 at 21.
    for (const auto& [frames, maximum, frequency] : {std::tuple{1, 0, 1}, {41, 40, 2}, {20, 19, 1}, {22, 21, 2}}) {
        SCOPED_TRACE(frames);
        DlgSequenceEditor& editor = openEditor(makeSequence(static_cast<unsigned>(frames)));
        const Control& slider = *editor.window()->control(IDC_SLIDER_FRAME_RANGE);
        EXPECT_EQ(slider.rangeMax, maximum);
        EXPECT_EQ(slider.tickFrequency, frequency);
        // Stepping back from the first frame must stay at 0 and not go negative.
        editor.click(IDC_BUTTON_FRAME_BACK);
        EXPECT_EQ(editor.position(), 0);
        // Three clicks more than there are frames, so the last ones push against the end; with a
        // single frame every click does.
        for (int i = 0; i < frames + 3; ++i) editor.click(IDC_BUTTON_FRAME_FRONT);
        EXPECT_EQ(editor.position(), maximum);
        EXPECT_EQ(editor.window()->text(IDC_FRAME_NO), String::format(L"%d", maximum));
        BaseViewer::removeAllViewers();
    }
}

TEST_F(SequenceViews, HighlightsMarkersAndLineFollowTheSlider)
{
    // The path is shorter than the sequence on purpose: the end of the test selects frames that
    // have no path point.
    const SmartPtr<Sequence> s = makeSequence(50, 30);
    DlgSequenceEditor& editor = openEditor(s);
    const auto frames = editor.frameList();
    ASSERT_EQ(frames.size(), 50u);
    _3PointSet* f10 = pointSetOf(editor, frames[10].get());
    _3PointSet* f4 = pointSetOf(editor, frames[4].get());
    _3PointSet* f20 = pointSetOf(editor, frames[20].get());
    ASSERT_TRUE(f10 && f4 && f20);
    // Frame 20 is neither the current frame nor in the first selection, so its colour serves as
    // the untouched look.
    const ByteColour plain = f20->getScanPtDrawColor();

    // Selection from 10 back to 4: 4..10, anchor sphere at point 10, position sphere at 4.
    select(editor, 10, 4);
    EXPECT_EQ(editor.selectionRange(), std::make_pair(4, 10));
    ASSERT_TRUE(editor.anchorSphere() && editor.positionSphere() && editor.selectionLine());
    EXPECT_FLOAT_EQ(editor.anchorSphere()->attributes().centre().x, 10.0f);
    EXPECT_FLOAT_EQ(editor.positionSphere()->attributes().centre().x, 4.0f);
    // One line point per selected frame, both ends included: 4 to 10 makes seven.
    EXPECT_EQ(editor.selectionLine()->linePoints().size(), 7u);
    // The current frame in the selection: yellow and 3 times as large; the others blue.
    EXPECT_EQ(f4->getScanPtDrawColor(), (ByteColour{255, 255, 0}));
    EXPECT_FLOAT_EQ(f4->getPtSizeFactor(), 3.0f);
    EXPECT_EQ(f10->getScanPtDrawColor(), (ByteColour{0, 0, 255}));
    // Moving on: the selection shrinks to 5..10; frame 4 gets its look back, frame 5 is the current one.
    editor.click(IDC_BUTTON_FRAME_FRONT);
    // The anchor stays at 10 while the current frame moves from 4 to 5, so the range loses its
    // lower end.
    EXPECT_EQ(editor.selectionRange(), std::make_pair(5, 10));
    EXPECT_EQ(f4->getScanPtDrawColor(), plain);
    EXPECT_FLOAT_EQ(f4->getPtSizeFactor(), 1.0f);
    EXPECT_EQ(pointSetOf(editor, frames[5].get())->getScanPtDrawColor(), (ByteColour{255, 255, 0}));
    EXPECT_EQ(f10->getScanPtDrawColor(), (ByteColour{0, 0, 255}));
    // Clearing the selection gives the frames their look back.
    editor.click(IDC_BUTTON_SELECTION_CLEAR);
    EXPECT_EQ(f10->getScanPtDrawColor(), plain);
    EXPECT_EQ(editor.selectionLine(), nullptr);

    // Past the path's 30 points: no position sphere and no line, highlights still follow.
    select(editor, 28, 35);
    EXPECT_EQ(editor.positionSphere(), nullptr);
    EXPECT_EQ(editor.selectionLine(), nullptr);
    // The anchor at 28 still has a path point and keeps its sphere; only the position at 35 lies
    // past the last point, 29.
    ASSERT_NE(editor.anchorSphere(), nullptr);
    EXPECT_EQ(pointSetOf(editor, frames[35].get())->getScanPtDrawColor(), (ByteColour{255, 255, 0}));
    // Frame 31 has no path point either, yet it is blue: highlighting depends on the frames alone.
    EXPECT_EQ(pointSetOf(editor, frames[31].get())->getScanPtDrawColor(), (ByteColour{0, 0, 255}));
}

TEST_F(SequenceViews, HighlighterRestoresWhatItNoLongerNames)
{
    const SmartPtr<Sequence> s = makeSequence(4);
    DlgSequenceEditor& editor = openEditor(s);
    const auto frames = editor.frameList();
    _3PointSet* a = pointSetOf(editor, frames[0].get());
    _3PointSet* b = pointSetOf(editor, frames[1].get());
    _3PointSet* c = pointSetOf(editor, frames[2].get());
    // Gives this point set a look unlike the default, so that restoring the saved values can be
    // told from resetting to fixed ones.
    a->setScanPtDrawColor({10, 20, 30});
    a->setPtSizeFactor(2.0f);
    FrameHighlighter h({1, 2, 3}, 5.0f);
    h.setViewer(editor.shownViewer()->getOglViewer());
    h.apply({frames[0], frames[1]});
    b->setPtSizeFactor(7.0f);  // changed while held: kept, not saved again
    // Frame 0 is no longer named and gets its look back, frame 1 stays held with its first saved
    // look, and frame 2 is newly saved and coloured.
    h.apply({frames[1], frames[2]});
    EXPECT_EQ(a->getScanPtDrawColor(), (ByteColour{10, 20, 30}));
    EXPECT_FLOAT_EQ(a->getPtSizeFactor(), 2.0f);
    EXPECT_FLOAT_EQ(b->getPtSizeFactor(), 7.0f);
    EXPECT_EQ(c->getScanPtDrawColor(), (ByteColour{1, 2, 3}));
    EXPECT_EQ(h.heldCount(), 2u);
    // A highlighted point set that left the display is forgotten untouched.
    c->remove();
    h.reset();
    EXPECT_EQ(h.heldCount(), 0u);
    // The size from before the first apply returns, not the 7 that was set while the point set was
    // held.
    EXPECT_FLOAT_EQ(b->getPtSizeFactor(), 1.0f);
}

TEST(SplitPalette, FallsBackAndWraps)
{
    const std::vector<ByteColour> fallback = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {127, 0, 127}};
    // Yellow, black, white and cyan are all left out of the palette, which leaves nothing and
    // brings in the fallback.
    EXPECT_EQ(DlgSequenceSplitter::buildPalette({{255, 255, 0}, {0, 0, 0}, {255, 255, 255}, {0, 255, 255}}), fallback);
    EXPECT_EQ(DlgSequenceSplitter::buildPalette({}), fallback);
    // Only the unusable black entry is dropped; a near-black colour and its duplicate are both
    // kept in order.
    EXPECT_EQ(DlgSequenceSplitter::buildPalette({{0, 0, 0}, {9, 8, 7}, {9, 8, 7}}), (std::vector<ByteColour>{{9, 8, 7}, {9, 8, 7}}));
    // The offset, 6,720,000, is a multiple of every palette length from 1 to 8, among others, so
    // the check need not know how many colours there are.
    EXPECT_EQ(DlgSequenceSplitter::partColour(1), DlgSequenceSplitter::partColour(1 + 1000 * 16 * 4 * 3 * 5 * 7));
}

TEST_F(SequenceViews, SplitterSplitsDeletesAndRequestsReprocessing)
{
    const SmartPtr<Sequence> s = makeSequence(10);
    // Makes the sequence count as replayed. Without this state the command's accessibility is 2
    // instead of 3, as SplitterCommandStates checks.
    s->processAddState(0x20000);
    StateContext context;
    context.target = s.get();
    ASSERT_EQ(splitterCommand().evaluateStatus(context).accessibility, 3);
    ASSERT_EQ(splitterCommand().execute(context), CommandResult::Done);
    DlgSequenceSplitter* splitter = openSplitter();
    ASSERT_NE(splitter, nullptr);
    ASSERT_NE(splitter->window(), nullptr);
    ASSERT_NE(splitter->window()->control(IDC_SLIDER_FRAME_RANGE), nullptr);
    EXPECT_TRUE(DlgSequenceSplitter::splitPending());
    EXPECT_EQ(splitterCommand().evaluateStatus(context).switchability, 1);
    // Looks the control up and copies its ticks on every call, so each check sees the state after
    // the latest action.
    const auto ticks = [&] { return splitter->window()->control(IDC_SLIDER_FRAME_RANGE)->ticks; };
    // Ticks stand at each part's start and at the end of the last part, so one part of ten frames
    // gives 0 and 10.
    EXPECT_EQ(ticks(), (std::vector<int>{0, 10}));
    EXPECT_EQ(splitter->deleteButtons().size(), 1u);
    EXPECT_FALSE(splitter->deleteButtons()[0].coloured);

    // Split at 4: parts 0..3 and 4..9, ticks 0/4/10, two buttons 2 px apart.
    splitter->window()->control(IDC_SLIDER_FRAME_RANGE)->position = 4;
    splitter->click(IDC_BUTTON_SPLIT_SEQUENCE);
    EXPECT_EQ(sequencesInFolder(), (std::vector<std::vector<unsigned>>{range(0, 3), range(4, 9)}));
    EXPECT_EQ(ticks(), (std::vector<int>{0, 4, 10}));
    ASSERT_EQ(splitter->deleteButtons().size(), 2u);
    const auto& b0 = splitter->deleteButtons()[0];
    const auto& b1 = splitter->deleteButtons()[1];
    // The buttons are laid out over the slider's channel, not its whole rectangle, so that they
    // line up with the parts on the slider.
    const WindowRect channel = sliderChannelRect(splitter->window()->control(IDC_SLIDER_FRAME_RANGE)->rect);
    EXPECT_EQ(b0.rect.left, channel.left);
    EXPECT_EQ(b1.rect.left - b0.rect.right, 2);
    EXPECT_EQ(b1.rect.right, channel.right);
    EXPECT_EQ(b0.textColour, DlgSequenceSplitter::partColour(0));
    EXPECT_EQ(b1.textColour, DlgSequenceSplitter::partColour(1));
    EXPECT_EQ(splitter->partHighlighterCount(), 2u);
    // Splitting at a part's first frame or at the end does nothing.
    EXPECT_FALSE(splitter->splitAt(4));
    EXPECT_FALSE(splitter->splitAt(10));

    // Deleting the second part through its button: the host's removal reaches the view.
    splitter->click(b1.id);
    EXPECT_EQ(sequencesInFolder(), (std::vector<std::vector<unsigned>>{range(0, 3)}));
    EXPECT_EQ(splitter->parts().size(), 1u);
    // The end tick moves from 10 to 4, since only the four frames of the first part are left.
    EXPECT_EQ(ticks(), (std::vector<int>{0, 4}));

    // The second run closes the splitter.
    EXPECT_EQ(splitterCommand().execute(context), CommandResult::Done);
    EXPECT_EQ(openSplitter(), nullptr);
    EXPECT_FALSE(DlgSequenceSplitter::splitPending());
}

// Parts past the hundredth keep buttons that delete them.
TEST_F(SequenceViews, SplitterDeleteButtonsPastTheHundredthPartWork)
{
    const SmartPtr<Sequence> s = makeSequence(105);
    s->processAddState(0x20000);
    StateContext context;
    context.target = s.get();
    ASSERT_EQ(splitterCommand().execute(context), CommandResult::Done);
    DlgSequenceSplitter* splitter = openSplitter();
    ASSERT_NE(splitter, nullptr);
    // One frame per part: split off the last frame, again and again.
    for (int p = 104; p >= 1; --p) ASSERT_TRUE(splitter->splitAt(p)) << p;
    // The splits went straight to splitAt and not through the button, so the controls are brought
    // up to date before the buttons are read.
    splitter->updateAllUIElements();
    ASSERT_EQ(splitter->parts().size(), 105u);
    ASSERT_EQ(splitter->deleteButtons().size(), 105u);
    const auto& last = splitter->deleteButtons()[103];
    // The id carries the part's full index, 103, so it stays distinct past two digits.
    EXPECT_EQ(last.id, 10103);
    // Holding the sequence keeps it alive after its removal, so the checks below can still look
    // for it among the parts and ask for its parent.
    const SmartPtr<Sequence> doomed = splitter->parts()[103];
    ASSERT_EQ(sequenceFrames(*doomed).size(), 1u);
    EXPECT_EQ(sequenceFrames(*doomed)[0]->index(), 103u);
    splitter->click(last.id);
    const auto parts = splitter->parts();
    EXPECT_EQ(parts.size(), 104u);
    EXPECT_EQ(std::find(parts.begin(), parts.end(), doomed), parts.end());
    EXPECT_EQ(doomed->getParent(), nullptr);
    // The splitter's slider ends one past the last frame position, at the frame count: 104
    // single-frame parts give 104. The editor's slider ends at the count minus one.
    EXPECT_EQ(splitter->window()->control(IDC_SLIDER_FRAME_RANGE)->rangeMax, 104);
}

// Records the commands requested for an object through its command attribute.
class RequestRecorder : public Observer {
public:
    // Counts a notification only if it comes from an attribute, carries string-map info and the
    // attribute holds the expected key at that moment; then the command's name is taken from the
    // map. Anything else is ignored.
    int changedNotify(Observer* changed, Observer*) override
    {
        auto* a = dynamic_cast<Attribute*>(changed);
        const auto* info = a ? a->lookupNotifyInfo<InfoStringMapInfo>() : nullptr;
        if (info && a->getValueAsString() == String(AttrStrings::key(158)))
            requests.push_back(info->getInfoByKey(String(kCommandNameKey)));
        return 0;
    }
    // Requests in order of arrival with repeats kept, so comparing with a one-entry list also
    // catches a request sent twice.
    std::vector<String> requests;
};

TEST_F(SequenceViews, ClosingOnAScanRequestsProcessingPerPart)
{
    for (bool reprocess : {true, false}) {
        SCOPED_TRACE(reprocess);
        const SmartPtr<Sequence> s = makeSequence(6);
        // Created through its class object and not through the command, so that the test can
        // choose the reprocess flag itself.
        SmartPtr<DlgSequenceSplitter> splitter(dynamic_cast<DlgSequenceSplitter*>(DlgSequenceSplitter::Class()->create().get()));
        Base3dViewer* view = dynamic_cast<Base3dViewer*>(ViewHost::instance().openViewFor(SmartPtr<Object>(folder.get())));
        ASSERT_NE(view, nullptr);
        // The sequences and the host are set before the view goes into its pane, so it has both
        // when its window is made.
        splitter->setSequences(s, reprocess);
        splitter->setHost(view);
        ASSERT_TRUE(view->getViewFrame()->splitPaneBelow(100)->setView(splitter));
        ASSERT_TRUE(splitter->splitAt(3));
        std::vector<SmartPtr<RequestRecorder>> recorders;
        for (const auto& part : splitter->parts()) {
            recorders.emplace_back(new RequestRecorder());
            // Observers are attached after the split and before the close, so they record only
            // what closing requests, for both parts.
            part->commandAttr()->addObserver(recorders.back().get());
        }
        // This closes the window only; the smart pointer keeps the splitter, so its parts can
        // still be read below.
        splitter->destroyWindowFrame();
        for (std::size_t i = 0; i < recorders.size(); ++i) {
            EXPECT_EQ(recorders[i]->requests,
                      reprocess ? std::vector<String>{String(L"KyrCmd:ProcessScan")} : std::vector<String>{});
            // The recorder is detached before the vector releases it at the end of the round.
            splitter->parts()[i]->commandAttr()->removeObserver(recorders[i].get());
        }
        EXPECT_FALSE(DlgSequenceSplitter::splitPending());
    }
}

TEST_F(SequenceViews, RelayDeliversRemovalsNowAndNothingToAClosedView)
{
    const SmartPtr<Sequence> s = makeSequence(6);
    SmartPtr<DlgSequenceSplitter> splitter(dynamic_cast<DlgSequenceSplitter*>(DlgSequenceSplitter::Class()->create().get()));
    Base3dViewer* view = dynamic_cast<Base3dViewer*>(ViewHost::instance().openViewFor(SmartPtr<Object>(folder.get())));
    splitter->setSequences(s, false);
    splitter->setHost(view);
    ASSERT_TRUE(view->getViewFrame()->splitPaneBelow(100)->setView(splitter));
    ASSERT_TRUE(splitter->splitAt(2));
    // Keeps the second part alive while its removal is carried out on another thread.
    const SmartPtr<Sequence> second = splitter->parts()[1];
    // A removal from a worker thread reaches the view at once.
    std::thread([&] { second->executeAction(String(AttrStrings::key(0))); }).join();
    // The join has finished but no queue was processed, so the part can only be gone if the
    // removal was delivered directly.
    EXPECT_EQ(splitter->parts().size(), 1u);
    // Other notifications from a worker are queued for the user-interface thread.
    const std::size_t queued = DelayedAppInterfaceOperations::instance().pending();
    std::thread([&] { s->executeAction(String(AttrStrings::key(6))); }).join();
    // Compared with the count taken just before, so entries already waiting in the queue do not
    // matter.
    EXPECT_EQ(DelayedAppInterfaceOperations::instance().pending(), queued + 1);
    DelayedAppInterfaceOperations::instance().processPending();
    // After the view is gone nothing reaches it.
    splitter->destroyWindowFrame();
    splitter.reset();
    // No expectation follows: the test is that this removal and the queue run through without
    // reaching the released splitter.
    s->executeAction(String(AttrStrings::key(0)));
    DelayedAppInterfaceOperations::instance().processPending();
}

} // namespace

namespace {

TEST_F(SequenceViews, SplitterCommandStates)
{
    const SmartPtr<Sequence> plain = makeSequence(3);
    const SmartPtr<Sequence> replayed = makeSequence(3);
    replayed->processAddState(0x20000);
    SmartPtr<SequenceScan> scan(new SequenceScan());
    scan->init();
    folder->addChild(scan);
    struct Case {
        const char* name;
        Object* selected;
        bool open;
        int callContext;
        int accessibility, switchability;
    };
    // An open splitter keeps the command enabled even with nothing selected, since running it
    // again is what closes the window. In call context 3 the switch state is 0 whether it is open
    // or closed, and while open the command is disabled.
    const Case cases[] = {
        {"nothing selected", nullptr, false, 0, 2, 2},
        {"sequence not replayed", plain.get(), false, 0, 2, 2},
        {"replayed sequence", replayed.get(), false, 0, 3, 2},
        {"sequence scan", scan.get(), false, 0, 3, 2},
        {"open: pressed and enabled", nullptr, true, 0, 3, 1},
        {"open, call context 3", replayed.get(), true, 3, 2, 0},
        {"closed, call context 3", replayed.get(), false, 3, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag alone stands for an open splitter here; no window is created for these rows.
        DlgSequenceSplitter::setSplitPending(c.open);
        StateContext context;
        context.target = c.selected;
        context.callContext = c.callContext;
        const CommandStatus status = splitterCommand().evaluateStatus(context);
        EXPECT_EQ(status.accessibility, c.accessibility);
        EXPECT_EQ(status.switchability, c.switchability);
    }
    DlgSequenceSplitter::setSplitPending(false);
    // The editor wants a sequence.
    StateContext onScan;
    // A sequence scan is refused by the editor although the splitter command accepts it.
    onScan.target = scan.get();
    EXPECT_FALSE(editorCommand().evaluate(onScan));
    // The sequence without the replayed state is enough here, unlike for the splitter.
    onScan.target = plain.get();
    EXPECT_TRUE(editorCommand().evaluate(onScan));
}

// The command counts a sequence scan as a valid selection, so the lack of raw data only shows on
// execution. It must then report one exception on the root, open no splitter and leave no result.
TEST_F(SequenceViews, ScanWithoutRawDataReportsFD)
{
    SmartPtr<SequenceScan> scan(new SequenceScan());
    scan->init();
    folder->addChild(scan);
    StateContext state;
    state.target = scan.get();
    // Only the growth is checked, so exceptions recorded earlier do not disturb the test.
    const std::size_t before = context()->theRoot()->exceptions().size();
    EXPECT_EQ(splitterCommand().execute(state), CommandResult::NoTarget);
    const auto exceptions = context()->theRoot()->exceptions();
    ASSERT_EQ(exceptions.size(), before + 1);
    EXPECT_EQ(exceptions.back()->code(), 0xFD);
    EXPECT_EQ(openSplitter(), nullptr);
    EXPECT_EQ(splitterCommand().result(), nullptr);
}

} // namespace

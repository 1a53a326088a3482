/*
 * Keeps a slider over one sequence's frames in step with a number field, a marked range and the
 * markers in the 3-D view. The slider position is the current frame's index, and an anchor of 0 or
 * more means that a range is marked. Frame lists are read from the model anew on each call, so an
 * index holds only until the sequence changes. Cutting and deleting therefore end in the same
 * order: move the slider, reset its range, rewrite the number, refresh the view. The sequence and
 * the 3-D view have to be set before the window is created if the first update is to draw
 * anything.
 */
#include "src/Views/DlgSequenceEditor.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Views/ViewResources.h"

#include "TamLib/Line.h"
#include "TamLib/Models.h"
#include "TamLib/StatusBar.h"
#include "TamLib/SyncMessageBox.h"

#include <algorithm>
#include <mutex>

namespace Tam = Tamv6m2p4i30t0;
using namespace ViewResources;
using Tam::Sequence;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;
using FramePtr = Sequence::FramePtr;

KYR_DEFINE_PLUGIN_CLASS(DlgSequenceEditor, L"DlgSequenceEditor", Tam::BaseViewer)

namespace {

// Strings come from the module this class is registered with, so the plug-in's own resources are
// used.
String text(unsigned id) { return String::loadFromResource(id, DlgSequenceEditor::Class()->module()); }

constexpr unsigned kYesNoCancelQuestion = 0x23;  // MB_YESNOCANCEL | MB_ICONQUESTION
constexpr unsigned kYesNoQuestion = 0x24;        // MB_YESNO | MB_ICONQUESTION

} // namespace

// The points of the sequence's "ScanPath" line (its own coordinates); none without one.
static std::vector<Vec3d<float>> scanPathPoints(Sequence& sequence)
{
    // One point per transform of the line, taken from the translation column of its matrix.
    // Callers use a frame's index as the index into this list.
    std::vector<Vec3d<float>> points;
    const Tam::AllocMain lock(KyrAttr::currentContext());
    const SmartPtr<Tam::Line> path =
        Tam::Videogrammetry::getFolder<Tam::Line>(SmartPtr<Tam::Object>(&sequence), String(L"ScanPath"), false);
    // Without a line or its transforms the list is empty; every index then lies outside it and the
    // markers are taken away.
    if (!path || !path->trafosAttr()) return points;
    for (const Vek_1_1::Mat4d<double>& m : path->trafosAttr()->value())
        points.push_back({static_cast<float>(m(0, 3)), static_cast<float>(m(1, 3)), static_cast<float>(m(2, 3))});
    return points;
}

DlgSequenceEditor::DlgSequenceEditor() : BaseViewer(Tam::ViewerType::Any, {}, {}) {}

DlgSequenceEditor::~DlgSequenceEditor()
{
    // The highlighters restore their point sets; the shapes leave the view.
    if (m_viewer && m_viewer->getRoot()) {
        // The shapes are nodes of the displayed tree, so they are removed under its display lock.
        const std::unique_lock lock(m_viewer->getRoot()->displayLock());
        for (Tam::_3Object* shape : {static_cast<Tam::_3Object*>(m_anchorSphere.get()),
                                     static_cast<Tam::_3Object*>(m_positionSphere.get()),
                                     static_cast<Tam::_3Object*>(m_selectionLine.get())})
            if (shape) shape->remove();
        // Done here while the display lock is still held; the members themselves are destroyed
        // only after it is released.
        m_current.reset();
        m_selection.reset();
    }
}

// A null view detaches: both highlighters then get an empty viewer and updateDisplay returns at
// once.
void DlgSequenceEditor::attachViewer(Tam::Base3dViewer* view)
{
    m_view = view;
    m_viewer = view ? view->getOglViewer() : SmartPtr<Tam::OglViewer>();
    m_current.setViewer(m_viewer);
    m_selection.setViewer(m_viewer);
}

Tam::Base3dViewer* DlgSequenceEditor::shownViewer() const
{
    // m_view is a plain pointer that does not keep the view alive, so the host is asked whether it
    // knows the view before the view is used. The order of the tests matters.
    if (!m_view || !isKnownViewer(m_view) || m_view->getObject() != m_sequence.get()) return nullptr;
    return m_view;
}

int DlgSequenceEditor::paneHeight()
{
    const Tam::DialogTemplate* t = Tam::DialogTemplates::find(Class()->module(), String(L"DLGSEQUENCEEDITOR"));
    return t ? Tam::dialogUnitsToPixelsY(t->height) : 160;
}

// Only the size of the rectangle is used. The initial update reads and sets controls, so it runs
// after the window exists and is skipped when creation fails.
bool DlgSequenceEditor::createWindow(const Tam::WindowRect& rect, Tam::ViewWindow*, int)
{
    if (!DialogFrame::createWindow(Class()->module(), Class()->name())) return false;
    window()->setClientRect({0, 0, rect.width(), rect.height()});
    window()->setVisible(true);
    OnInitialUpdate();
    return true;
}

void DlgSequenceEditor::destroyWindow() { DialogFrame::destroyWindow(); }

// UpdateData(true) reads the two controls into the members through this method, and
// UpdateData(false) writes the members back.
void DlgSequenceEditor::DoDataExchange(Tam::DataExchange& exchange)
{
    exchange.text(IDC_FRAME_NO, m_frameNumber);
    exchange.check(IDC_CHECK_SPLITTING_MODE, m_splittingMode);
}

void DlgSequenceEditor::OnInitialUpdate()
{
    UpdateData(false);
    window()->enable(IDC_CUT_OUT_FRAMES, false);
    window()->enable(IDC_BUTTON_SELECTION_CLEAR, false);
    // The range comes before the number, because resetRange may clamp the position that
    // updateFrameNumber prints.
    resetRange();
    updateFrameNumber();
    updateDisplay();
    const struct {
        int id;
        unsigned tip;
    } buttons[] = {{IDC_BUTTON_FRAME_BACK, IDS_BUTTON_FRAME_BACK},   {IDC_BUTTON_FRAME_FRONT, IDS_BUTTON_FRAME_FRONT},
                   {IDC_BUTTON_SELECTION, IDS_BUTTON_SELECTION},     {IDC_BUTTON_SELECTION_CLEAR, IDS_BUTTON_SELECTION_CLEAR},
                   {IDC_DELETE_FRAMES, IDS_BUTTON_DELETE_FRAMES},    {IDC_CUT_OUT_FRAMES, IDS_BUTTON_CUT_OUT}};
    for (const auto& b : buttons) {
        // The icon of each of these buttons has the same number as the button's control id.
        if (Tam::Control* c = window()->control(b.id)) c->iconId = static_cast<unsigned>(b.id);
        addToolTip(b.id, text(b.tip));
    }
}

void DlgSequenceEditor::onCommand(int id, int code)
{
    if (code != Tam::WindowMessage::kClicked || !window()) return;
    switch (id) {
    // stepFrame changes only the controls, so the redraw of the 3-D view has to follow it.
    case IDC_BUTTON_FRAME_BACK: stepFrame(-1), updateDisplay(); break;
    case IDC_BUTTON_FRAME_FRONT: stepFrame(+1), updateDisplay(); break;
    case IDC_BUTTON_SELECTION: OnStartSelection(); break;
    case IDC_BUTTON_SELECTION_CLEAR: OnClearSelection(); break;
    case IDC_DELETE_FRAMES: OnDeleteFrames(); break;
    case IDC_CUT_OUT_FRAMES: OnCutOutFrames(); break;
    case IDC_CHECK_SPLITTING_MODE: UpdateData(true); break;
    default: break;
    }
}

void DlgSequenceEditor::OnHScroll(int code, int, int id)
{
    if (id != IDC_SLIDER_FRAME_RANGE || !window()) return;
    // For other codes only the number field follows; range and markers stay until one of these
    // three arrives.
    if (code == 4 || code == 5 || code == 8) {
        updateSelection();
        updateDisplay();
    }
    updateFrameNumber();
}

// --- frames ---------------------------------------------------------------------

std::vector<FramePtr> DlgSequenceEditor::frameList() const
{
    return m_sequence ? sequenceFrames(*m_sequence) : std::vector<FramePtr>{};
}

std::vector<FramePtr> DlgSequenceEditor::framesInRange(int start, int end) const
{
    const std::vector<FramePtr> list = frameList();
    const int n = static_cast<int>(list.size());
    // Both ends are inclusive. Of 10 frames, 2 to 4 gives three frames, while 8 to 10 gives none:
    // a range that does not fit is refused whole, never shortened, so the user's confirmed range
    // is not silently changed. An empty sequence refuses every range.
    if (start < 0 || start > end || end >= n) return {};
    return {list.begin() + start, list.begin() + end + 1};
}

FramePtr DlgSequenceEditor::currentFrame() const
{
    const std::vector<FramePtr> list = frameList();
    // Tested first because the clamp below needs an upper bound of at least 0.
    if (list.empty()) return {};
    return list[static_cast<std::size_t>(std::clamp(position(), 0, static_cast<int>(list.size()) - 1))];
}

std::vector<FramePtr> DlgSequenceEditor::selectedFrames(bool excludeCurrent) const
{
    const std::vector<FramePtr> list = frameList();
    const Tam::Control* s = slider();
    if (m_anchor < 0 || list.empty() || !s) return {};
    const int n = static_cast<int>(list.size());
    // The slider's inclusive end becomes an exclusive one. With 10 frames, a marked range 3 to 5
    // and the slider at 5, the loop visits 3, 4 and 5, and excludeCurrent leaves 3 and 4.
    const int from = std::clamp(s->rangeSelectionStart, 0, n), to = std::clamp(s->rangeSelectionEnd + 1, 0, n);
    std::vector<FramePtr> out;
    const FramePtr current = list[static_cast<std::size_t>(std::clamp(position(), 0, n - 1))];
    for (int i = from; i < to; ++i)
        if (!excludeCurrent || list[static_cast<std::size_t>(i)] != current) out.push_back(list[static_cast<std::size_t>(i)]);
    return out;
}

std::pair<int, int> DlgSequenceEditor::selectionRange() const
{
    const Tam::Control* s = slider();
    // Callers recognise a missing selection by the negative start; the end is then just the slider
    // position.
    if (m_anchor >= 0 && s) return {s->rangeSelectionStart, s->rangeSelectionEnd};
    return {-1, position()};
}

// --- slider ---------------------------------------------------------------------

Tam::Control* DlgSequenceEditor::slider() const { return window() ? window()->control(IDC_SLIDER_FRAME_RANGE) : nullptr; }

int DlgSequenceEditor::position() const
{
    const Tam::Control* s = slider();
    return s ? s->position : 0;
}

void DlgSequenceEditor::setPosition(int position)
{
    // A position outside the slider's range is moved to the nearer end, so stepping back at 0
    // stays at 0.
    if (Tam::Control* s = slider()) s->position = std::clamp(position, s->rangeMin, s->rangeMax);
}

void DlgSequenceEditor::stepFrame(int delta)
{
    // Read first, because updateFrameNumber writes both exchanged members back and would otherwise
    // overwrite the check box with an older state.
    UpdateData(true);
    setPosition(position() + delta);
    updateFrameNumber();
    updateSelection();
    UpdateData(false);
}

void DlgSequenceEditor::updateSelection()
{
    Tam::Control* s = slider();
    if (m_anchor < 0 || !s) return;
    // The anchor may be either end of the range. With the anchor at 7, moving to 3 marks 3 to 7,
    // and moving on to 9 marks 7 to 9.
    s->rangeSelectionStart = std::min(m_anchor, s->position);
    s->rangeSelectionEnd = std::max(m_anchor, s->position);
}

void DlgSequenceEditor::updateFrameNumber()
{
    m_frameNumber = String::format(L"%d", position());
    UpdateData(false);
}

// Drops the selection and fits the slider to the present number of frames; needed after each
// change of the list, since old indices may now name other frames or none.
void DlgSequenceEditor::resetRange()
{
    Tam::Control* s = slider();
    if (!s) return;
    s->rangeSelectionStart = s->rangeSelectionEnd = -1;
    m_anchor = -1;
    window()->enable(IDC_CUT_OUT_FRAMES, false);
    window()->enable(IDC_BUTTON_SELECTION_CLEAR, false);
    // Redraws with the anchor already gone, so the blue frames, sphere and line disappear.
    updateDisplay();
    const int n = static_cast<int>(frameList().size());
    // The last index, not the count; an empty sequence gets the range 0 to 0.
    const int maximum = std::max(n - 1, 0);
    s->rangeMin = 0;
    s->rangeMax = maximum;
    // If the slider stood at 9 and five frames are left, it moves to 4.
    s->position = std::clamp(s->position, 0, maximum);
    // A twentieth of the range, rounded up and at least 1: a maximum of 100 gives 5, 101 gives 6,
    // and 0 gives 1.
    s->tickFrequency = std::max(1, (maximum + 19) / 20);
}

void DlgSequenceEditor::OnStartSelection()
{
    // Must be set before updateSelection, which does nothing without an anchor. The range starts
    // as this single frame, and pressing the button again replaces the earlier anchor.
    m_anchor = position();
    window()->enable(IDC_CUT_OUT_FRAMES, true);
    window()->enable(IDC_BUTTON_SELECTION_CLEAR, true);
    updateSelection();
    updateDisplay();
}

void DlgSequenceEditor::OnClearSelection()
{
    // The slider's range and the anchor are cleared together, since selectionRange goes by the
    // anchor and the slider shows the range. The position stays.
    if (Tam::Control* s = slider()) s->rangeSelectionStart = s->rangeSelectionEnd = -1;
    m_anchor = -1;
    window()->enable(IDC_CUT_OUT_FRAMES, false);
    window()->enable(IDC_BUTTON_SELECTION_CLEAR, false);
    updateDisplay();
}

// --- cutting and deleting -----------------------------------------------------------

bool DlgSequenceEditor::cutOffFrames(int start, int end)
{
    Tam::AllocMain lock(KyrAttr::currentContext());
    // Picked under the lock; the pointers then keep hold of the frames while the lock is released
    // for the cut.
    const std::vector<FramePtr> frames = framesInRange(start, end);
    if (!m_sequence || frames.empty()) return false;
    SmartPtr<Sequence> cut;
    {
        const Tam::ReleaseAllocMain released(KyrAttr::currentContext());
        cut = m_sequence->cutOffSubSequence(frames);
    }
    if (!cut) return false;
    Tam::Object* parent = m_sequence->getParent();
    if (parent && parent->addChild(cut, 48)) return true;
    // Without a parent the new sequence would be lost: the frames go back.
    cut->remove(frames, false);
    for (const FramePtr& f : frames) m_sequence->add(f);
    return false;
}

bool DlgSequenceEditor::deleteFrames(int start, int end, bool deleteScans)
{
    const Tam::AllocMain lock(KyrAttr::currentContext());
    const std::vector<FramePtr> frames = framesInRange(start, end);
    return m_sequence && !frames.empty() && m_sequence->remove(frames, deleteScans);
}

void DlgSequenceEditor::OnCutOutFrames()
{
    UpdateData(true);
    const auto [start, end] = selectionRange();
    if (start < 0) return;
    if (Tam::SyncMessageBoxUserDecide(String::format(text(IDS_CONFIRM_CUT_FRAMES).c_str(), start, end), kYesNoQuestion,
                                      0) != Tam::MessageBoxAnswer::Yes)
        return;
    const bool ok = cutOffFrames(start, end);
    // With a range from 0 nothing precedes it, so the frames after it simply stay in the edited
    // sequence.
    if (ok && m_splittingMode && start != 0) {
        // The frames that followed the range go into a second new sequence; reported too.
        const int left = static_cast<int>(frameList().size());
        // The first cut has moved the followers down to start. Of 10 frames with 3 to 5 cut, left
        // is 7: frames 3 to 6 are cut now and reported under their old numbers, 6 to 9. If the
        // range reached the end, left equals start and nothing follows.
        if (left > start) reportSplit(cutOffFrames(start, left - 1), end + 1, end + left - start);
    }
    Tam::StatusBar::setText(String::format(text(ok ? IDS_CUT_FRAMES : IDS_CUT_FRAMES_FAILED).c_str(), start, end));
    // resetRange clamps this further: after cutting 3 to 9 of 10 frames, the slider ends at 2.
    setPosition(start);
    resetRange();
    updateFrameNumber();
    refreshView();
}

void DlgSequenceEditor::OnDeleteFrames()
{
    UpdateData(true);
    const auto [start, end] = selectionRange();
    // Without a selection nothing is deleted.
    if (start < 0 || end < 0) return;
    const int answer = Tam::SyncMessageBoxUserDecide(
        String::format(text(IDS_CONFIRM_DELETE_FRAMES).c_str(), start, end), kYesNoCancelQuestion, 0);
    if (answer != Tam::MessageBoxAnswer::Yes && answer != Tam::MessageBoxAnswer::No) return;
    bool ok = false;
    {
        Tam::_3Root* root = m_viewer ? m_viewer->getRoot() : nullptr;
        // Stays empty when there is no root. The block ends this lock before the refresh below,
        // which takes it again in updateDisplay.
        std::unique_lock<Tam::DisplayLock> display;
        if (root) display = std::unique_lock(root->displayLock());
        const int n = static_cast<int>(frameList().size());
        // The followers are cut before the deletion, while their indices still hold. Of 10 frames
        // with 3 to 5 marked, 6 to 9 leave first, then 3 to 5 are deleted and 0 to 2 remain.
        if (m_splittingMode && start != 0 && n > end + 1) reportSplit(cutOffFrames(end + 1, n - 1), end + 1, n - 1);
        ok = deleteFrames(start, end, answer == Tam::MessageBoxAnswer::Yes);
    }
    const String message = start != end
                               ? String::format(text(ok ? IDS_DELETED_FRAMES : IDS_DELETE_FRAMES_FAILED).c_str(), start, end)
                               : String::format(text(ok ? IDS_DELETED_FRAME : IDS_DELETE_FRAME_FAILED).c_str(), start);
    if (!message.isEmpty()) Tam::StatusBar::setText(message);
    setPosition(start);
    resetRange();
    updateFrameNumber();
    refreshView();
}

void DlgSequenceEditor::reportSplit(bool ok, int start, int end)
{
    Tam::StatusBar::setText(String::format(text(ok ? IDS_CUT_FRAMES : IDS_CUT_FRAMES_FAILED).c_str(), start, end));
}

void DlgSequenceEditor::refreshView()
{
    // The view shows the changed sequence; the decorations follow it.
    if (Tam::Base3dViewer* view = shownViewer()) view->updateView();
    updateDisplay();
}

// --- the 3-D view -----------------------------------------------------------------------

void DlgSequenceEditor::placeSphere(SmartPtr<Tam::_3Sphere>& sphere, int index, const std::vector<Vec3d<float>>& path,
                                    const ByteColour& colour)
{
    // Covers the anchor of -1 as well. Resetting the pointer makes the next valid index create a
    // new sphere.
    if (index < 0 || index >= static_cast<int>(path.size())) {
        if (sphere) sphere->remove();
        sphere.reset();
        return;
    }
    const Vec3d<float>& at = path[static_cast<std::size_t>(index)];
    if (sphere) {
        moveSphere(*sphere, at);
        return;
    }
    sphere = createMarkerSphere(0.02, at, colour);
    // The path points are in the sequence's own coordinates, so the sphere hangs below the
    // sequence's node.
    if (Tam::_3Object* node = m_viewer->getRoot()->lookupMatchToObject(m_sequence.get())) node->addChild(sphere, 48);
}

void DlgSequenceEditor::placeSelectionLine(const std::vector<Vec3d<float>>& path)
{
    const auto [start, end] = selectionRange();
    const int p = static_cast<int>(path.size());
    // Both ends must have a path point; otherwise the whole line goes, not just the part outside.
    if (start < 0 || start >= p || end < 0 || end >= p) {
        if (m_selectionLine) m_selectionLine->remove();
        m_selectionLine.reset();
        return;
    }
    if (!m_selectionLine) {
        const SmartPtr<Tam::Line> line = Tam::Videogrammetry::getFolder<Tam::Line>(
            SmartPtr<Tam::Object>(m_sequence.get()), String(L"ScanPath"), false);
        Tam::_3Object* pathNode = line ? m_viewer->getRoot()->lookupMatchToObject(line.get()) : nullptr;
        Tam::_3Object* parent = pathNode ? pathNode->getParent() : nullptr;
        if (parent) {
            // Keeps the path's node alive while it is out of the tree. It is taken out and added
            // again after the new line, so that the selection line enters the parent first.
            const SmartPtr<Tam::_3Object> held(pathNode);
            parent->rmChild(pathNode, 0);
            m_selectionLine = createSelectionLine();
            parent->addChild(m_selectionLine, 48);
            parent->addChild(held, 48);
        }
    }
    if (!m_selectionLine) return;
    m_selectionLine->setLines({path.begin() + start, path.begin() + end + 1}, false);
}

void DlgSequenceEditor::updateDisplay()
{
    if (!m_viewer || !m_viewer->getRoot() || !m_sequence) return;
    // Taken before the model lock, which scanPathPoints acquires further down; keep this order.
    const std::unique_lock lock(m_viewer->getRoot()->displayLock());
    // First, so that the selection never saves the current frame's look as the one to restore.
    m_current.reset();
    // The current frame is left out here because m_current draws it in its own look next.
    m_selection.apply(selectedFrames(true));
    m_current.applyOne(currentFrame());
    const std::vector<Vec3d<float>> path = scanPathPoints(*m_sequence);
    placeSphere(m_anchorSphere, m_anchor, path, {0, 0, 255});
    placeSelectionLine(path);
    placeSphere(m_positionSphere, position(), path, {255, 255, 0});
}

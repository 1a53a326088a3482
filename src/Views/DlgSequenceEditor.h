// The sequence editor: a form view in a pane below a 3-D view of one
// recorded sequence. The user walks through its frames with the slider and
// the back and front buttons, marks a range (start selection at one frame,
// move the slider), and deletes the range or cuts it off into a new sequence
// beside the edited one. With splitting mode on, the frames after the range
// go into a further new sequence, so that the edited one keeps only the
// frames before the range.
//
// Both deleting and cutting ask first (SyncMessageBoxUserDecide): a cut asks
// yes or no; a deletion asks whether the frames' scan data goes too (Yes),
// stays in the project's scan store (No) or nothing is deleted (Cancel).
// Deleting needs a selection: without one nothing is removed. The outcome
// is shown in the host's status bar, that of splitting mode's extra cut too
// (before the main message).
//
// In the 3-D view: the current frame's points are drawn yellow and three
// times as large, the selected frames' points blue; a yellow sphere marks the
// current frame's point of the "ScanPath" line, a blue one the selection's
// anchor, and a blue line runs along the path over the selection. Indices at
// or past the path's last point get no marker.
//
// Threads: the user-interface thread. The model lock guards the frame lists
// and is released while a sequence is cut; the display write lock is taken
// before it.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/DataStructures/Sequence.h"
#include "src/Views/EditorMarkers.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/BaseViewer.h"
#include "TamLib/DlgBase.h"

#include <utility>

class DlgSequenceEditor : public Tamv6m2p4i30t0::BaseViewer, public Tamv6m2p4i30t0::DialogFrame {
    KYR_DECLARE_PLUGIN_CLASS()

    DlgSequenceEditor();
    ~DlgSequenceEditor() override;

    void setSequence(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> sequence) { m_sequence = std::move(sequence); }
    Tamv6m2p4i30t0::Sequence* sequence() const { return m_sequence.get(); }
    // The 3-D view above the editor; its OpenGL viewer goes to both highlighters.
    void attachViewer(Tamv6m2p4i30t0::Base3dViewer* view);
    // The attached view while the host knows it and it still shows the sequence; else null.
    Tamv6m2p4i30t0::Base3dViewer* shownViewer() const;

    // The pane creates the window from the template and runs the initial update.
    bool createWindow(const Tamv6m2p4i30t0::WindowRect& rect, Tamv6m2p4i30t0::ViewWindow* parent, int id) override;
    void destroyWindow() override;
    // The height of the editor's pane in pixels (160 without a template).
    static int paneHeight();

    // The frames in the order of the slider; those from start to end (empty
    // for a range outside the list).
    std::vector<Tamv6m2p4i30t0::Sequence::FramePtr> frameList() const;
    std::vector<Tamv6m2p4i30t0::Sequence::FramePtr> framesInRange(int start, int end) const;
    // (start, end) of the selection, or (-1, position) without one.
    std::pair<int, int> selectionRange() const;
    int position() const;
    int anchor() const { return m_anchor; }

    // What the editor shows in the 3-D view (null when not shown).
    const Tamv6m2p4i30t0::_3Sphere* positionSphere() const { return m_positionSphere.get(); }
    const Tamv6m2p4i30t0::_3Sphere* anchorSphere() const { return m_anchorSphere.get(); }
    const Tamv6m2p4i30t0::_3Line* selectionLine() const { return m_selectionLine.get(); }
    const FrameHighlighter& currentHighlighter() const { return m_current; }
    const FrameHighlighter& selectionHighlighter() const { return m_selection; }

protected:
    void DoDataExchange(Tamv6m2p4i30t0::DataExchange& exchange) override;
    void onCommand(int id, int code) override;
    void OnHScroll(int code, int position, int id) override;

private:
    void OnInitialUpdate();
    void stepFrame(int delta);
    void OnStartSelection();
    void OnClearSelection();
    void OnCutOutFrames();
    void OnDeleteFrames();
    void updateSelection();
    void updateFrameNumber();
    void resetRange();
    void updateDisplay();
    void setPosition(int position);
    bool cutOffFrames(int start, int end);
    bool deleteFrames(int start, int end, bool deleteScans);
    Tamv6m2p4i30t0::Sequence::FramePtr currentFrame() const;
    std::vector<Tamv6m2p4i30t0::Sequence::FramePtr> selectedFrames(bool excludeCurrent) const;
    Tamv6m2p4i30t0::Control* slider() const;
    void placeSphere(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::_3Sphere>& sphere, int index,
                     const std::vector<Vek_1_1::Vec3d<float>>& path, const ByteColour& colour);
    void placeSelectionLine(const std::vector<Vek_1_1::Vec3d<float>>& path);
    void refreshView();
    // The status text of the extra cut of splitting mode (frames as numbered before it).
    void reportSplit(bool ok, int start, int end);

    int m_splittingMode = 0;
    Vek_1_1::String m_frameNumber{L""};
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> m_sequence;
    Tamv6m2p4i30t0::Base3dViewer* m_view = nullptr;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::OglViewer> m_viewer;
    int m_anchor = -1;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::_3Sphere> m_anchorSphere;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::_3Sphere> m_positionSphere;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::_3Line> m_selectionLine;
    FrameHighlighter m_current{{255, 255, 0}, 3.0f};
    FrameHighlighter m_selection{{0, 0, 255}, 1.0f};
};

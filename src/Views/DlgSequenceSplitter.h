// The sequence splitter: a form view in a pane below a 3-D view that cuts a
// recorded sequence into parts at chosen frames. The slider runs over the
// frames of all parts one after another (position = total frame count is the
// end position after the last frame), with a tick at the first frame of every
// part and one at the end. "C" splits the part under the slider at the
// slider's frame: the frames from there on go into a new sequence beside the
// part (same parent), which follows it in the list. Each part then gets a
// colour of its own in the 3-D view and a delete button under its share of
// the slider, which runs the host's "Object:Delete" on it; the part leaves
// the list when the host reports its removal (through the relay,
// PropagateObserver). The frames before the slider are drawn yellow, and a
// yellow sphere marks the frame at the slider.
//
// Opened on a processed sequence scan (reprocessOnClose), closing the
// splitter asks the host to run "KyrCmd:ProcessScan" on every remaining part.
// One splitter is tracked per process (splitPending).
//
// Threads: the user-interface thread; removals may arrive on any thread and
// change the parts list under the model lock. The display write lock is
// taken before the model lock.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/DataStructures/Sequence.h"
#include "src/Views/PropagateObserver.h"
#include "src/Views/SplitHighlighter.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/DlgBase.h"

#include <memory>
#include <vector>

class DlgSequenceSplitter : public Tamv6m2p4i30t0::BaseViewer, public Tamv6m2p4i30t0::DialogFrame {
    KYR_DECLARE_PLUGIN_CLASS()

    using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
    static constexpr int kFirstDeleteId = 10000;

    DlgSequenceSplitter();
    ~DlgSequenceSplitter() override;

    // Before the window exists: the sequence to split, and the 3-D view above.
    void setSequences(const SequencePtr& sequence, bool reprocessOnClose);
    void setHost(Tamv6m2p4i30t0::Base3dViewer* view);

    bool createWindow(const Tamv6m2p4i30t0::WindowRect& rect, Tamv6m2p4i30t0::ViewWindow* parent, int id) override;
    // WM_DESTROY: the re-processing requests, the buttons, the open flag.
    void destroyWindow() override;
    // Closes the 3-D view's frame with this view; 0.
    int destroyWindowFrame();
    // The relay's delivery: removals of parts or of the common parent.
    int changedNotify(Tamv6m2p4i30t0::Observer* changed, Tamv6m2p4i30t0::Observer* by);
    // Slider, delete buttons, frame number, part colours and marker (queued
    // for the user-interface thread when it cannot run now).
    void updateAllUIElements();

    static bool splitPending();
    static void setSplitPending(bool pending);
    // The template's rectangle in pixels ((0, 0, 800, 160) without one).
    static Tamv6m2p4i30t0::WindowRect templateRect();
    // The colour of part `index`: the host's scan-point colours without
    // yellow, black, white and cyan, else blue, red, green, purple; repeating.
    static ByteColour partColour(std::size_t index);
    static std::vector<ByteColour> buildPalette(const std::vector<ByteColour>& table);

    std::vector<SequencePtr> parts() const;
    bool splitAt(int position);
    Tamv6m2p4i30t0::Object* commonParent() const { return m_commonParent.get(); }
    const Tamv6m2p4i30t0::_3Sphere* splitMarker() const { return m_marker.get(); }
    const SplitHighlighter& sliderHighlighter() const { return m_sliderHighlighter; }
    std::size_t partHighlighterCount() const { return m_partHighlighters.size(); }
    // The delete buttons (id, caption, rectangle, text colour or none, tip).
    struct DeleteButton {
        int id;
        Vek_1_1::String caption;
        Tamv6m2p4i30t0::WindowRect rect;
        bool coloured;
        ByteColour textColour;
        Vek_1_1::String toolTip;
    };
    const std::vector<DeleteButton>& deleteButtons() const { return m_deleteButtons; }

protected:
    void DoDataExchange(Tamv6m2p4i30t0::DataExchange& exchange) override;
    void onCommand(int id, int code) override;
    void OnHScroll(int code, int position, int id) override;

private:
    void OnInitialUpdate();
    void layoutControls();
    void updateSlider();
    void updateFrameNumber();
    void stepFrame(int delta);
    void updateSplitMarker();
    void updatePartColours();
    void updateDeleteButtons();
    bool isDeleteButton(int id) const;
    void removeDeleteButtons();
    void OnDeletePart(int id);
    void watch(Tamv6m2p4i30t0::Object& object);
    std::vector<Tamv6m2p4i30t0::Sequence::FramePtr> allFrames() const;
    Tamv6m2p4i30t0::Sequence::FramePtr currentFrame() const;
    std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>> framesBeforeSlider() const;
    SequencePtr cutSequence(const SequencePtr& sequence, int index) const;
    Tamv6m2p4i30t0::Control* slider() const;
    int position() const;

    Vek_1_1::String m_frameNumber{L""};
    std::vector<SequencePtr> m_parts;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> m_commonParent;
    Vek_1_1::SmartPtr<PropagateObserver<DlgSequenceSplitter, 1>> m_relay;
    std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>> m_watched;
    Tamv6m2p4i30t0::Base3dViewer* m_host = nullptr;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::OglViewer> m_viewer;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::_3Sphere> m_marker;
    SplitHighlighter m_sliderHighlighter{{255, 255, 0}, 1.0f};
    std::vector<std::unique_ptr<SplitPartHighlighter>> m_partHighlighters;
    std::vector<DeleteButton> m_deleteButtons;
    bool m_reprocessOnClose = false;
};

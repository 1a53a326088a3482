// The host's on-screen 3-D view: a viewer of kind 3 (ViewerType::View3d)
// with a type number (5 the ordinary 3-D view, 7 its variant) and the OpenGL
// viewer (OglViewer.h) that draws the object it shows at the window's size.
//
// Navigation: the view has a navigation handler (24 examine, 25 fly; -1
// none) and a stack of input modes of which the top one is active (a view
// tool such as the clipping box; -1 when the view only navigates).
//
// installHostViews() makes ViewHost open these for 3-D views and registers
// the host's view commands, which act on the context's viewer:
//   "Camera3d:ViewAll_NoAnimate"        frames what the view shows, keeping the direction;
//   "Camera3d:ViewISO_TOP_R_NO_ANIMATE" looks down from the top right front, then frames;
//   "View3d:Examine", "View3d:Fly"      navigation handler 24 / 25, input modes left.
// Threads: the user-interface thread makes and closes views; the accessors
// may be called from any thread.
#pragma once

#include "Tam3d/OglViewer.h"
#include "TamLib/BaseViewer.h"

#include <atomic>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Base3dViewer : public BaseViewer {
public:
    static constexpr int kExamineNavigation = 24;
    static constexpr int kFlyNavigation = 25;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A view of `object` in `window` (its size; 644 x 484 without a window).
    Base3dViewer(Vek_1_1::SmartPtr<Object> object, Vek_1_1::SmartPtr<ViewWindow> window, int typeNumber = 5);

    int typeNumber() const { return m_typeNumber; }
    Vek_1_1::SmartPtr<OglViewer> getOglViewer() const { return m_viewer; }

    bool isDblClickSupported() const { return m_dblClick.load(); }
    void setDblClickSupported(bool supported) { m_dblClick.store(supported); }
    bool isSimpleExamineDisabled() const { return m_simpleExamineDisabled.load(); }
    void setSimpleExamineDisabled(bool disabled) { m_simpleExamineDisabled.store(disabled); }

    // The navigation handler's id, -1 when none.
    int navigationHandler() const { return m_navigation.load(); }
    void setNavigationHandler(int id) { m_navigation.store(id); }
    // The top input mode's id, -1 when none.
    int getTopInputMode() const;
    void pushInputMode(int id);
    void clearInputModes();

    // Renders anew (the content is rebuilt first, so changed objects show).
    void updateView(bool moreDetails = false) override;

    // Makes ViewHost open Base3dViewers and registers the view commands (once).
    static void installHostViews();

private:
    const int m_typeNumber;
    const Vek_1_1::SmartPtr<OglViewer> m_viewer;
    std::atomic<bool> m_dblClick{true};
    std::atomic<bool> m_simpleExamineDisabled{false};
    std::atomic<int> m_navigation{kExamineNavigation};
    mutable std::mutex m_modesMutex;
    std::vector<int> m_inputModes;
};

} // namespace Tamv6m2p4i30t0

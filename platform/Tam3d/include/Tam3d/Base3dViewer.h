// The host's on-screen 3-D view: a viewer of kind 3 (ViewerType::View3d)
// with a type number (5 the ordinary 3-D view, 7 its variant) and the OpenGL
// viewer (OglViewer.h) that draws the object it shows at the window's size.
//
// Navigation: the view has a navigation handler (24 examine, 25 fly; -1
// none) and a stack of input modes of which the top one is active (a view
// tool such as the clipping box; -1 when the view only navigates).
//
// A view tool (measuring, picking a rotation point ...) is an input handler
// on that stack: the user's picks in the view go to the top handler, which
// says when it is done; the view then leaves its input mode.
//
// installHostViews() makes ViewHost open these for 3-D views and registers
// the host's view commands, which act on the context's viewer:
//   "Camera3d:ViewAll", "Camera3d:ViewAll_NoAnimate"
//                                       frames the bounding sphere of what the view
//                                       shows, keeping the direction;
//   "Camera3d:ViewISO_TOP_R_NO_ANIMATE" looks down from the top right front, then frames;
//   "Camera3d:ToggleCameraPerspOrtho"   perspective <-> orthographic (camera type 1 <-> 0;
//                                       any other type becomes perspective);
//   "View3d:Examine", "View3d:Fly"      navigation handler 24 / 25, input modes left.
// Threads: the user-interface thread makes and closes views; the accessors
// may be called from any thread.
#pragma once

#include "Tam3d/OglViewer.h"
#include "TamLib/BaseViewer.h"

#include <atomic>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Base3dViewer;

// A point the user picked in a view: in the coordinates of the object the
// view shows, at pixel (u, v) of the view (v from the top row).
struct ViewPick {
    Vek_1_1::Vec3d<double> position;
    int u = 0;
    int v = 0;
};

// A view tool's handling of the user's picks.
class ViewInputHandler : public Vek_1_1::RefCounted {
public:
    // The input mode the view is in while the tool is active.
    virtual int mode() const = 0;
    // True while the tool goes on; false when it is done.
    virtual bool picked(Base3dViewer& view, const ViewPick& pick) = 0;
};

class Base3dViewer : public BaseViewer {
public:
    static constexpr int kExamineNavigation = 24;
    static constexpr int kFlyNavigation = 25;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A view of `object` in `window` (its size; 644 x 484 without a window).
    // The scans it shows that are not in memory are loaded.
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
    // Makes the tool the active input mode (its mode()); null is refused.
    void pushInputHandler(Vek_1_1::SmartPtr<ViewInputHandler> handler);
    void clearInputModes();

    // The user picks pixel (u, v) of the view (v from the top row): what is
    // drawn there goes to the active tool. False when no tool takes picks or
    // nothing is drawn there.
    bool pickPixel(int u, int v);
    // The user picks a point of the shown object: it goes to the active tool
    // at the pixel it falls on. False when no tool takes picks or the point
    // is not in the picture (behind the camera, beyond its clipping
    // distances or outside the view).
    bool pickPoint(const Vek_1_1::Vec3d<double>& position);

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
    struct InputMode {
        int id;
        Vek_1_1::SmartPtr<ViewInputHandler> handler;  // null: a mode without picks
    };
    bool deliver(const ViewPick& pick);

    mutable std::mutex m_modesMutex;
    std::vector<InputMode> m_inputModes;
};

} // namespace Tamv6m2p4i30t0

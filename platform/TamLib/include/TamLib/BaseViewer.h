// The host's open views and their list. A viewer shows one object in a
// window; picture viewers (type 2) show a Picture's bitmap, 3-D viewers
// (type 3) sit in a frame whose splitter can hold a picture view beside them.
// Headless: every request is recorded so that tests can inspect it.
#pragma once

#include "TamLib/BitmapPS.h"
#include "TamLib/Object.h"
#include "TamLib/ViewWindow.h"
#include "VekBase/BaseNode.h"

#include <mutex>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {

class SplitViewFrame;
class ViewPane;

namespace ViewerType {
constexpr int Any = 0;
constexpr int Workspace = 1;
constexpr int Picture = 2;
constexpr int View3d = 3;
} // namespace ViewerType

class BaseViewer : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A viewer made by its class record: of no type, showing nothing, without a window.
    BaseViewer() : BaseViewer(ViewerType::Any, {}, {}) {}
    BaseViewer(int type, Vek_1_1::SmartPtr<Object> object, Vek_1_1::SmartPtr<ViewWindow> window);
    ~BaseViewer() override;

    int getViewerType() const { return m_type; }
    Object* getObject() const { return m_object.get(); }
    ViewWindow* getWindow() const { return m_window.get(); }

    virtual void updateView(bool moreDetails = false);
    // Picture viewers: show the current bitmap of the picture they show.
    virtual void updatePicture();
    double getZoomFactor() const;
    virtual void setZoom(double zoom);
    Vek_1_1::SmartPtr<BitmapPS> shownBitmap() const;

    // Closes the viewer's window frame: it leaves the host's viewer list (and
    // is no longer the active viewer). Recorded as "closeWindowFrame".
    void closeWindowFrame();

    // A viewer with a window of its own, placed in a pane (ViewPane::setView):
    // creates its window at `rect` in `parent` with control id `id`; false
    // when it has none (the default).
    virtual bool createWindow(const WindowRect& rect, ViewWindow* parent, int id);
    // The window of a pane view is being destroyed (WM_DESTROY); nothing by default.
    virtual void destroyWindow() {}
    // Whether the viewer is in the host's viewer list.
    static bool isKnownViewer(const BaseViewer* viewer);

    // The frame that holds the viewer (3-D viewers with a splitter); null when none.
    SplitViewFrame* getViewFrame() const { return m_frame.get(); }
    void setViewFrame(Vek_1_1::SmartPtr<SplitViewFrame> frame);

    // What the viewer was asked to do, in order ("updatePicture", "updateView",
    // "setZoom" ...), and the values of the zoom requests.
    std::vector<std::string> calls() const;
    std::vector<double> zoomRequests() const;

    // The host's viewer list.
    static void addViewer(Vek_1_1::SmartPtr<BaseViewer> viewer);
    static void removeViewer(const BaseViewer* viewer);
    static void removeAllViewers();
    static int getNumViewers();
    static BaseViewer* getViewer(int index);  // null out of range
    static void makeActiveViewer(BaseViewer* viewer);
    // The active viewer when it shows `object` (and has `type`, unless Any); else null.
    static BaseViewer* getActiveViewer(const Object* object, int type, int role);

private:
    void record(std::string call);

    const int m_type;
    const Vek_1_1::SmartPtr<Object> m_object;
    const Vek_1_1::SmartPtr<ViewWindow> m_window;
    Vek_1_1::SmartPtr<SplitViewFrame> m_frame;
    mutable std::mutex m_mutex;
    double m_zoom = 1.0;
    Vek_1_1::SmartPtr<BitmapPS> m_shown;
    std::vector<std::string> m_calls;
    std::vector<double> m_zoomRequests;
};

// The frame of a 3-D view: a two-column splitter with the 3-D view in
// column 0; a picture view may be opened into column 1.
class SplitViewFrame : public Vek_1_1::RefCounted {
public:
    SplitViewFrame(int width, int height);

    SplitterWindow* splitter() const { return m_splitter.get(); }
    // Opens a picture view of `object` in column 1 (added to the viewer list).
    BaseViewer* openPictureView(Vek_1_1::SmartPtr<Object> object);
    // Closes the views of the frame other than `viewer` and makes it active.
    void showOnly(BaseViewer* viewer);
    std::vector<std::string> calls() const;

    // The frame's main view (not owned: the viewer list holds it).
    void addView(BaseViewer* viewer) { m_main = viewer; }
    // Splits a pane of `height` pixels (at least 1) off below the views; the frame owns it.
    ViewPane* splitPaneBelow(int height);
    std::vector<ViewPane*> panes() const;
    // Closes the frame: the pane views' windows are destroyed and every view
    // of the frame leaves the viewer list. Recorded as "close".
    void close();

private:
    Vek_1_1::SmartPtr<SplitterWindow> m_splitter;
    std::vector<Vek_1_1::SmartPtr<ViewPane>> m_panes;
    BaseViewer* m_main = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Vek_1_1::SmartPtr<BaseViewer>> m_views;
    std::vector<std::string> m_calls;
};

// A pane of a frame that shows one viewer with a window of its own (a form
// view below the 3-D view).
class ViewPane : public Vek_1_1::RefCounted {
public:
    static constexpr int kPaneId = 0xE901;

    ViewPane(SplitViewFrame* frame, Vek_1_1::SmartPtr<ViewWindow> window) : m_frame(frame), m_window(std::move(window)) {}

    SplitViewFrame* frame() const { return m_frame; }
    ViewWindow* window() const { return m_window.get(); }
    // Takes `viewer` as the pane's view: it joins the viewer list and its
    // window is created (BaseViewer::createWindow); false when that fails.
    bool setView(Vek_1_1::SmartPtr<BaseViewer> viewer);
    BaseViewer* view() const { return m_view.get(); }
    // Destroys the view's window and lets go of it.
    void closeView();

private:
    SplitViewFrame* m_frame;
    Vek_1_1::SmartPtr<ViewWindow> m_window;
    Vek_1_1::SmartPtr<BaseViewer> m_view;
};

} // namespace Tamv6m2p4i30t0

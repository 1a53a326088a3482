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

private:
    Vek_1_1::SmartPtr<SplitterWindow> m_splitter;
    mutable std::mutex m_mutex;
    std::vector<Vek_1_1::SmartPtr<BaseViewer>> m_views;
    std::vector<std::string> m_calls;
};

} // namespace Tamv6m2p4i30t0

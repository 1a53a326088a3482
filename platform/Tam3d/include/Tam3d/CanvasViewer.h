// The host's offscreen 3-D views: a view of a given size that shows one
// object, with the OpenGL viewer (OglViewer.h) that draws it. Views are made
// and closed on the host's user-interface thread only; their viewer may then
// render from any thread. Offscreen views are not in the host's list of open
// views (BaseViewer::getViewer), so no command finds them.
#pragma once

#include "Tam3d/OglViewer.h"
#include "TamLib/BaseViewer.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

class CanvasViewer : public BaseViewer {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // The application's offscreen-view creation: a view of width x height
    // pixels (1 .. 16384) showing `object`. Null off the user-interface
    // thread, for a null object or a size out of range.
    static Vek_1_1::SmartPtr<CanvasViewer> createOffscreen(int width, int height, Vek_1_1::SmartPtr<Object> object);
    // How many offscreen views are open now.
    static int openOffscreenViews();

    ~CanvasViewer() override;

    // Null once the view is closed.
    Vek_1_1::SmartPtr<OglViewer> getOglViewer() const;
    // The layer visibility of the view (the viewer's).
    VisibilityManager* getVisibilityManager() const;

    // Closing, on the user-interface thread: the view's own preparation, then
    // the window frame goes and the viewer is released. False off that thread.
    bool prepareClose();
    bool destroyWindowFrame();
    bool isClosed() const { return m_closed.load(); }

private:
    CanvasViewer(int width, int height, Vek_1_1::SmartPtr<Object> object);

    mutable std::mutex m_mutex;
    Vek_1_1::SmartPtr<OglViewer> m_viewer;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_closed{false};
};

} // namespace Tamv6m2p4i30t0

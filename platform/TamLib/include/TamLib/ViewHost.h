// The view services of the host's application interface: opening a view for
// an object, the correspondence split-view manager, and the main window.
// Headless and recording; a test host may refuse to open views.
#pragma once

#include "TamLib/BaseViewer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

// The views the host's correspondence split view uses for itself.
class CorrSplitviewManager : public Vek_1_1::RefCounted {
public:
    void addRelevantView(Vek_1_1::SmartPtr<BaseViewer> viewer);
    bool isRelevantView(const BaseViewer* viewer) const;
    std::vector<BaseViewer*> getRelevantViews() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Vek_1_1::SmartPtr<BaseViewer>> m_views;
};

class ViewHost {
public:
    static ViewHost& instance();

    // Opens a view of `object` in a window of its own (a picture view for a
    // Picture, a 3-D view otherwise) and adds it to the viewer list; null
    // for a null object or while opening is refused.
    BaseViewer* openViewFor(Vek_1_1::SmartPtr<Object> object);
    // What opens 3-D views: the host's 3-D viewer library installs its
    // viewers here; without one a 3-D view is a plain recording viewer.
    using View3dFactory =
        std::function<Vek_1_1::SmartPtr<BaseViewer>(Vek_1_1::SmartPtr<Object>, Vek_1_1::SmartPtr<ViewWindow>)>;
    void setView3dFactory(View3dFactory factory);
    void setOpenViewsEnabled(bool enabled) { m_openEnabled.store(enabled); }
    int openedViews() const { return m_opened.load(); }

    Vek_1_1::SmartPtr<CorrSplitviewManager> splitViewManager() const;
    void setSplitViewManager(Vek_1_1::SmartPtr<CorrSplitviewManager> manager);

    ViewWindow* mainWindow() const { return m_mainWindow.get(); }

    // Back to the start state: no viewers, no manager, views may open.
    void reset();

private:
    ViewHost();
    mutable std::mutex m_mutex;
    Vek_1_1::SmartPtr<CorrSplitviewManager> m_manager;
    Vek_1_1::SmartPtr<ViewWindow> m_mainWindow;
    View3dFactory m_view3dFactory;
    std::atomic<bool> m_openEnabled{true};
    std::atomic<int> m_opened{0};
};

} // namespace Tamv6m2p4i30t0

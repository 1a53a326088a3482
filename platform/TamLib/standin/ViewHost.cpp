/*
 * Opens viewers for objects and holds the state shared by them: the main window, an optional
 * factory for 3-D views and the split-view manager. openViewFor picks the viewer type, builds
 * window and viewer, adds a frame where needed and only then registers and counts the result.
 */
#include "TamLib/ViewHost.h"

#include "TamLib/TreeObjects.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

namespace {
constexpr int kViewWidth = 644;
constexpr int kViewHeight = 484;
} // namespace

void CorrSplitviewManager::addRelevantView(SmartPtr<BaseViewer> viewer)
{
    std::lock_guard lock(m_mutex);
    m_views.push_back(std::move(viewer));
}

bool CorrSplitviewManager::isRelevantView(const BaseViewer* viewer) const
{
    std::lock_guard lock(m_mutex);
    // Compares by identity; a null viewer is never relevant, even if a null entry was added.
    return viewer && std::any_of(m_views.begin(), m_views.end(), [&](const auto& v) { return v.get() == viewer; });
}

std::vector<BaseViewer*> CorrSplitviewManager::getRelevantViews() const
{
    std::lock_guard lock(m_mutex);
    std::vector<BaseViewer*> views;
    // The list holds plain pointers that add no reference, so they rely on other owners to stay
    // valid.
    for (const auto& v : m_views) views.push_back(v.get());
    return views;
}

ViewHost::ViewHost() : m_mainWindow(new ViewWindow(1920, 1080)) {}

ViewHost& ViewHost::instance()
{
    static ViewHost host;
    return host;
}

BaseViewer* ViewHost::openViewFor(SmartPtr<Object> object)
{
    if (!object || !m_openEnabled.load()) return nullptr;
    // Whatever is not a Picture opens as a 3-D view.
    const int type = dynamic_cast<Picture*>(object.get()) ? ViewerType::Picture : ViewerType::View3d;
    SmartPtr<ViewWindow> window(new ViewWindow(kViewWidth, kViewHeight, m_mainWindow));
    View3dFactory factory;
    {
        // The factory is copied under the lock and called without it, so it may call back into the
        // host.
        std::lock_guard lock(m_mutex);
        factory = m_view3dFactory;
    }
    SmartPtr<BaseViewer> viewer = type == ViewerType::View3d && factory
                                      ? factory(std::move(object), std::move(window))
                                      : SmartPtr<BaseViewer>(new BaseViewer(type, std::move(object), std::move(window)));
    // A factory may decline by returning null; nothing is then registered or counted.
    if (!viewer) return nullptr;
    // A frame already set by the factory is kept.
    if (type == ViewerType::View3d && !viewer->getViewFrame()) {
        // A 3-D view sits in a frame of its own, where panes can be split off.
        const WindowRect size = viewer->getWindow() ? viewer->getWindow()->getClientRect() : WindowRect{};
        // The lower bound of 1 gives even an empty client area a 1 by 1 frame.
        SmartPtr<SplitViewFrame> frame(new SplitViewFrame(std::max(1, size.width()), std::max(1, size.height())));
        frame->addView(viewer.get());
        viewer->setViewFrame(frame);
    }
    BaseViewer::addViewer(viewer);
    m_opened.fetch_add(1);
    return viewer.get();
}

void ViewHost::setView3dFactory(View3dFactory factory)
{
    std::lock_guard lock(m_mutex);
    m_view3dFactory = std::move(factory);
}

SmartPtr<CorrSplitviewManager> ViewHost::splitViewManager() const
{
    std::lock_guard lock(m_mutex);
    return m_manager;
}

void ViewHost::setSplitViewManager(SmartPtr<CorrSplitviewManager> manager)
{
    std::lock_guard lock(m_mutex);
    m_manager = std::move(manager);
}

void ViewHost::reset()
{
    // Each setter locks m_mutex itself, so reset takes no lock around them and its steps are not
    // one atomic change.
    BaseViewer::removeAllViewers();
    setSplitViewManager(nullptr);
    setView3dFactory(nullptr);
    m_openEnabled.store(true);
    m_opened.store(0);
}

} // namespace Tamv6m2p4i30t0

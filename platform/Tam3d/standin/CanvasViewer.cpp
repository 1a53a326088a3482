/*
 * Provides 3-D views of a given size that bring their own ViewWindow, and keeps a process-wide
 * count of those still open. Creating and closing are refused off the main thread. Closing takes
 * the OglViewer out under m_mutex, after which the getters return null.
 */
#include "Tam3d/CanvasViewer.h"

#include "TamLib/MainThreadIdContainer.h"
#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

namespace {
// Raised by each constructor and lowered once per view, either on closing or in the destructor;
// m_closed decides which.
std::atomic<int> g_openOffscreen{0};
constexpr int kMaxViewSize = 16384;
} // namespace

Vek_1_1::TamClass* CanvasViewer::Class()
{
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"CanvasViewer"), BaseViewer::Class());
    return &record;
}

const Vek_1_1::TamClass* CanvasViewer::getClassType() const { return Class(); }

CanvasViewer::CanvasViewer(int width, int height, SmartPtr<Object> object)
    : BaseViewer(ViewerType::View3d, object, SmartPtr<ViewWindow>(new ViewWindow(width, height))),
      m_viewer(new OglViewer(width, height, object))
{
    g_openOffscreen.fetch_add(1);
}

CanvasViewer::~CanvasViewer()
{
    if (!m_closed.load()) g_openOffscreen.fetch_sub(1);
}

// Returns an empty pointer off the main thread, for a null object, or for a side outside 1 to
// 16384.
SmartPtr<CanvasViewer> CanvasViewer::createOffscreen(int width, int height, SmartPtr<Object> object)
{
    if (!MainThreadIdContainer::isMainThread() || !object) return {};
    if (width < 1 || height < 1 || width > kMaxViewSize || height > kMaxViewSize) return {};
    return SmartPtr<CanvasViewer>(new CanvasViewer(width, height, std::move(object)));
}

int CanvasViewer::openOffscreenViews() { return g_openOffscreen.load(); }

SmartPtr<OglViewer> CanvasViewer::getOglViewer() const
{
    std::lock_guard lock(m_mutex);
    return m_viewer;
}

VisibilityManager* CanvasViewer::getVisibilityManager() const
{
    const SmartPtr<OglViewer> viewer = getOglViewer();
    return viewer ? viewer->getLayerVisibility() : nullptr;
}

bool CanvasViewer::prepareClose()
{
    if (!MainThreadIdContainer::isMainThread()) return false;
    m_closing.store(true);
    return true;
}

bool CanvasViewer::destroyWindowFrame()
{
    if (!MainThreadIdContainer::isMainThread()) return false;
    SmartPtr<OglViewer> viewer;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that aborting the render, and perhaps the viewer's destruction, happen
        // without m_mutex held.
        viewer.swap(m_viewer);
    }
    if (viewer) viewer->abortRender();
    // exchange returns the former value, so a second call does not lower the count again.
    if (!m_closed.exchange(true)) g_openOffscreen.fetch_sub(1);
    return true;
}

} // namespace Tamv6m2p4i30t0

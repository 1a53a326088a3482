/*
 * Opens an offscreen view on one call and closes it on the next, telling the two cases apart by
 * the stored view and viewer. One mutex guards both pointers; closing copies them under the lock
 * and works on the copies.
 */
#include "src/DataStructures/CreateOffscreenOGL.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

CreateOffscreenOGL::CreateOffscreenOGL(SmartPtr<Object> object, int width, int height)
    : m_object(std::move(object)), m_width(width), m_height(height)
{
}

CreateOffscreenOGL::~CreateOffscreenOGL()
{
    std::lock_guard lock(m_mutex);
    m_viewer.reset();
}

void CreateOffscreenOGL::call()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_view || !m_viewer) {
            // The application makes the view; this host keeps its other 3-D views open meanwhile.
            if (!Models::instance().appInterface()) return;
            m_view = CanvasViewer::createOffscreen(m_width, m_height, m_object);
            m_viewer = m_view ? m_view->getOglViewer() : SmartPtr<OglViewer>();
            return;
        }
    }
    // The lock is released by now; destroyView() takes the same non-recursive mutex.
    destroyView();
}

void CreateOffscreenOGL::destroyView()
{
    // Local references keep both objects alive while the host calls below run without the lock.
    SmartPtr<OglViewer> viewer;
    SmartPtr<CanvasViewer> view;
    {
        std::lock_guard lock(m_mutex);
        viewer = m_viewer;
        view = m_view;
    }
    if (viewer) viewer->abortRender();
    if (view) {
        view->prepareClose();
        view->destroyWindowFrame();
    }
    std::lock_guard lock(m_mutex);
    // The missing viewer is what makes the next call() create a view again.
    m_viewer.reset();
}

SmartPtr<OglViewer> CreateOffscreenOGL::viewer() const
{
    std::lock_guard lock(m_mutex);
    return m_viewer;
}

SmartPtr<CanvasViewer> CreateOffscreenOGL::view() const
{
    std::lock_guard lock(m_mutex);
    return m_view;
}

} // namespace Tamv6m2p4i30t0

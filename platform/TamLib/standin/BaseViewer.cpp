/*
 * Keeps a process-wide list of viewers with one active entry, plus the frames and panes that put
 * viewers into it. The list holds a counted reference to each viewer, so being listed keeps a
 * viewer alive, whereas the active entry is a plain pointer. A frame creates a viewer, lists it
 * and keeps a reference of its own; closing moves the frame's references out under its lock and
 * then takes the viewers off the list. Viewers and frames guard their own state with their own
 * mutex and record call names that calls() returns.
 */
#include "TamLib/BaseViewer.h"
#include "TamLib/CommandInterf.h"

#include "TamLib/TreeObjects.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

namespace {
struct ViewerList {
    std::mutex mutex;
    std::vector<SmartPtr<BaseViewer>> viewers;
    // Not counted. Removing the viewer clears it, but makeActiveViewer() stores its argument
    // without looking it up in the list.
    BaseViewer* active = nullptr;
};
ViewerList& viewerList()
{
    static ViewerList list;
    return list;
}
} // namespace

BaseViewer::BaseViewer(int type, SmartPtr<Object> object, SmartPtr<ViewWindow> window)
    : m_type(type), m_object(std::move(object)), m_window(std::move(window))
{
}

BaseViewer::~BaseViewer() = default;

void BaseViewer::record(std::string call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

void BaseViewer::updateView(bool moreDetails) { record(moreDetails ? "updateView(details)" : "updateView"); }

void BaseViewer::updatePicture()
{
    // Stays null when the object is not a Picture, so the viewer then shows nothing rather than
    // its previous bitmap. The bitmap is fetched before the lock, which keeps m_mutex free during
    // getBitmap().
    SmartPtr<BitmapPS> bitmap;
    if (auto* picture = dynamic_cast<Picture*>(m_object.get())) bitmap = picture->getBitmap(false);
    std::lock_guard lock(m_mutex);
    m_shown = bitmap;
    m_calls.push_back("updatePicture");
}

double BaseViewer::getZoomFactor() const
{
    std::lock_guard lock(m_mutex);
    return m_zoom;
}

void BaseViewer::setZoom(double zoom)
{
    std::lock_guard lock(m_mutex);
    m_zoom = zoom;
    m_zoomRequests.push_back(zoom);
    m_calls.push_back("setZoom");
}

SmartPtr<BitmapPS> BaseViewer::shownBitmap() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void BaseViewer::closeWindowFrame()
{
    // Recorded first, because removeViewer() may drop the last reference and destroy this viewer.
    record("closeWindowFrame");
    removeViewer(this);
}

void BaseViewer::setViewFrame(SmartPtr<SplitViewFrame> frame) { m_frame = std::move(frame); }

// This version refuses every request, so a plain BaseViewer given to ViewPane::setView() is listed
// and then taken off again.
bool BaseViewer::createWindow(const WindowRect&, ViewWindow*, int) { return false; }

bool BaseViewer::isKnownViewer(const BaseViewer* viewer)
{
    if (!viewer) return false;
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    // The pointer is compared but not dereferenced, so a caller may ask about a viewer that has
    // already been destroyed.
    return std::any_of(list.viewers.begin(), list.viewers.end(), [&](const auto& v) { return v.get() == viewer; });
}

std::vector<std::string> BaseViewer::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<double> BaseViewer::zoomRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_zoomRequests;
}

void BaseViewer::addViewer(SmartPtr<BaseViewer> viewer)
{
    if (!viewer) return;
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    // Duplicates are not filtered: a viewer added twice has two entries, and removeViewer() takes
    // out one per call.
    list.viewers.push_back(std::move(viewer));
}

void BaseViewer::removeViewer(const BaseViewer* viewer)
{
    // Declared before the lock and therefore destroyed after it. A viewer destructor that reached
    // back into the list would otherwise lock the same mutex twice.
    SmartPtr<BaseViewer> dropped;  // released outside the lock
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    auto it = std::find_if(list.viewers.begin(), list.viewers.end(), [&](const auto& v) { return v.get() == viewer; });
    if (it == list.viewers.end()) return;
    if (list.active == viewer) list.active = nullptr;
    dropped = *it;
    list.viewers.erase(it);
}

void BaseViewer::removeAllViewers()
{
    // Also declared ahead of the lock, so the viewers are released once the mutex is free.
    std::vector<SmartPtr<BaseViewer>> dropped;
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    dropped.swap(list.viewers);
    list.active = nullptr;
}

int BaseViewer::getNumViewers()
{
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    return static_cast<int>(list.viewers.size());
}

BaseViewer* BaseViewer::getViewer(int index)
{
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    if (index < 0 || index >= static_cast<int>(list.viewers.size())) return nullptr;
    // The pointer carries no reference; it stays valid only while the list or another owner holds
    // the viewer.
    return list.viewers[index].get();
}

void BaseViewer::makeActiveViewer(BaseViewer* viewer)
{
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    list.active = viewer;
}

BaseViewer* BaseViewer::getActiveViewer(const Object* object, int type, int)
{
    ViewerList& list = viewerList();
    std::lock_guard lock(list.mutex);
    BaseViewer* v = list.active;
    // Only the active viewer is tested; the list is not searched for another match. A null object
    // and ViewerType::Any act as wildcards, and the unnamed last argument has no effect.
    if (!v || (object && v->getObject() != object) || (type != ViewerType::Any && v->getViewerType() != type))
        return nullptr;
    return v;
}

BaseViewer* StateContext::getActiveViewer() const
{
    // A viewer set in the context wins over the process-wide active one.
    return viewer ? viewer : BaseViewer::getActiveViewer(nullptr, ViewerType::Any, 0);
}

SplitViewFrame::SplitViewFrame(int width, int height) : m_splitter(new SplitterWindow(width, height, 2)) {}

BaseViewer* SplitViewFrame::openPictureView(SmartPtr<Object> object)
{
    int width = 0, minimum = 0;
    m_splitter->getColumnInfo(1, width, minimum);
    SmartPtr<ViewWindow> window(new ViewWindow(width, m_splitter->getClientRect().height(), m_splitter));
    SmartPtr<BaseViewer> viewer(new BaseViewer(ViewerType::Picture, std::move(object), window));
    // Listed before the frame's mutex is taken, so the list lock and the frame lock are not held
    // together.
    BaseViewer::addViewer(viewer);
    std::lock_guard lock(m_mutex);
    m_views.push_back(viewer);
    m_calls.push_back("openPictureView");
    return viewer.get();
}

void SplitViewFrame::showOnly(BaseViewer* viewer)
{
    std::vector<SmartPtr<BaseViewer>> closed;
    {
        std::lock_guard lock(m_mutex);
        // Passing null, or a viewer this frame does not hold, closes all of the frame's views. The
        // references in closed keep the viewers alive until they are off the list.
        for (auto it = m_views.begin(); it != m_views.end();)
            if (it->get() != viewer) {
                closed.push_back(*it);
                it = m_views.erase(it);
            } else {
                ++it;
            }
        m_calls.push_back("showOnly");
    }
    for (const auto& v : closed) BaseViewer::removeViewer(v.get());
    BaseViewer::makeActiveViewer(viewer);
}

std::vector<std::string> SplitViewFrame::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

ViewPane* SplitViewFrame::splitPaneBelow(int height)
{
    const WindowRect frame = m_splitter->getClientRect();
    // The pane takes the full width of the frame and is at least 1 high, even for a zero or
    // negative height.
    SmartPtr<ViewWindow> window(new ViewWindow(frame.width(), std::max(1, height), m_splitter));
    SmartPtr<ViewPane> pane(new ViewPane(this, window));
    std::lock_guard lock(m_mutex);
    m_panes.push_back(pane);
    m_calls.push_back("splitPaneBelow");
    return pane.get();
}

std::vector<ViewPane*> SplitViewFrame::panes() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ViewPane*> out;
    // These pointers are not counted; close() drops the frame's references to the panes.
    for (const auto& p : m_panes) out.push_back(p.get());
    return out;
}

void SplitViewFrame::close()
{
    std::vector<SmartPtr<ViewPane>> panes;
    std::vector<SmartPtr<BaseViewer>> views;
    BaseViewer* main = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Emptying the members under the lock means that a repeated or nested close() finds
        // nothing left to do, and that the calls below run without the mutex held.
        panes.swap(m_panes);
        views.swap(m_views);
        std::swap(main, m_main);
        m_calls.push_back("close");
    }
    for (const auto& pane : panes) pane->closeView();
    for (const auto& view : views) BaseViewer::removeViewer(view.get());
    // Last: the main view may hold the last reference to this frame.
    if (main) BaseViewer::removeViewer(main);
}

bool ViewPane::setView(SmartPtr<BaseViewer> viewer)
{
    // A pane takes one viewer at a time; a second is refused until closeView() has emptied the
    // pane.
    if (!viewer || m_view) return false;
    m_view = viewer;
    // Listed before the window is created, so isKnownViewer() already recognises the viewer during
    // createWindow(). A failure undoes both the listing and the member.
    BaseViewer::addViewer(viewer);
    if (viewer->createWindow(m_window->getClientRect(), m_window.get(), kPaneId)) return true;
    BaseViewer::removeViewer(viewer.get());
    m_view.reset();
    return false;
}

void ViewPane::closeView()
{
    // The local reference keeps the viewer alive through destroyWindow() and its removal from the
    // list.
    const SmartPtr<BaseViewer> view = std::move(m_view);
    if (!view) return;
    view->destroyWindow();
    BaseViewer::removeViewer(view.get());
}

} // namespace Tamv6m2p4i30t0

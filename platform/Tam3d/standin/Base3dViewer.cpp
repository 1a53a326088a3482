/*
 * Shows a host object in a 3-D window: the view owns an OglViewer that builds and draws the
 * content, while commands act on whichever view is active, rebuilding its content and then framing
 * it with the camera. Picks, made by pixel or by point, end in deliver, which hands them to the
 * handler on top of a stack of input modes guarded by m_modesMutex. installHostViews connects all
 * this to the host by registering the commands and the factory for such views.
 */
#include "Tam3d/Base3dViewer.h"

#include "DisplayContent.h"
#include "Tam3d/ModelContext3d.h"

#include "TamLib/ClippingBox.h"
#include "TamLib/Command.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/ObjectCommands.h"
#include "TamLib/ViewHost.h"
#include "VekBase/TamClass.h"

#include <algorithm>
#include <cmath>


namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// Size for a view without a window or with an empty client area. Each axis falls back on its own,
// so a client area 800 wide and 0 high gives 800 x 484.
constexpr int kDefaultWidth = 644;
constexpr int kDefaultHeight = 484;

int widthOf(const ViewWindow* window) { return window && window->getClientRect().width() > 0 ? window->getClientRect().width() : kDefaultWidth; }
int heightOf(const ViewWindow* window) { return window && window->getClientRect().height() > 0 ? window->getClientRect().height() : kDefaultHeight; }

// Null when the active viewer is missing or of another class; the commands then report that they
// have no target.
Base3dViewer* view3dOf(StateContext& context) { return dynamic_cast<Base3dViewer*>(context.getActiveViewer()); }

// The box of everything the view shows, in its root's coordinates.
Box contentBox(const OglViewer& viewer)
{
    Box box;
    const _3Root& root = *viewer.getRoot();
    // Held until the return, since `drawn` points into the root's own point sets instead of
    // copying them.
    std::shared_lock lock(root.displayLock());
    const DrawnPoints drawn = drawnPoints(root);
    for (const DrawnPoints::Part& part : drawn.parts())
        for (const auto& p : part.points->positions) box.extend({p.x, p.y, p.z});
    // The vertices were placed in root coordinates when the content was built, so they go in
    // without a transform.
    for (const auto& p : root.meshes().vertices) box.extend({p.x, p.y, p.z});
    return box;
}

// A view shows the points of its scans: those not in memory are loaded. True when any was.
bool loadShownScans(const Object* shown)
{
    if (!shown) return false;
    bool loaded = false;
    // The load stands left of the `||` so that it runs for every scan without data. With `loaded`
    // first, one success would keep the remaining scans from loading.
    for (const SmartPtr<PtSetObject>& scan : collectScanObjects(*shown))
        if (!scan->hasValidData()) loaded = scan->loadData(-1) == 0 || loaded;
    return loaded;
}

// Measures the display content as last built, so callers rebuild it first. False when the box is
// empty, which leaves the camera as it was.
bool frameContent(Base3dViewer& view)
{
    const SmartPtr<OglViewer> viewer = view.getOglViewer();
    const SmartPtr<Camera> camera = viewer->getCamera();
    // The display lock is not taken under the camera's: the follow camera takes them the other way round.
    const Box box = contentBox(*viewer);
    const AllocCamera lock(camera.get());
    return camera->viewBox(box, 1, viewer->getViewSizeX(), viewer->getViewSizeY());
}

// Adapts a plain function on a view to the host's command interface. The function's result becomes
// Done or Failed, and NoTarget means that no 3-D view was active.
class ViewCommand : public Command {
public:
    using Action = bool (*)(Base3dViewer&);
    ViewCommand(const wchar_t* name, Action action) : Command(String(name), nullptr), m_action(action) {}
    bool evaluate(StateContext& context) override { return view3dOf(context) != nullptr; }
    int execute(StateContext& context) override
    {
        // Looked up anew, since the active viewer may have changed after evaluate.
        Base3dViewer* view = view3dOf(context);
        if (!view) return CommandResult::NoTarget;
        return m_action(*view) ? CommandResult::Done : CommandResult::Failed;
    }

private:
    Action m_action;
};

bool viewAll(Base3dViewer& view)
{
    // Without this, an object added since the last build would be missing from the box that is
    // framed.
    view.getOglViewer()->rebuildDisplayContent();
    return frameContent(view);
}

bool viewIsoTopRight(Base3dViewer& view)
{
    view.getOglViewer()->rebuildDisplayContent();
    {
        // The block ends the camera lock before frameContent runs, because that takes the display
        // lock first and the camera's after it.
        const SmartPtr<Camera> camera = view.getOglViewer()->getCamera();
        const AllocCamera lock(camera.get());
        // Looks towards -x, +y and down. setCamDir makes the direction a unit vector and tilts the
        // up vector square to it, here to about (-0.41, 0.41, 0.82).
        camera->setCamDir({-1.0f, 1.0f, -1.0f}, {0.0f, 0.0f, 1.0f});
    }
    return frameContent(view);
}

bool toggleCameraPerspOrtho(Base3dViewer& view)
{
    _3Root& root = *view.getOglViewer()->getRoot();
    // Type 1 becomes 0, and every other type becomes 1.
    root.setCameraType(root.getCameraType() == 1 ? 0 : 1);
    view.getOglViewer()->getCamera()->setChanged();
    return true;
}

// Navigation takes over from the tools: the input modes are dropped, so a handler that was waiting
// for a pick gets no more of them.
bool examine(Base3dViewer& view)
{
    view.setNavigationHandler(Base3dViewer::kExamineNavigation);
    view.clearInputModes();
    return true;
}

bool fly(Base3dViewer& view)
{
    view.setNavigationHandler(Base3dViewer::kFlyNavigation);
    view.clearInputModes();
    return true;
}

} // namespace

Vek_1_1::TamClass* Base3dViewer::Class()
{
    // Made on the first call, which also makes the base class's record first, whatever the order
    // in which the program's other statics are initialised.
    static Vek_1_1::AbstractClass record(String(L"Base3dViewer"), BaseViewer::Class());
    return &record;
}

const Vek_1_1::TamClass* Base3dViewer::getClassType() const { return Class(); }

Base3dViewer::Base3dViewer(SmartPtr<Object> object, SmartPtr<ViewWindow> window, int typeNumber)
    : BaseViewer(ViewerType::View3d, object, window), m_typeNumber(typeNumber),
      m_viewer(new OglViewer(widthOf(window.get()), heightOf(window.get()), object))
{
    // The OglViewer was made before the scans were loaded, so its content is built again when a
    // load succeeded.
    if (loadShownScans(object.get())) m_viewer->rebuildDisplayContent();
}

int Base3dViewer::getTopInputMode() const
{
    std::lock_guard lock(m_modesMutex);
    return m_inputModes.empty() ? -1 : m_inputModes.back().id;
}

// A mode without a handler. While it is on top, pickPixel and pickPoint deliver nothing, even if a
// handler waits below it.
void Base3dViewer::pushInputMode(int id)
{
    std::lock_guard lock(m_modesMutex);
    m_inputModes.push_back({id, {}});
}

void Base3dViewer::pushInputHandler(SmartPtr<ViewInputHandler> handler)
{
    if (!handler) return;
    // Read before the handler is moved into the list, and outside the lock because it is the
    // tool's code.
    const int id = handler->mode();
    std::lock_guard lock(m_modesMutex);
    m_inputModes.push_back({id, std::move(handler)});
}

// True when a handler took the pick. The handler's own answer decides whether it stays: true keeps
// it for further picks, false takes it off the stack.
bool Base3dViewer::deliver(const ViewPick& pick)
{
    // This reference keeps the tool alive while it runs, even if it or another thread clears the
    // modes meanwhile.
    SmartPtr<ViewInputHandler> handler;
    {
        std::lock_guard lock(m_modesMutex);
        if (m_inputModes.empty() || !m_inputModes.back().handler) return false;
        handler = m_inputModes.back().handler;
    }
    // The tool runs unlocked: it may move the camera or change the model.
    if (handler->picked(*this, pick)) return true;
    std::lock_guard lock(m_modesMutex);
    // Searched by identity instead of taking the top, because the tool may have pushed or cleared
    // modes while it ran. If the same handler is on the stack twice, the lower entry goes.
    const auto it = std::find_if(m_inputModes.begin(), m_inputModes.end(),
                                 [&](const InputMode& m) { return m.handler.get() == handler.get(); });
    if (it != m_inputModes.end()) m_inputModes.erase(it);
    return true;
}

bool Base3dViewer::pickPixel(int u, int v)
{
    {
        // Spares the search for a hit when nobody would receive it. deliver checks again, as the
        // stack may change in between.
        std::lock_guard lock(m_modesMutex);
        if (m_inputModes.empty() || !m_inputModes.back().handler) return false;
    }
    const std::optional<OglViewer::Hit> hit = m_viewer->pickAt(u, v);
    return hit && deliver({hit->position, u, v});
}

// Delivers the given position itself; the projection supplies the pixel and refuses points outside
// the near and far distances or outside the image. Whether something nearer covers the point is
// not tested.
bool Base3dViewer::pickPoint(const Vec3d<double>& position)
{
    const int w = m_viewer->getViewSizeX(), h = m_viewer->getViewSizeY();
    const std::optional<Camera::Pixel> p = m_viewer->getCamera()->project(position, w, h);
    if (!p) return false;
    const long u = std::lround(p->u), v = std::lround(p->v);
    // Tested after rounding, which can step over the border: in a view 644 wide, 643.6 becomes 644
    // and is refused.
    if (u < 0 || v < 0 || u >= w || v >= h) return false;
    return deliver({position, static_cast<int>(u), static_cast<int>(v)});
}

void Base3dViewer::clearInputModes()
{
    std::lock_guard lock(m_modesMutex);
    m_inputModes.clear();
}

void Base3dViewer::updateView(bool moreDetails)
{
    BaseViewer::updateView(moreDetails);
    m_viewer->rebuildDisplayContent();
}

// The commands are made on the first call alone, being held in a local static; the steps after
// them run on every call.
void Base3dViewer::installHostViews()
{
    // The commands stay registered for the life of the process: the command
    // registry may be gone before a static of this file would be destroyed.
    // Volatile: the pointers are stored, so that they stay reachable.
    [[maybe_unused]] static ViewCommand* volatile const commands[] = {
        new ViewCommand(L"Camera3d:ViewAll", &viewAll), new ViewCommand(L"Camera3d:ViewAll_NoAnimate", &viewAll),
        new ViewCommand(L"Camera3d:ToggleCameraPerspOrtho", &toggleCameraPerspOrtho),
        new ViewCommand(L"Camera3d:ViewISO_TOP_R_NO_ANIMATE", &viewIsoTopRight),
        new ViewCommand(L"View3d:Examine", &examine), new ViewCommand(L"View3d:Fly", &fly)};
    installObjectCommands();
    _3Models::installContext();
    ViewHost::instance().setView3dFactory([](SmartPtr<Object> object, SmartPtr<ViewWindow> window) {
        return SmartPtr<BaseViewer>(new Base3dViewer(std::move(object), std::move(window)));
    });
}

} // namespace Tamv6m2p4i30t0

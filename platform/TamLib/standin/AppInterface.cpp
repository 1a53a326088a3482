/*
 * Keeps the application-wide state: open and close hooks, registered toolbars and toolbar windows
 * behind m_mutex, and one PC2Settings object behind a mutex of its own. It also reports memory
 * sizes and turns clipping boxes into a selection formula. Each class record and attribute table
 * is a function-local static, and init hands the table to createAttributes after the base class
 * has placed its own attributes. The selection functions work on the context that Models returns
 * for -1 and hold AllocMain while they change its root.
 */
#include "TamLib/AppInterface.h"

#include "TamLib/Attr.h"
#include "TamLib/ClippingBox.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <sys/sysinfo.h>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;
using Vek_1_1::TamClass;

TamClass* AppInterface::Class()
{
    // Built on the first call, and the argument asks for the base record first, so the order in
    // which files initialise their statics does not matter.
    static Vek_1_1::ClassCreator<AppInterface> record(String(L"AppInterface"), AttrContainer::Class());
    return &record;
}
const TamClass* AppInterface::getClassType() const { return Class(); }

const AttrTable& AppInterface::attrTable()
{
    // The end row carries the last token plus one, because AttrTable subtracts one from it to get
    // its last token.
    static const AttrTable table({
        {DesktopPanels, String(L"desktopPanels"), AttrType::Bool, 0},
        {ProjectsFolder, String(L"projectsFolder"), AttrType::String, 0},
        {DesktopToolTips, String(L"desktopToolTips"), AttrType::Bool, 0},
        {DesktopToolTips + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

TamClass* PC2Settings::Class()
{
    static Vek_1_1::ClassCreator<PC2Settings> record(String(L"PC2Settings"), AttrContainer::Class());
    return &record;
}
const TamClass* PC2Settings::getClassType() const { return Class(); }

const AttrTable& PC2Settings::attrTable()
{
    static const AttrTable table({
        {CreatePC2PointCloud, String(L"createPC2PointCloud"), AttrType::Bool, 0},
        {CreatePC2PointCloud + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void PC2Settings::init(int createType, const AttrContainer* source)
{
    // The base call must come first, since it places the inherited attributes. The tables of a
    // class chain fill one array indexed by token, so they must not share a token.
    AttrContainer::init(createType, source);
    createAttributes(attrTable(), createType, source);
}

namespace {
// Guards g_pc2, which exists once for the process and not once for each AppInterface.
std::mutex g_pc2Mutex;
Vek_1_1::SmartPtr<PC2Settings> g_pc2;
} // namespace

Vek_1_1::SmartPtr<PC2Settings> AppInterface::staticGetPC2Settings()
{
    // The copy is made under the lock, so the caller's reference keeps the settings alive if
    // setPC2Settings replaces them meanwhile.
    std::lock_guard lock(g_pc2Mutex);
    return g_pc2;
}

void AppInterface::setPC2Settings(Vek_1_1::SmartPtr<PC2Settings> settings)
{
    std::lock_guard lock(g_pc2Mutex);
    g_pc2 = std::move(settings);
}

// Only a call without a source turns the desktop flags on; otherwise the values createAttributes
// has just copied would be overwritten.
void AppInterface::init(int createType, const AttrContainer* source)
{
    AttrContainer::init(createType, source);
    createAttributes(attrTable(), createType, source);
    // The desktop settings are on until the tablet style turns them off.
    if (!source)
        for (const std::uint32_t token : {DesktopPanels, DesktopToolTips})
            if (auto* setting = dynamic_cast<Attr<bool>*>(getAttribute(token))) setting->setValue(true);
}

void AppInterface::setOpenDocumentHook(DocumentHook hook)
{
    std::lock_guard lock(m_mutex);
    m_openDocument = std::move(hook);
}

bool AppInterface::openDocument(const String& name)
{
    // The hook is copied out and called without m_mutex, because a hook that sets a new hook would
    // otherwise lock the mutex twice. Without a hook the answer is false.
    DocumentHook hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_openDocument;
    }
    return hook && hook(name);
}

void AppInterface::setCloseProjectHook(std::function<bool()> hook)
{
    std::lock_guard lock(m_mutex);
    m_closeProject = std::move(hook);
}

bool AppInterface::closeProject()
{
    std::function<bool()> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_closeProject;
    }
    // An installed hook decides alone. The fallback below drops the scan repository of the context
    // and returns false only when there is no context.
    if (hook) return hook();
    ModelContext* context = Models::instance().context(-1);
    if (!context) return false;
    AllocMain lock(context);
    context->setScanRepository(nullptr);
    return true;
}

// Names are unique across modules: a second module that registers a taken name gets false, as does
// an empty name.
bool AppInterface::registerToolbar(const String& name, unsigned resourceId, const Vek_1_1::Module* module)
{
    if (name.isEmpty()) return false;
    std::lock_guard lock(m_mutex);
    for (const Toolbar& t : m_toolbars)
        if (t.name == name) return false;
    m_toolbars.push_back({name, resourceId, module});
    return true;
}

std::vector<AppInterface::Toolbar> AppInterface::toolbars() const
{
    std::lock_guard lock(m_mutex);
    return m_toolbars;
}

ToolbarWindow* AppInterface::createToolbar(int kind, const String& title, unsigned resourceId,
                                           const Vek_1_1::Module* module)
{
    // A resource that cannot be found gives a toolbar without buttons, not an error.
    auto window = std::make_unique<ToolbarWindow>(kind, title, resourceId, module,
                                                  ToolbarResources::find(module, resourceId).value_or(
                                                      std::vector<ToolbarButton>{}));
    // The raw pointer is taken before the move empties window. Ownership stays with
    // m_toolbarWindows, and a later call for the same module destroys this window.
    ToolbarWindow* made = window.get();
    std::lock_guard lock(m_mutex);
    bool replaced = false;
    for (auto& [owner, toolbar] : m_toolbarWindows)
        if (owner == module) {
            toolbar = std::move(window);
            replaced = true;
            break;
        }
    if (!replaced) m_toolbarWindows.emplace_back(module, std::move(window));
    // Counts creations, not windows: two calls for one module add 2 and leave one window.
    ++m_toolbarsCreated;
    return made;
}

ToolbarWindow* AppInterface::toolbarOf(const Vek_1_1::Module* module) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [owner, toolbar] : m_toolbarWindows)
        if (owner == module) return toolbar.get();
    return nullptr;
}

std::vector<const ToolbarWindow*> AppInterface::toolbarWindows() const
{
    std::lock_guard lock(m_mutex);
    std::vector<const ToolbarWindow*> windows;
    for (const auto& entry : m_toolbarWindows) windows.push_back(entry.second.get());
    return windows;
}

std::uint64_t AppInterface::checkFreeMemSpace() const
{
    if (m_simulated) return m_simulatedFree;
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    // sysinfo counts in units of mem_unit bytes. With freeram 1000, bufferram 24 and mem_unit 4096
    // the result is 1024 * 4096 = 4194304 bytes.
    return static_cast<std::uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
}

std::uint64_t AppInterface::getTotalPhysMemSpace() const
{
    if (m_simulated) return m_simulatedTotal;
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

void AppInterface::simulateMemory(std::uint64_t freeBytes, std::uint64_t totalBytes)
{
    // The two figures replace the real ones until clearSimulatedMemory, which leaves them stored
    // but unused.
    m_simulatedFree = freeBytes;
    m_simulatedTotal = totalBytes;
    m_simulated = true;
}

void AppInterface::clearSimulatedMemory() { m_simulated = false; }

// Collects the boxes below the given object, or below the root when it is null. If there is no box
// or no scan, it returns false and leaves the current formula as it was.
bool AppInterface::querySelection(Object* object)
{
    ModelContext* context = Models::instance().context(-1);
    RootObject* root = context ? context->theRoot() : nullptr;
    if (!root) return false;
    const AllocMain lock(context);
    std::vector<std::function<bool(const Vek_1_1::Vec3d<double>&)>> boxes;
    (object ? *object : *root).classTypeVisitor(
        [&](Object& box) {
            // The cast relies on the ClippingBox class passed to the visitor as a filter.
            // Returning true goes on to the next box.
            boxes.push_back(static_cast<ClippingBox&>(box).region());
            return true;
        },
        ClippingBox::Class());
    // Scans of a reopened project are on disk only until loaded; the
    // selection's users load what they read.
    const std::vector<Vek_1_1::SmartPtr<PtSetObject>> scans = collectScanObjects(*root);
    if (boxes.empty() || scans.empty()) return false;
    // The predicate takes the boxes with it, as it outlives this call inside the formula. A point
    // is selected when at least one box contains it.
    root->setCurrentSelectionFormula(Vek_1_1::SmartPtr<PtSelectionFormula>(new PtSelectionFormula(
        std::move(scans), [boxes = std::move(boxes)](const Vek_1_1::Vec3d<double>& world) {
            for (const auto& inside : boxes)
                if (inside(world)) return true;
            return false;
        })));
    return true;
}

void AppInterface::setSelection(const std::vector<Vek_1_1::SmartPtr<Object>>& objects, int mode)
{
    // The mode is stored even when there is no model to select in.
    m_selectionMode.store(mode);
    ModelContext* context = Models::instance().context(-1);
    RootObject* root = context ? context->theRoot() : nullptr;
    if (!root) return;
    const AllocMain lock(context);
    SelectionList* list = root->getSelectionList();
    // The new objects replace the old selection. An empty list also drops the formula, while a
    // list with objects leaves it in place.
    list->removeAll();
    for (const auto& object : objects) list->add(object.get());
    if (objects.empty()) root->setCurrentSelectionFormula(nullptr);
}

} // namespace Tamv6m2p4i30t0

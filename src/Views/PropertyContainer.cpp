/*
 * Builds the property dialog around one sheet and chooses the pages by the dynamic type of the
 * object. Every page is a member tied to that sheet from construction, whether or not it is added
 * later. When the dialog opens, createPages hands the object to the chosen pages and creates the
 * sheet, and getValues then fills them. Clicks on the Get and Set buttons go to OnGet and OnSet,
 * and other commands go to the base class. The data model reaches the dialog through the factory
 * returned by dialogs.
 */
#include "src/Views/PropertyContainer.h"

#include "src/Base/PluginOption.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Views/ViewResources.h"

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

KYR_DEFINE_PLUGIN_CLASS(PropertyContainer, L"PropertyContainer", Tamv6m2p4i30t0::DlgBase)

namespace {
constexpr int kPropertyDialog = 60;

} // namespace

// Without an object createPages finds no matching type and the dialog stays without a sheet.
PropertyContainer::PropertyContainer()
    : DlgBase(nullptr, nullptr, Class()->name(), Class()->module(), kPropertyDialog),
      m_transform(&m_sheet, Tam::DlgTransform::Class()->name(), Tam::DlgTransform::Class()->module()),
      m_general(&m_sheet, Tam::DlgGeneralPropsExt::Class()->name(), Tam::DlgGeneralPropsExt::Class()->module()),
      m_preview(&m_sheet), m_marker(&m_sheet), m_markers(&m_sheet), m_capture(&m_sheet), m_statistics(&m_sheet),
      m_history(&m_sheet)
{
}

// The pages take the address of m_sheet, which is declared before them and so is constructed first
// and destroyed last. Keep that order in the class.
PropertyContainer::PropertyContainer(SmartPtr<Tam::Object> object, Tam::ViewWindow* parent)
    : DlgBase(nullptr, parent, Class()->name(), Class()->module(), kPropertyDialog),
      m_transform(&m_sheet, Tam::DlgTransform::Class()->name(), Tam::DlgTransform::Class()->module()),
      m_general(&m_sheet, Tam::DlgGeneralPropsExt::Class()->name(), Tam::DlgGeneralPropsExt::Class()->module()),
      m_preview(&m_sheet), m_marker(&m_sheet), m_markers(&m_sheet), m_capture(&m_sheet), m_statistics(&m_sheet),
      m_history(&m_sheet)
{
    // The name is read before the object is moved into setObject; afterwards the local pointer
    // must not be used.
    const String title = object ? object->getDisplayName() : String(L"");
    setObject(std::move(object));
    setTitle(title);
}

bool PropertyContainer::OnInitDialog()
{
    DlgBase::OnInitDialog();
    // The result is ignored on purpose of opening the dialog in any case: an object of another
    // type gives a dialog without pages.
    createPages();
    getValues();
    return true;
}

bool PropertyContainer::createPages()
{
    const SmartPtr<Tam::Object> object = getObject();
    Tam::Object* o = object.get();
    std::vector<Tam::PropBase*> pages;
    if (dynamic_cast<Tam::Sequence*>(o) || dynamic_cast<Tam::SequenceScan*>(o)) {
        // The order of this list is the order of the tabs, and the first entry becomes the active
        // page.
        pages = {&m_preview, &m_general, &m_transform, &m_statistics, &m_capture, &m_history};
    } else if (dynamic_cast<Tam::Marker*>(o)) {
        pages = {&m_marker};
    } else if (dynamic_cast<Tam::Markers*>(o)) {
        const bool developer = pluginOption<bool>(L"ShowDeveloperOptions");
        const bool manufacturing = !developer && pluginOption<bool>(L"ShowManufacturingOptions");
        // The cast gives both branches a common type, since pointers to two different page classes
        // do not convert to each other.
        pages = {developer || manufacturing ? static_cast<Tam::PropBase*>(&m_markers) : &m_general};
    } else {
        return false;
    }
    for (Tam::PropBase* page : pages) {
        // The object is set before the sheet is created, because a page such as MarkersPage reads
        // it as soon as its own window is initialized.
        page->setObject(object);
        m_sheet.addPage(page);
    }
    if (!m_sheet.create(window(), kChild | kVisible | kTabStop, kControlParent)) return false;
    const Tam::Control* area = window()->control(ViewResources::IDC_PROPERTY_AREA);
    // A template without the property area falls back to the whole client area. An area of {10,
    // 10, 310, 410} puts the sheet at {5, 10, 310, 410} and makes the tab control 295 wide and 392
    // high.
    const Tam::WindowRect r = area ? area->rect : window()->clientRect();
    m_sheet.moveWindow({r.left - 5, r.top, r.right, r.bottom}, true);
    m_sheet.tabControl().rect = {0, 0, r.width() - 5, r.height() - 8};
    if (m_sheet.getPageCount() > 0) m_sheet.setActivePage(0);
    return true;
}

void PropertyContainer::getValues()
{
    // Pages outside the sheet are called too, so a page's getValues must cope with having no
    // window or object, as the two marker pages do.
    m_transform.getValues();
    m_general.getValues();
    for (Tam::PropBase* page : std::initializer_list<Tam::PropBase*>{&m_preview, &m_marker, &m_markers, &m_statistics,
                                                                      &m_capture, &m_history})
        page->getValues();
}

void PropertyContainer::setValues()
{
    m_transform.setValues();
    m_capture.setValues();
}

void PropertyContainer::onCommand(int id, int code)
{
    if (code == Tam::WindowMessage::kClicked && id == ViewResources::IDC_GET) return OnGet();
    if (code == Tam::WindowMessage::kClicked && id == ViewResources::IDC_SET) return OnSet();
    DlgBase::onCommand(id, code);
}

const Tam::PropertyDialogs& PropertyContainer::dialogs()
{
    struct Dialogs final : Tam::PropertyDialogs {
        SmartPtr<Tam::DlgBase> create(SmartPtr<Tam::Object> object, Tam::ViewWindow* parent) const override
        {
            return SmartPtr<Tam::DlgBase>(new PropertyContainer(std::move(object), parent));
        }
    };
    // The factory has no state, so one constant object serves every caller and the returned
    // reference stays valid.
    static constexpr Dialogs dialogs;
    return dialogs;
}

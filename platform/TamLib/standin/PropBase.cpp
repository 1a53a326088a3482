/*
 * Provides the base of property pages and the sheet that shows them as tabs. A sheet collects
 * pages first and builds them in create(); a page added later is built at once. Created sheets are
 * entered in a process-wide list, from which sheetsIn() finds those of one dialog and which the
 * destructor clears of the sheet.
 */
#include "TamLib/PropBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

double LengthConverterOnUsage::convert(double metres, int digits) const
{
    // Values that cannot be rounded sensibly, and digits outside 0 to 15, pass through unchanged.
    if (digits < 0 || digits > 15 || !std::isfinite(metres)) return metres;
    const double scale = std::pow(10.0, digits);
    // With 2 digits, 1.23456 becomes 123.456, then 123, then 1.23.
    return std::round(metres * scale) / scale;
}

String LengthConverterOnUsage::getUnitAbbrev(bool brackets) const { return String(brackets ? L"[m]" : L"m"); }

PropBase::PropBase(PropertySheet* sheet, String templateName, const Vek_1_1::Module* module)
    : m_sheet(sheet), m_templateName(std::move(templateName)), m_module(module)
{
}

String PropBase::caption() const
{
    // A page with a window gives that window's caption; before that the caption comes from the
    // dialog template, or is empty if there is none.
    if (window()) return window()->caption();
    const DialogTemplate* dialog = DialogTemplates::find(m_module, m_templateName);
    return dialog ? dialog->caption : String(L"");
}

Vek_1_1::Vec3d<double> PropBase::globalize(const Vek_1_1::Vec3d<double>& position, const Object* reference,
                                           bool point) const
{
    if (!reference) return position;
    const Vek_1_1::Mat4d<double> t = reference->calcTrafoTo(nullptr);
    if (point) return t.transform(position);
    // A direction must not be shifted. Subtracting the transformed origin removes the translation:
    // moved by 10 along x, (1, 0, 0) becomes 11 - 10 = 1 again.
    const Vek_1_1::Vec3d<double> origin = t.transform({0, 0, 0});
    const Vek_1_1::Vec3d<double> moved = t.transform(position);
    return {moved.x - origin.x, moved.y - origin.y, moved.z - origin.z};
}

namespace {
// The created sheets, so that the host finds the pages of an open dialog.
// Never destroyed: sheets held by other statics (the dialogs left open at
// exit) leave this list after it would otherwise be gone.
struct Sheets {
    std::mutex mutex;
    std::vector<PropertySheet*> created;
};
Sheets& sheets()
{
    static Sheets* const s = new Sheets;
    return *s;
}
} // namespace

PropertySheet::~PropertySheet()
{
    Sheets& s = sheets();
    std::lock_guard lock(s.mutex);
    // Without this the list would keep a dangling pointer; a sheet that was never created is
    // simply not found.
    s.created.erase(std::remove(s.created.begin(), s.created.end(), this), s.created.end());
}

std::vector<PropertySheet*> PropertySheet::sheetsIn(const DialogWindow* parent)
{
    Sheets& s = sheets();
    std::lock_guard lock(s.mutex);
    std::vector<PropertySheet*> found;
    for (PropertySheet* sheet : s.created)
        if (parent && sheet->m_parent == parent) found.push_back(sheet);
    return found;
}

void PropertySheet::addPage(PropBase* page)
{
    if (!page) return;
    m_pages.push_back(page);
    // The tab texts run parallel to m_pages, one for each page at the same index.
    m_tabs.items.push_back(page->caption());
    if (m_created) {
        page->createPage();
        m_tabs.items.back() = page->caption();
    }
}

PropBase* PropertySheet::getPage(int index) const
{
    return index >= 0 && index < getPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

bool PropertySheet::create(DialogWindow* parent, std::uint32_t style, std::uint32_t extendedStyle)
{
    // A sheet is created once only; a second call or a null parent fails and changes nothing.
    if (m_created || !parent) return false;
    m_created = true;
    m_parent = parent;
    {
        Sheets& s = sheets();
        std::lock_guard lock(s.mutex);
        s.created.push_back(this);
    }
    m_style = style;
    m_extendedStyle = extendedStyle;
    m_tabs.id = kTabControlId;
    m_tabs.kind = ControlKind::TabControl;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->createPage();
        // The caption is asked again because the page may now have a window with a text of its
        // own.
        m_tabs.items[i] = m_pages[i]->caption();
    }
    return true;
}

void PropertySheet::moveWindow(const WindowRect& rect, bool) { m_rect = rect; }

void PropertySheet::setActivePage(int index)
{
    // An index out of range leaves the active page and the tab selection as they were, so the two
    // stay equal.
    if (index < 0 || index >= getPageCount()) return;
    m_active = index;
    m_tabs.selection = index;
}

} // namespace Tamv6m2p4i30t0

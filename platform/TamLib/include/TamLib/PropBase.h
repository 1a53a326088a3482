// The host's property pages and the sheet that shows them as tabs, headless
// (DialogWindow.h), and the length converter the pages show lengths with.
//
// A page is bound to one host object and made from its dialog template; its
// caption is its tab's text. The sheet is a child window of a dialog: pages
// added before the sheet is created get their windows when it is, pages
// added later at once. The sheet's tab control is its child 0x3020.
// Threads: the user-interface thread.
#pragma once

#include "TamLib/DlgBase.h"
#include "TamLib/Object.h"
#include "VekBase/BaseNode.h"
#include "VekBase/TamClass.h"
#include "VekBase/Vec.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

// Lengths in the user's display unit for a kind of use. This host shows metres.
class LengthConverterOnUsage {
public:
    explicit LengthConverterOnUsage(int usage = 1) : m_usage(usage) {}
    int usage() const { return m_usage; }
    // Metres to the display unit, rounded to `digits` decimals.
    double convert(double metres, int digits) const;
    // The display unit to metres.
    double revert(double value) const { return value; }
    // "m", or "[m]" with `brackets`.
    Vek_1_1::String getUnitAbbrev(bool brackets) const;

private:
    int m_usage;
};

class PropertySheet;

class PropBase : public Vek_1_1::BaseNode, public DialogFrame {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    PropBase() = default;
    PropBase(PropertySheet* sheet, Vek_1_1::String templateName, const Vek_1_1::Module* module);

    PropertySheet* sheet() const { return m_sheet; }
    const Vek_1_1::String& templateName() const { return m_templateName; }
    const Vek_1_1::Module* module() const { return m_module; }
    Object* object() const { return m_object.get(); }
    Vek_1_1::SmartPtr<Object> getObject() const { return m_object; }
    void setObject(Vek_1_1::SmartPtr<Object> object) { m_object = std::move(object); }

    // Makes the page's window (OnInitDialog runs); false without its template.
    bool createPage() { return createWindow(m_module, m_templateName); }
    // The tab text: the template's caption.
    Vek_1_1::String caption() const;

    // Fill the controls from the object; write the controls back into it.
    virtual void getValues() {}
    virtual void setValues() {}

    // `position` in the coordinates of `reference` mapped to the model root's.
    Vek_1_1::Vec3d<double> globalize(const Vek_1_1::Vec3d<double>& position, const Object* reference, bool point) const;

protected:
    LengthConverterOnUsage m_lengthConverter{1};
    LengthConverterOnUsage m_accuracyConverter{2};

private:
    PropertySheet* m_sheet = nullptr;
    Vek_1_1::String m_templateName;
    const Vek_1_1::Module* m_module = nullptr;
    Vek_1_1::SmartPtr<Object> m_object;
};

class PropertySheet {
public:
    static constexpr int kTabControlId = 0x3020;

    PropertySheet() = default;
    ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    // The sheet does not own its pages.
    void addPage(PropBase* page);
    int getPageCount() const { return static_cast<int>(m_pages.size()); }
    PropBase* getPage(int index) const;
    // Creates the sheet's window inside the dialog window `parent` with the
    // window styles (kept as given); false when it exists already or `parent` is null.
    bool create(DialogWindow* parent, std::uint32_t style, std::uint32_t extendedStyle);
    bool exists() const { return m_created; }
    // The sheets created inside the dialog window `parent` (the pointer is only compared).
    static std::vector<PropertySheet*> sheetsIn(const DialogWindow* parent);
    std::uint32_t style() const { return m_style; }
    std::uint32_t extendedStyle() const { return m_extendedStyle; }

    WindowRect rect() const { return m_rect; }
    void moveWindow(const WindowRect& rect, bool repaint);
    // The tab control: its size and the tab texts, one per page.
    Control& tabControl() { return m_tabs; }
    void setActivePage(int index);
    int getActiveIndex() const { return m_active; }

private:
    std::vector<PropBase*> m_pages;
    bool m_created = false;
    const DialogWindow* m_parent = nullptr;
    std::uint32_t m_style = 0, m_extendedStyle = 0;
    WindowRect m_rect;
    Control m_tabs;
    int m_active = -1;
};

} // namespace Tamv6m2p4i30t0

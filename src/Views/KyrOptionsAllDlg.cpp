/*
 * Shows the plug-in's options as rows of an editable list and writes each committed edit straight
 * back to the options container. The list control reports through the handler set in the
 * constructor: the begin-edit message decides whether a cell may change and records the scroll
 * position and sorting, and the committed edit writes or creates an option and refills the list.
 * Rows are always rebuilt from the container, so a refused text disappears with the next refill.
 */
#include "src/Views/KyrOptionsAllDlg.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/OptionText.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include "TamLib/Attr.h"
#include "TamLib/SyncMessageBox.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <variant>

namespace Tam = Tamv6m2p4i30t0;
using Tam::ControlKind;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using D = KyrOptionsAllDlg;
constexpr unsigned IDS_VALUE_REFUSED = 53248;
constexpr unsigned kInformation = 0x40;
constexpr int kRefuse = 1, kAllow = 0;

// The lambda runs during static initialization, which registers the template before create() asks
// for it by name.
const bool g_templateAdded = [] {
    Tam::DialogTemplate t;
    t.name = String(D::kTemplate);
    t.caption = String(L"");
    t.width = 320;
    t.height = 234;
    t.controls = {{D::IDC_OPTIONS_LIST, ControlKind::ListView, String(L""), 7, 7, 306, 214, 0}};
    Tam::DialogTemplates::add(&PluginServices::resourceModule(), std::move(t));
    return true;
}();

using OptionText::trimmed;

void refuse(const String& value, const wchar_t* type, const String& name)
{
    const String format = String::loadFromResource(IDS_VALUE_REFUSED, &PluginServices::resourceModule());
    Tam::SyncMessageBoxUserInform(String::format(format.c_str(), value.c_str(), type, name.c_str()), kInformation, 0);
}

template <class T>
bool store(Options& options, const String& name, const T& value)
{
    // The test comes before the write, so a refused value leaves the option untouched. T must be
    // the option's own class; the casts in writeExisting see to that.
    if (!options.acceptsValue(name, value, String(L"the options page"))) return false;
    setOptionByName<T>(options, name, value);
    return true;
}

// Writes `text` into the existing option `a`; false when it is no value of its type.
bool writeExisting(Options& options, const Tam::Attribute& a, const String& name, const String& text)
{
    // The class of the stored attribute picks the parser, not the look of the text, so an edit
    // never changes an option's type.
    if (dynamic_cast<const Tam::Attr<bool>*>(&a)) {
        const std::optional<bool> on = OptionText::boolean(text, true);
        if (on && store(options, name, *on)) return true;
        refuse(text, L"bool", name);
    } else if (dynamic_cast<const Tam::Attr<int>*>(&a)) {
        const std::optional<long long> v = OptionText::integer(text);
        // The number is parsed into a wider type so that its range is tested before the cast:
        // "3000000000" is above INT_MAX (2147483647) and is refused here instead of wrapping,
        // while the unsigned branch below lets it pass its range test.
        if (v && *v >= INT_MIN && *v <= INT_MAX && store(options, name, static_cast<int>(*v))) return true;
        refuse(text, L"int", name);
    } else if (dynamic_cast<const Tam::Attr<unsigned>*>(&a)) {
        const std::optional<long long> v = OptionText::integer(text);
        if (v && *v >= 0 && *v <= UINT_MAX && store(options, name, static_cast<unsigned>(*v))) return true;
        refuse(text, L"uint", name);
    } else if (dynamic_cast<const Tam::Attr<double>*>(&a)) {
        const std::optional<double> v = OptionText::number(text);
        if (v && store(options, name, *v)) return true;
        refuse(text, L"double", name);
    } else if (dynamic_cast<const Tam::Attr<String>*>(&a)) {
        // Blanks are dropped only here, after the caller's test for an empty cell: a cell of
        // blanks asks for an empty string, while an empty cell writes nothing.
        return store(options, name, trimmed(text));
    }
    return false;
}

// A new named option of the type `text` suggests (blanks around it dropped).
void createOption(Options& options, const String& name, const String& text)
{
    std::visit([&](const auto& value) { getOptionByName<std::decay_t<decltype(value)>>(options, name, value); },
               OptionText::suggested(trimmed(text)));
}

// The row of an option: value and type texts; nothing for other classes.
std::optional<std::pair<String, const wchar_t*>> rowOf(const Tam::Attribute& a)
{
    if (auto* b = dynamic_cast<const Tam::Attr<bool>*>(&a)) return std::pair{String(b->value() ? L"true" : L"false"), L"bool"};
    if (auto* i = dynamic_cast<const Tam::Attr<int>*>(&a)) return std::pair{String::format(L"%d", i->value()), L"int"};
    if (auto* u = dynamic_cast<const Tam::Attr<unsigned>*>(&a)) return std::pair{String::format(L"%u", u->value()), L"uint"};
    // Six decimals are shown, so 0.12345678 appears as 0.123457.
    if (auto* d = dynamic_cast<const Tam::Attr<double>*>(&a))
        return std::pair{String::format(L"%.06f", d->value()), L"double"};
    if (auto* s = dynamic_cast<const Tam::Attr<String>*>(&a)) return std::pair{s->value(), L"string"};
    return std::nullopt;
}

} // namespace

KyrOptionsAllDlg::KyrOptionsAllDlg()
{
    m_list.setParent([this](unsigned message, std::uintptr_t row, std::intptr_t column) -> std::intptr_t {
        if (message == RCM_BEGINEDIT) return OnBeginEdit(static_cast<int>(row), static_cast<int>(column));
        if (message == RCM_EDITCOMMITTED) return OnEditCommitted(static_cast<int>(row), static_cast<int>(column));
        return 0;
    });
}

bool KyrOptionsAllDlg::create() { return createWindow(&PluginServices::resourceModule(), String(kTemplate)); }

// Both the refill and the commit ask this, so a hidden option cannot be set by typing its name
// into an extra row.
bool KyrOptionsAllDlg::isListed(const String& name)
{
    return !Options::isTrustedSourceOnly(name) && !name.equals(String(L"inputReplayFromFile"), false) &&
           !name.equals(String(L"processExit"), false);
}

bool KyrOptionsAllDlg::OnInitDialog()
{
    DialogFrame::OnInitDialog();
    m_list.attach(window(), IDC_OPTIONS_LIST);
    m_list.resizeToParent();
    // The scroll bar's width is taken off first so that the columns still fit beside it: 500
    // remaining units give 200, 200 and 100.
    const int w = m_list.clientWidth() - Tam::kVerticalScrollBarWidth;
    m_list.insertColumn(0, String(L"Name"), CReportCtrl::kLeft, 2 * w / 5);
    m_list.insertColumn(1, String(L"Value"), CReportCtrl::kLeft, 2 * w / 5);
    m_list.insertColumn(2, String(L"Type"), CReportCtrl::kLeft, w / 5);
    m_list.setExtendedStyle(m_list.getExtendedStyle() | CReportCtrl::kGridLines);
    m_list.setEditable(true);
    m_list.setSortable(true);
    m_list.setSeparator(String(kNewOption));
    return true;
}

void KyrOptionsAllDlg::fillList()
{
    // Without a window there is no list to fill, so updateControls() may be called before the page
    // is created.
    if (!window()) return;
    m_list.deleteAllItems();
    if (const SmartPtr<Options> options = PluginServices::opts()) {
        options->attributeVisitor([this](Tam::Attribute& a) {
            if (!isListed(a.name())) return true;
            if (const auto row = rowOf(a)) m_list.insertItem(-1, {a.name(), row->first, String(row->second)});
            return true;
        });
    }
    // These two rows must be inserted last, because OnBeginEdit knows them by position: with 10
    // listed options the count is 12 and rows 10 and 11 take a new name.
    const String extra(kNewOption);
    m_list.insertItem(-1, {extra, extra, extra});
    m_list.insertItem(-1, {String(L""), String(L""), String(L"")});
    // Going to the last row first makes the second call scroll upwards, which brings m_topRow to
    // the top edge of the view and not to the bottom.
    m_list.ensureVisible(m_list.countItems() - 1, false);
    m_list.ensureVisible(m_topRow, false);
    m_list.sortItems(m_sortColumn, m_sortAscending != 0);
}

int KyrOptionsAllDlg::OnBeginEdit(int row, int column)
{
    // The view state is taken before the edit because the refill after the commit deletes all
    // rows.
    m_topRow = m_list.topIndex();
    m_sortColumn = m_list.sortColumn();
    m_sortAscending = m_list.isSortAscending() ? 1 : 0;
    if (column == 1) return kAllow;
    if (column >= 2) return kRefuse;
    return row >= m_list.countItems() - 2 ? kAllow : kRefuse;
}

int KyrOptionsAllDlg::OnEditCommitted(int row, int)
{
    const String name = trimmed(m_list.itemText(row, 0));
    const String value = m_list.itemText(row, 1);
    const SmartPtr<Options> options = PluginServices::opts();
    const String extra(kNewOption);
    // A new option takes two commits. While the name or value is still empty or the placeholder,
    // the method returns without a refill, which would wipe the half already typed.
    if (!options || name.isEmpty() || name == extra || value.isEmpty() || value == extra) return 1;
    if (!isListed(name)) {
        KYR_LOG(5, L"Option %s is not set from the options page", name.c_str());
    } else if (const Tam::Attribute* a = options->findAttribute(name)) {
        // The lookup comes before creation, so an existing name typed into an extra row changes
        // that option under the rules of its type.
        writeExisting(*options, *a, name, value);
    } else {
        createOption(*options, name, value);
    }
    // The refill also follows a refusal, which puts the stored value back into the cell.
    fillList();
    return 1;
}

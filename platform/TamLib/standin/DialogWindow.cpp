/*
 * Models dialogs in memory: templates are registered by module and name, a window builds its
 * controls from a template, and DataExchange moves values between controls and variables. Calls
 * naming an unknown control id do nothing or return a neutral default. A DataExchange works in one
 * direction, set by its save flag.
 */
#include "TamLib/DialogWindow.h"

#include "TamLib/SyncMessageBox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

namespace {

struct TemplateRegistry {
    std::mutex mutex;
    std::map<std::pair<const Vek_1_1::Module*, std::wstring>, DialogTemplate> templates;
};

TemplateRegistry& registry()
{
    static TemplateRegistry r;
    return r;
}

// Both add() and find() build their key here, which makes template names case-insensitive.
std::wstring key(const String& name) { return name.toUpper().wstr(); }

// The whole text as a decimal integer (blanks around it allowed).
std::optional<long long> parseInteger(const String& text)
{
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    // wcstoll reports overflow through errno and leaves it alone on success, so an old value has
    // to be cleared first.
    errno = 0;
    const long long value = std::wcstoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return std::nullopt;
    while (std::iswspace(static_cast<wint_t>(*end))) ++end;
    // Anything but blanks after the number rejects the text: "12 " gives 12, "12a" gives nothing.
    if (*end != L'\0') return std::nullopt;
    return value;
}

} // namespace

void DialogTemplates::add(const Vek_1_1::Module* module, DialogTemplate dialog)
{
    TemplateRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // Taken before dialog is moved from, since the move may leave its name empty.
    const std::wstring name = key(dialog.name);
    r.templates[{module, name}] = std::move(dialog);
}

const DialogTemplate* DialogTemplates::find(const Vek_1_1::Module* module, const String& name)
{
    TemplateRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.templates.find({module, key(name)});
    // Map nodes stay in place, so the pointer remains usable after the lock is released and other
    // templates are added. Adding the same module and name again overwrites the template it points
    // to.
    return it == r.templates.end() ? nullptr : &it->second;
}

// Integer division rounds toward zero: 7 units give 21 / 2 = 10 pixels.
int dialogUnitsToPixelsX(int units) { return units * 3 / 2; }
int dialogUnitsToPixelsY(int units) { return units * 13 / 8; }

DialogWindow::DialogWindow(const DialogTemplate& dialog) : m_caption(dialog.caption)
{
    m_client = {0, 0, dialogUnitsToPixelsX(dialog.width), dialogUnitsToPixelsY(dialog.height)};
    for (const ControlTemplate& t : dialog.controls) {
        Control c;
        c.id = t.id;
        c.kind = t.kind;
        c.text = t.text.isNull() ? String(L"") : t.text;
        c.style = t.style;
        c.visible = !(t.style & ControlStyle::kHidden);
        c.enabled = !(t.style & ControlStyle::kDisabled);
        c.readOnly = (t.style & ControlStyle::kReadOnly) != 0;
        // Right and bottom are converted from the summed units, so controls that touch in the
        // template also touch in pixels. With x 1 and width 1 the right edge is at 3, while
        // converting each part separately would give 1 + 1 = 2.
        c.rect = {dialogUnitsToPixelsX(t.x), dialogUnitsToPixelsY(t.y), dialogUnitsToPixelsX(t.x + t.width),
                  dialogUnitsToPixelsY(t.y + t.height)};
        m_controls.push_back(std::move(c));
    }
}

Control* DialogWindow::control(int id)
{
    // The first control with the id wins. Ids of 0 or less do not match, so controls carrying them
    // cannot be reached this way.
    for (Control& c : m_controls)
        if (c.id == id && id > 0) return &c;
    return nullptr;
}

const Control* DialogWindow::control(int id) const { return const_cast<DialogWindow*>(this)->control(id); }

String DialogWindow::text(int id) const
{
    const Control* c = control(id);
    return c ? c->text : String(L"");
}

void DialogWindow::setText(int id, const String& text)
{
    if (Control* c = control(id)) c->text = text.isNull() ? String(L"") : text;
}

void DialogWindow::show(int id, bool visible)
{
    if (Control* c = control(id)) c->visible = visible;
}

void DialogWindow::enable(int id, bool enabled)
{
    if (Control* c = control(id)) c->enabled = enabled;
}

int DialogWindow::insertRow(int id, std::vector<String> cells)
{
    Control* c = control(id);
    if (!c || c->kind != ControlKind::ListView) return -1;
    // Guarantees a first cell, which the sorted insertion below reads from every row.
    cells.resize(std::max<std::size_t>(cells.size(), 1), String(L""));
    std::size_t at = c->rows.size();
    // Relies on the rows already being in order. The new row goes after those that compare equal,
    // so equal rows keep their order of insertion.
    if (c->style & ControlStyle::kSortAscending) {
        at = 0;
        while (at < c->rows.size() && c->rows[at][0].compare(cells[0], false) <= 0) ++at;
    }
    c->rows.insert(c->rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(cells));
    return static_cast<int>(at);
}

Control* DataExchange::find(int id) { return m_window.control(id); }

void DataExchange::fail(const wchar_t* message)
{
    // The flag stays set, yet later fields are still exchanged. After a failed save some variables
    // may therefore hold new values and others their old ones.
    m_failed = true;
    SyncMessageBoxUserInform(String(message), 0x30, 0);
}

void DataExchange::text(int id, String& value)
{
    Control* c = find(id);
    if (!c) return;
    if (m_save)
        value = c->text;
    else
        c->text = value.isNull() ? String(L"") : value;
}

void DataExchange::number(int id, int& value)
{
    Control* c = find(id);
    if (!c) return;
    if (!m_save) {
        c->text = String::format(L"%d", value);
        return;
    }
    const std::optional<long long> read = parseInteger(c->text);
    // The value is read as long long so that the range can be tested before narrowing: 3000000000
    // parses but exceeds INT_MAX, and value stays unchanged.
    if (!read || *read < INT_MIN || *read > INT_MAX) return fail(L"Please enter an integer.");
    value = static_cast<int>(*read);
}

void DataExchange::number(int id, unsigned& value)
{
    Control* c = find(id);
    if (!c) return;
    if (!m_save) {
        c->text = String::format(L"%u", value);
        return;
    }
    // Parsing as a signed number lets "-1" be seen as negative and refused instead of wrapping to
    // a large unsigned value.
    const std::optional<long long> read = parseInteger(c->text);
    if (!read || *read < 0 || *read > static_cast<long long>(UINT_MAX))
        return fail(L"Please enter a positive integer.");
    value = static_cast<unsigned>(*read);
}

void DataExchange::sliderPosition(int id, int& value)
{
    // Loading clamps the position into the slider's range, so a later save may return a different
    // value than was loaded.
    Control* c = find(id);
    if (!c) return;
    if (m_save)
        value = c->position;
    else
        c->position = std::clamp(value, c->rangeMin, c->rangeMax);
}

void DataExchange::comboIndex(int id, int& value)
{
    Control* c = find(id);
    // Loading an index outside the items selects nothing: 3 with three items becomes -1.
    if (!c) return;
    if (m_save)
        value = c->selection;
    else
        c->selection = value >= 0 && value < static_cast<int>(c->items.size()) ? value : -1;
}

void DataExchange::check(int id, int& value)
{
    Control* c = find(id);
    if (!c) return;
    if (m_save)
        value = c->check;
    else
        c->check = value;
}

WindowRect sliderChannelRect(const WindowRect& r)
{
    const int middle = (r.top + r.bottom) / 2;
    // A band 4 high around the middle, inset by 8 at both ends: {0, 0, 100, 20} gives {8, 8, 92,
    // 12}. For a narrow slider the right edge stops at the left one, so the width is 0 and not
    // negative.
    return {r.left + 8, middle - 2, std::max(r.left + 8, r.right - 8), middle + 2};
}

} // namespace Tamv6m2p4i30t0

/*
 * Runs a report list with sorting, cell editing, check boxes and colours on top of a dialog
 * control that holds only texts, columns and styles. Colours, images, item data and row states
 * live in m_rows, index for index beside the control's rows, so code that moves or erases a row
 * must do it in both; syncRecords evens out the counts. An open edit refers to its cell by index,
 * so methods that shift rows or columns end it first. Changes to texts or row order clear the sort
 * mark. The parent hears of edits, sorts and clicked boxes through send.
 */
#include "src/Views/ReportCtrl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <numeric>
#include <sstream>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;
namespace State = ReportItemState;

namespace {

constexpr int kHeaderHeight = 20;  // pixels, the fixed font model
constexpr int kRowHeight = 17;
constexpr int kImageWidth = 16;

// Text made of blanks alone gives a pointer to the terminating zero, which hexValue refuses as
// empty.
const wchar_t* skipBlanks(const wchar_t* p)
{
    while (*p && std::iswspace(static_cast<wint_t>(*p))) ++p;
    return p;
}

// The whole text as an unsigned hexadecimal integer, saturating at 0xFFFFFFFF.
std::optional<std::uint32_t> hexValue(const String& text)
{
    const wchar_t* begin = skipBlanks(text.c_str());
    // Signs are refused here because wcstoull accepts them and would wrap "-1" round to a huge
    // value.
    if (*begin == L'-' || *begin == L'+' || *begin == L'\0') return std::nullopt;
    wchar_t* end = nullptr;
    errno = 0;
    const unsigned long long value = std::wcstoull(begin, &end, 16);
    // The whole text has to be used up. "12.5" stops at the point and is left for the decimal
    // reading.
    if (end == begin || *end != L'\0') return std::nullopt;
    // Too large for the type and too large for 32 bits end alike, so "1FFFFFFFF" and "2FFFFFFFF"
    // compare as equal.
    if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

// The whole text as a finite decimal number, one "%" after it allowed.
std::optional<double> decimalValue(const String& text)
{
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    const double value = std::wcstod(begin, &end);
    // wcstod also accepts words such as "inf" and "nan", and returns infinity on overflow; the
    // finite test turns these away.
    if (end == begin || !std::isfinite(value)) return std::nullopt;
    if (*end == L'%') ++end;
    if (*end != L'\0') return std::nullopt;
    return value;
}

// An ISO date "YYYY-MM-DD", optionally with " HH:MM" or " HH:MM:SS" (or "T"
// between), as comparable seconds of a proleptic calendar.
std::optional<long long> dateValue(const String& text)
{
    const std::string s = text.stringAnsi();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, used = 0;
    // The %n stores the characters used and is not counted in the result of 3. Requiring 10 of
    // them enforces full width: "2024-1-5" also yields three numbers but uses only 8.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return std::nullopt;
    std::string rest = s.substr(static_cast<std::size_t>(used));
    if (!rest.empty()) {
        if (rest[0] != ' ' && rest[0] != 'T') return std::nullopt;
        int n = 0;
        if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &h, &mi, &n) != 2 || n != 5) return std::nullopt;
        // Offset in rest just behind the minutes: one separator and five characters give 6.
        std::size_t at = 1 + static_cast<std::size_t>(n);
        if (at < rest.size()) {
            int m = 0;
            // The seconds must take exactly three characters with their colon and end the text, so
            // trailing characters make it no date.
            if (std::sscanf(rest.c_str() + at, ":%2d%n", &se, &m) != 1 || m != 3 || at + 3 != rest.size())
                return std::nullopt;
        }
    }
    // Second 60 is let through for leap seconds, which is why the seconds below are given 61
    // places.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
    // Mixed-radix number that is good for ordering but not for measuring time spans, since each
    // month counts 31 days and each minute 61 seconds. For year and month, 2023-12 gives 24288 and
    // 2024-01 gives 24289, so the order holds across the turn of the year.
    return ((((static_cast<long long>(y) * 12 + mo) * 31 + d) * 24 + h) * 60 + mi) * 61 + se;
}

template <class T>
int order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int alignmentOf(int format)
{
    if (format == CReportCtrl::kCentre) return 1;
    if (format == CReportCtrl::kRight) return 2;
    return 0;
}

} // namespace

// --- binding ------------------------------------------------------------------

void CReportCtrl::attach(Tam::DialogWindow* window, int id)
{
    // An open edit is dropped while m_window still points to the old control, because endEdit
    // looks its cell up there.
    endEdit(false);
    m_window = window;
    m_id = id;
    // The records belong to the former control; syncRecords below makes default ones for rows the
    // new control already has.
    m_rows.clear();
    m_windowStyle = (kWindowStyle | m_windowStyle) & ~kRemovedStyle;
    // Extended styles set earlier are overwritten, so grid lines and check boxes have to be
    // requested after attaching.
    if (Tam::Control* c = control()) c->extendedStyle = kAlwaysExtended;
    syncRecords();
}

// The control is looked up on every call and no pointer is kept. The result is null before attach
// or when the window lacks the id, and callers have to allow for that.
Tam::Control* CReportCtrl::control() const { return m_window ? m_window->control(m_id) : nullptr; }

int CReportCtrl::rowCount() const
{
    const Tam::Control* c = control();
    return c ? static_cast<int>(c->rows.size()) : 0;
}

int CReportCtrl::columnCount() const
{
    const Tam::Control* c = control();
    return c ? static_cast<int>(c->columns.size()) : 0;
}

// The colour and image vectors get one entry for each column present now; an image of -1 means
// none.
CReportCtrl::Row CReportCtrl::newRecord(std::uint32_t data) const
{
    Row row;
    row.data = data;
    const auto columns = static_cast<std::size_t>(columnCount());
    row.text.assign(columns, kWindowText);
    row.back.assign(columns, kWindow);
    row.images.assign(columns, -1);
    return row;
}

// Every row has one record with one entry per column (rows added to the
// window's list directly get default records).
void CReportCtrl::syncRecords()
{
    Tam::Control* c = control();
    if (!c) return;
    const auto columns = c->columns.size();
    // Only the counts are evened out, at the end of the list. Code that inserts or erases a row in
    // the middle must therefore treat its record the same way, or colours and states end up at the
    // wrong row.
    if (m_rows.size() > c->rows.size()) m_rows.resize(c->rows.size());
    while (m_rows.size() < c->rows.size()) m_rows.push_back(newRecord(0));
    for (std::size_t r = 0; r < c->rows.size(); ++r) {
        // Cells beyond the last column are kept, while the colour and image vectors are cut to
        // exactly the column count.
        c->rows[r].resize(std::max(columns, c->rows[r].size()), String(L""));
        m_rows[r].text.resize(columns, kWindowText);
        m_rows[r].back.resize(columns, kWindow);
        m_rows[r].images.resize(columns, -1);
    }
}

std::intptr_t CReportCtrl::send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const
{
    // Without a parent the answer is 0, which beginEdit takes as permission to edit.
    return m_parent ? m_parent(message, wParam, lParam) : 0;
}

void CReportCtrl::resizeToParent()
{
    if (Tam::Control* c = control()) {
        const Tam::WindowRect client = m_window->clientRect();
        c->rect = {0, 0, client.width(), client.height()};
    }
}

int CReportCtrl::clientWidth() const
{
    const Tam::Control* c = control();
    return c ? c->rect.width() : 0;
}

// --- columns ------------------------------------------------------------------

int CReportCtrl::insertColumn(int index, const String& heading, int format, int width, int)
{
    Tam::Control* c = control();
    if (!c) return -1;
    // The edit is committed before the insertion, since m_editColumn would point to another cell
    // afterwards.
    endEdit(true);
    syncRecords();
    // An index outside the list is moved to the nearest end: -1 becomes 0, and 99 with four
    // columns becomes 4.
    const int at = std::clamp(index, 0, columnCount());
    c->columns.insert(c->columns.begin() + at, {heading, width, format});
    for (std::size_t r = 0; r < c->rows.size(); ++r) {
        auto& cells = c->rows[r];
        cells.insert(cells.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(cells.size())),
                     String(L""));
        m_rows[r].text.insert(m_rows[r].text.begin() + at, kWindowText);
        m_rows[r].back.insert(m_rows[r].back.begin() + at, kWindow);
        m_rows[r].images.insert(m_rows[r].images.begin() + at, -1);
    }
    return at;
}

bool CReportCtrl::deleteColumn(int column)
{
    Tam::Control* c = control();
    if (!c || !validColumn(column)) return false;
    endEdit(true);
    syncRecords();
    c->columns.erase(c->columns.begin() + column);
    for (std::size_t r = 0; r < c->rows.size(); ++r) {
        if (static_cast<std::size_t>(column) < c->rows[r].size()) c->rows[r].erase(c->rows[r].begin() + column);
        m_rows[r].text.erase(m_rows[r].text.begin() + column);
        m_rows[r].back.erase(m_rows[r].back.begin() + column);
        m_rows[r].images.erase(m_rows[r].images.begin() + column);
    }
    return true;
}

// Deletes column 0 until none is left; the break prevents an endless loop should a deletion be
// refused.
void CReportCtrl::deleteAllColumns()
{
    while (columnCount() > 0)
        if (!deleteColumn(0)) break;
}

// Replaces rows and columns by a description "heading,width,alignment" with semicolons between
// columns. "Name,120,2;Size" makes a right-aligned column of 120 pixels and a left-aligned one of
// the default 100. The result tells whether at least one column was added.
bool CReportCtrl::setColumnHeaders(const String& text)
{
    deleteAllItems(State::kAny);
    deleteAllColumns();
    endEdit(true);
    const auto split = [](const std::wstring& s, wchar_t at) {
        std::vector<std::wstring> parts;
        std::wstringstream in(s);
        for (std::wstring part; std::getline(in, part, at);)
            if (!part.empty()) parts.push_back(part);
        return parts;
    };
    bool added = false;
    for (const std::wstring& piece : split(text.wstr(), L';')) {
        const std::vector<std::wstring> parts = split(piece, L',');
        if (parts.empty()) continue;
        int width = 100;
        if (parts.size() > 1) {
            wchar_t* end = nullptr;
            const long w = std::wcstol(parts[1].c_str(), &end, 10);
            // A width that is no number, negative or too large keeps the default of 100; 0 is
            // accepted.
            if (end != parts[1].c_str() && w >= 0 && w <= INT_MAX) width = static_cast<int>(w);
        }
        int format = kLeft;
        if (parts.size() > 2) format = parts[2] == L"1" ? kCentre : parts[2] == L"2" ? kRight : kLeft;
        // The insertion stands to the left of the ||, so it runs for every piece even after one
        // has succeeded.
        added = insertColumn(columnCount(), String(parts[0]), format, width) >= 0 || added;
    }
    return added;
}

bool CReportCtrl::setHeaderText(int column, const String& text)
{
    Tam::Control* c = control();
    if (!c || !m_header || !validColumn(column)) return false;
    c->columns[static_cast<std::size_t>(column)].text = text;
    return true;
}

String CReportCtrl::getHeaderText(int column) const
{
    const Tam::Control* c = control();
    if (!c || !m_header || !validColumn(column)) return String(L"");
    // The returned heading is cut to 255 characters, though setHeaderText stores the full text.
    return c->columns[static_cast<std::size_t>(column)].text.substr(0, 255);
}

bool CReportCtrl::setHeaderImage(int column, int, bool)
{
    // The header takes the list's images; headless, only the place is checked.
    return m_header && validColumn(column);
}

int CReportCtrl::columnFormat(int column) const
{
    const Tam::Control* c = control();
    return c && validColumn(column) ? c->columns[static_cast<std::size_t>(column)].format : kLeft;
}

// --- rows ---------------------------------------------------------------------

int CReportCtrl::insertItem(int index, std::vector<String> cells, std::uint32_t data)
{
    Tam::Control* c = control();
    if (!c) return -1;
    endEdit(true);
    syncRecords();
    // A new row can break the sorted order, so the list no longer counts as sorted.
    resetSort();
    // The row gets a cell for each column and at least one cell, even in a list without columns.
    cells.resize(std::max<std::size_t>({cells.size(), c->columns.size(), 1}), String(L""));
    int at = 0;
    // In a control that sorts itself, or for an index outside the rows, the window chooses the
    // place and reports it.
    if (c->style & Tam::ControlStyle::kSortAscending || index < 0 || index >= rowCount()) {
        at = m_window->insertRow(m_id, std::move(cells));
    } else {
        c->rows.insert(c->rows.begin() + index, std::move(cells));
        at = index;
    }
    if (at < 0) return -1;
    // The record goes to the place actually used, which can differ from the requested index.
    m_rows.insert(m_rows.begin() + at, newRecord(data));
    return at;
}

// Expects an attached control, a valid row and synchronized records; it checks none of these.
void CReportCtrl::eraseRow(int row)
{
    Tam::Control* c = control();
    c->rows.erase(c->rows.begin() + row);
    m_rows.erase(m_rows.begin() + row);
    // An edit further down keeps its cell by moving up with it.
    if (m_editRow > row) --m_editRow;
    // Erasing the last remaining row leaves -1 here, meaning no row.
    if (c->ensuredVisible >= rowCount()) c->ensuredVisible = rowCount() - 1;
}

bool CReportCtrl::deleteItem(int row, bool selectNext)
{
    if (!isValidRow(row)) return false;
    // An edit in another row is committed, while one in the row to be deleted is discarded with
    // it.
    endEdit(m_editRow != row);
    syncRecords();
    // The next row is selected before the erasure, while its index is still row + 1; afterwards it
    // stands at row.
    if (selectNext && isValidRow(row + 1)) setItemStates(row + 1, State::kSelected);
    eraseRow(row);
    return true;
}

// Returns the number of rows deleted. An open edit is discarded, even when its row does not match
// the mask and stays.
int CReportCtrl::deleteAllItems(int mask)
{
    Tam::Control* c = control();
    if (!c || mask == 0) return 0;
    endEdit(false);
    syncRecords();
    if (mask & State::kAny) {
        const int count = rowCount();
        c->rows.clear();
        m_rows.clear();
        c->ensuredVisible = -1;
        m_top = 0;
        return count;
    }
    int deleted = 0;
    // Going from the bottom up keeps the indices of the rows still to be tested unchanged.
    for (int row = rowCount() - 1; row >= 0; --row)
        if (matches(static_cast<unsigned>(mask), row)) eraseRow(row), ++deleted;
    return deleted;
}

int CReportCtrl::countItems(int mask) const
{
    if (mask & State::kAny) return rowCount();
    int count = 0;
    for (int row = 0; row < rowCount(); ++row) count += matches(static_cast<unsigned>(mask), row);
    return count;
}

bool CReportCtrl::swapItems(int a, int b)
{
    endEdit(true);
    if (!isValidRow(a) || !isValidRow(b)) return false;
    if (a == b) return true;
    syncRecords();
    resetSort();
    Tam::Control* c = control();
    // Texts and records are swapped together, so colours, images, data and states travel with
    // their row.
    std::swap(c->rows[static_cast<std::size_t>(a)], c->rows[static_cast<std::size_t>(b)]);
    std::swap(m_rows[static_cast<std::size_t>(a)], m_rows[static_cast<std::size_t>(b)]);
    for (int row : {a, b})
        if (m_rows[static_cast<std::size_t>(row)].checked) singleCheck(row);
    return true;
}

// The index is the row's final place, counted after it was taken out: moving row 1 of A B C D to 3
// gives A C D B. A target outside the list is moved to its nearest end, and an invalid row gives
// -1.
int CReportCtrl::moveItem(int row, int index)
{
    if (!isValidRow(row)) return -1;
    const int to = std::clamp(index, 0, rowCount() - 1);
    if (to == row) return row;
    endEdit(true);
    syncRecords();
    resetSort();
    Tam::Control* c = control();
    auto cells = std::move(c->rows[static_cast<std::size_t>(row)]);
    Row record = std::move(m_rows[static_cast<std::size_t>(row)]);
    c->rows.erase(c->rows.begin() + row);
    m_rows.erase(m_rows.begin() + row);
    c->rows.insert(c->rows.begin() + to, std::move(cells));
    m_rows.insert(m_rows.begin() + to, std::move(record));
    return to;
}

// --- texts --------------------------------------------------------------------

void CReportCtrl::setText(int row, int column, const String& text)
{
    // Expects a control and valid indices. endEdit writes through this helper because setItemText
    // calls endEdit itself, which would recurse while the edit is still open.
    Tam::Control* c = control();
    auto& cells = c->rows[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(column) >= cells.size()) cells.resize(static_cast<std::size_t>(column) + 1, String(L""));
    cells[static_cast<std::size_t>(column)] = text;
}

bool CReportCtrl::setItemText(int row, int column, const String& text)
{
    // A pending edit is stored first; otherwise its old text could later overwrite the one set
    // here.
    endEdit(true);
    if (!isValidRow(row) || !validColumn(column)) return false;
    resetSort();
    setText(row, column, text.isNull() ? String(L"") : text);
    return true;
}

bool CReportCtrl::setItemText(int row, int column, int value)
{
    return setItemText(row, column, String::format(L"%d", value));
}

bool CReportCtrl::setItemText(int row, int column, unsigned value)
{
    return setItemText(row, column, String::format(L"%u", value));
}

bool CReportCtrl::setItemText(int row, int column, double value, int precision)
{
    if (precision >= 0) return setItemText(row, column, String::format(L"%.*f", precision, value));
    // A negative precision asks for the shortest form of six decimals: "2.500000" becomes "2.5"
    // and "3.000000" becomes "3".
    std::wstring text = String::format(L"%f", value).wstr();
    if (text.find(L'.') != std::wstring::npos) {
        while (!text.empty() && text.back() == L'0') text.pop_back();
        if (!text.empty() && text.back() == L'.') text.pop_back();
    }
    return setItemText(row, column, String(text));
}

bool CReportCtrl::setItemText(int row, int column, wchar_t character)
{
    return setItemText(row, column, String(std::wstring(1, character)));
}

bool CReportCtrl::setItemText(int row, int column, const ReportDate& date, unsigned flags)
{
    // A date without a time gives an empty cell and counts as success.
    if (!date.time) return setItemText(row, column, String(L""));
    std::tm local{};
    char text[64] = {};
    // If both flags are set, the date alone is written. The forms with a date are ones dateValue
    // reads, so such columns sort by time; times alone are compared as text, which their fixed
    // width keeps in order.
    const char* format = (flags & ReportDate::kDateOnly)   ? "%Y-%m-%d"
                         : (flags & ReportDate::kTimeOnly) ? "%H:%M:%S"
                                                           : "%Y-%m-%d %H:%M:%S";
    if (!localtime_r(&*date.time, &local) || std::strftime(text, sizeof text, format, &local) == 0)
        return setItemText(row, column, String(L"Invalid DateTime"));
    return setItemText(row, column, String(text));
}

String CReportCtrl::itemText(int row, int column) const
{
    const Tam::Control* c = control();
    if (!c || !isValidRow(row) || column < 0) return String(L"");
    const auto& cells = c->rows[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : String(L"");
}

bool CReportCtrl::setItemImage(int row, int column, int image)
{
    endEdit(true);
    if (!isValidRow(row) || !validColumn(column)) return false;
    syncRecords();
    m_rows[static_cast<std::size_t>(row)].images[static_cast<std::size_t>(column)] = image;
    return true;
}

int CReportCtrl::getItemImage(int row, int column) const
{
    // A const method cannot call syncRecords, so a row added directly to the control may still
    // lack a record and then reports no image.
    if (!isValidRow(row) || !validColumn(column) || static_cast<std::size_t>(row) >= m_rows.size()) return -1;
    const auto& images = m_rows[static_cast<std::size_t>(row)].images;
    return static_cast<std::size_t>(column) < images.size() ? images[static_cast<std::size_t>(column)] : -1;
}

// --- colours ------------------------------------------------------------------

void CReportCtrl::setColour(int row, int column, Colour colour, bool text, bool redraw)
{
    syncRecords();
    // The default is resolved to the window colour now, so the getters return that colour and not
    // kDefaultColour for such a cell.
    const Colour value = colour == kDefaultColour ? (text ? kWindowText : kWindow) : colour;
    // An invalid row or column stands for all of them: (-1, 2) colours the third column in each
    // row, and (-1, -1) the whole list.
    const bool oneRow = isValidRow(row), oneColumn = validColumn(column);
    for (int r = 0; r < rowCount(); ++r) {
        if (oneRow && r != row) continue;
        auto& colours = text ? m_rows[static_cast<std::size_t>(r)].text : m_rows[static_cast<std::size_t>(r)].back;
        for (int col = 0; col < columnCount(); ++col)
            if (!oneColumn || col == column) colours[static_cast<std::size_t>(col)] = value;
    }
    if (redraw) ++m_redraws;
}

void CReportCtrl::setItemTextColor(int row, int column, Colour colour, bool redraw)
{
    setColour(row, column, colour, true, redraw);
}

void CReportCtrl::setItemBkColor(int row, int column, Colour colour, bool redraw)
{
    setColour(row, column, colour, false, redraw);
}

CReportCtrl::Colour CReportCtrl::getItemTextColor(int row, int column) const
{
    // Here kDefaultColour means that there is no such cell or no record for it yet.
    if (!isValidRow(row) || !validColumn(column) || static_cast<std::size_t>(row) >= m_rows.size()) return kDefaultColour;
    return m_rows[static_cast<std::size_t>(row)].text[static_cast<std::size_t>(column)];
}

CReportCtrl::Colour CReportCtrl::getItemBkColor(int row, int column) const
{
    if (!isValidRow(row) || !validColumn(column) || static_cast<std::size_t>(row) >= m_rows.size()) return kDefaultColour;
    return m_rows[static_cast<std::size_t>(row)].back[static_cast<std::size_t>(column)];
}

// --- item data and states -------------------------------------------------------

std::uint32_t CReportCtrl::getItemData(int row) const
{
    return isValidRow(row) && static_cast<std::size_t>(row) < m_rows.size() ? m_rows[static_cast<std::size_t>(row)].data
                                                                            : 0;
}

bool CReportCtrl::setItemData(int row, std::uint32_t data)
{
    if (!isValidRow(row)) return false;
    syncRecords();
    m_rows[static_cast<std::size_t>(row)].data = data;
    return true;
}

// A row with a record reports three bits, one from each of the pairs selected, checked and
// focused; 0 therefore means that there is no such row or record.
unsigned CReportCtrl::getItemStates(int row) const
{
    if (!isValidRow(row) || static_cast<std::size_t>(row) >= m_rows.size()) return 0;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return (r.selected ? State::kSelected : State::kUnselected) | (r.checked ? State::kChecked : State::kUnchecked) |
           (r.focused ? State::kFocused : State::kUnfocused);
}

// All bits of the mask must hold at once: selected with checked asks for rows that are both, and
// selected with unselected matches none. A mask of 0 matches nothing, and kAny matches before the
// row is looked at.
bool CReportCtrl::matches(unsigned mask, int row) const
{
    if (mask == 0) return false;
    if (mask & State::kAny) return true;
    return (mask & getItemStates(row)) == mask;
}

bool CReportCtrl::checkBoxesShown() const { return (getExtendedStyle() & kCheckBoxes) != 0; }

// Focus belongs to one row at a time, so the others lose it first. The row must be valid and have
// its record.
void CReportCtrl::focusRow(int row)
{
    for (Row& r : m_rows) r.focused = false;
    m_rows[static_cast<std::size_t>(row)].focused = true;
}

void CReportCtrl::deselectAll()
{
    for (Row& r : m_rows) r.selected = false;
}

bool CReportCtrl::setItemStates(int row, unsigned changes)
{
    // Bits outside 0x7E change nothing, so a call with only those is refused.
    if (!isValidRow(row) || (changes & 0x7E) == 0) return false;
    syncRecords();
    Row& r = m_rows[static_cast<std::size_t>(row)];
    // Turns false when a check could not be set because no boxes are shown; selection and focus
    // are changed all the same. If both bits of a pair are given, the later one wins.
    bool ok = true;
    if (changes & State::kSelected) r.selected = true;
    if (changes & State::kUnselected) r.selected = false;
    if (changes & State::kChecked) ok = setCheck(row, true) && ok;
    if (changes & State::kUnchecked) ok = setCheck(row, false) && ok;
    if (changes & State::kFocused) focusRow(row);
    if (changes & State::kUnfocused) m_rows[static_cast<std::size_t>(row)].focused = false;
    return ok;
}

int CReportCtrl::setAllItemStates(unsigned mask, unsigned changes)
{
    if (mask == 0 || (changes & 0x7E) == 0) return 0;
    int changed = 0;
    for (int row = 0; row < rowCount(); ++row)
        if (matches(mask, row) && setItemStates(row, changes)) ++changed;
    // In mode 2 only the first checked row stays checked. With three rows and a mask of kAny, each
    // is checked in turn and counted, giving 3, but only row 0 keeps its check.
    if (changes & State::kChecked) singleCheck(-1);
    return changed;
}

// The start row itself is not tested, so passing back the last result walks through all matches; a
// negative start begins at the top.
int CReportCtrl::nextItem(unsigned mask, int start) const
{
    for (int row = start < 0 ? 0 : start + 1; row < rowCount(); ++row)
        if (matches(mask, row)) return row;
    return -1;
}

int CReportCtrl::previousItem(unsigned mask, int start) const
{
    // A start beyond the end is pulled back: with five rows, 99 begins at row 4. A negative start
    // also begins at the last row.
    for (int row = start < 0 ? rowCount() - 1 : std::min(start, rowCount()) - 1; row >= 0; --row)
        if (matches(mask, row)) return row;
    return -1;
}

// Inverts the selection for 0 and the checks for 1; other values change nothing.
void CReportCtrl::invertItems(int what)
{
    syncRecords();
    for (int row = 0; row < rowCount(); ++row) {
        Row& r = m_rows[static_cast<std::size_t>(row)];
        if (what == 0) {
            r.selected = !r.selected;
        } else if (what == 1) {
            const bool check = !r.checked;
            setCheck(row, check);
        }
    }
}

// Fails while check boxes are hidden. The parent is not told, since RCM_CHECKCHANGED is sent for
// clicks only.
bool CReportCtrl::setCheck(int row, bool on)
{
    if (!isValidRow(row) || !checkBoxesShown()) return false;
    syncRecords();
    m_rows[static_cast<std::size_t>(row)].checked = on;
    if (on) singleCheck(row);
    return true;
}

bool CReportCtrl::getCheck(int row) const
{
    return isValidRow(row) && static_cast<std::size_t>(row) < m_rows.size() && m_rows[static_cast<std::size_t>(row)].checked;
}

// In mode 2: the checked rows after `row` (after the first checked row when -1) are unchecked.
void CReportCtrl::singleCheck(int row)
{
    if (m_checkboxMode != 2) return;
    if (row < 0) row = nextItem(State::kChecked, -1);
    if (row < 0) return;
    for (std::size_t r = static_cast<std::size_t>(row) + 1; r < m_rows.size(); ++r) m_rows[r].checked = false;
}

void CReportCtrl::setCheckboxMode(int mode)
{
    m_checkboxMode = mode;
    endEdit(true);
    Tam::Control* c = control();
    if (!c) return;
    // In mode 1 the boxes toggle independently, in mode 2 at most one stays checked, and in mode 3
    // a click is undone. Any other mode hides the boxes.
    if (mode >= 1 && mode <= 3) {
        c->extendedStyle |= kCheckBoxes | kAlwaysExtended;
        // On entering mode 2 with several rows checked, all but the first are cleared; the call
        // does nothing in modes 1 and 3.
        singleCheck(-1);
    } else {
        c->extendedStyle = (c->extendedStyle & ~kCheckBoxes) | kAlwaysExtended;
    }
}

// --- styles -------------------------------------------------------------------

std::uint32_t CReportCtrl::getExtendedStyle() const
{
    const Tam::Control* c = control();
    return c ? c->extendedStyle : 0;
}

void CReportCtrl::setExtendedStyle(std::uint32_t style)
{
    // The given bits replace the old ones, apart from kAlwaysExtended, which is put back each
    // time.
    if (Tam::Control* c = control()) c->extendedStyle = style | kAlwaysExtended;
}

void CReportCtrl::setGridLines(bool on)
{
    setExtendedStyle(on ? getExtendedStyle() | kGridLines : getExtendedStyle() & ~kGridLines);
}

// --- sorting ------------------------------------------------------------------

bool CReportCtrl::setSortable(bool sortable)
{
    if (!m_header) return false;
    m_sortable = sortable;
    // Switching sorting off leaves the rows where they are and forgets only the column and
    // direction.
    if (!sortable) resetSort();
    ++m_redraws;
    return true;
}

// Column -1 means unsorted, so the next click on a header sorts ascending.
void CReportCtrl::resetSort()
{
    m_sortColumn = -1;
    m_ascending = true;
}

// Orders two cells by the first reading that fits both: hexadecimal, decimal, date, then text.
// "10" and "9" are read as 16 and 9, which keeps their order, and "1A" comes before "20" as 26 and
// 32. With "12.5" and "9" the first is not hexadecimal, so both are read as decimals. Words made
// of the letters A to F count as numbers too.
int CReportCtrl::compareTexts(const String& a, const String& b)
{
    if (!a.isEmpty() && !b.isEmpty()) {
        if (const auto x = hexValue(a), y = hexValue(b); x && y) return order(*x, *y);
        if (const auto x = decimalValue(a), y = decimalValue(b); x && y) return order(*x, *y);
    }
    if (const auto x = dateValue(a), y = dateValue(b); x && y) return order(*x, *y);
    const int text = a.compare(b, false);
    return text < 0 ? -1 : (text > 0 ? 1 : 0);
}

void CReportCtrl::sortBlock(int first, int last)
{
    // Both ends are inclusive. Blocks of one row or none need no sorting; two separators in a row
    // lead to such an empty block, with last below first.
    if (!(0 <= first && first < last && last < rowCount())) return;
    Tam::Control* c = control();
    std::vector<int> indices(static_cast<std::size_t>(last - first + 1));
    std::iota(indices.begin(), indices.end(), first);
    const int column = m_sortColumn;
    const bool ascending = m_ascending;
    // Indices are sorted instead of rows because the comparison reads the cells by index, so the
    // rows must stay put until it is finished. Equal cells keep their order in both directions, as
    // descending reverses the test and not the result.
    std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) {
        const int result = compareTexts(itemText(a, column), itemText(b, column));
        return ascending ? result < 0 : result > 0;
    });
    std::vector<std::vector<String>> cells;
    std::vector<Row> records;
    // All rows are moved out in the new order before any is put back, so none is overwritten while
    // still needed.
    for (int i : indices) {
        cells.push_back(std::move(c->rows[static_cast<std::size_t>(i)]));
        records.push_back(std::move(m_rows[static_cast<std::size_t>(i)]));
    }
    for (std::size_t k = 0; k < indices.size(); ++k) {
        c->rows[static_cast<std::size_t>(first) + k] = std::move(cells[k]);
        m_rows[static_cast<std::size_t>(first) + k] = std::move(records[k]);
    }
    singleCheck(-1);
}

void CReportCtrl::sortItems(int column, bool ascending)
{
    endEdit(true);
    if (!validColumn(column) || !m_sortable || !m_header) return;
    syncRecords();
    // Column and direction are stored before the blocks are sorted, because sortBlock takes them
    // from these members.
    m_sortColumn = column;
    m_ascending = ascending;
    int first = 0;
    for (int row = 0; row < rowCount(); ++row) {
        // A row whose cell equals the separator text stays in place and divides the list: a
        // separator at row 3 of seven makes blocks 0 to 2 and 4 to 6, sorted independently.
        if (m_separator && itemText(row, column) == *m_separator) {
            sortBlock(first, row - 1);
            first = row + 1;
        }
    }
    sortBlock(first, rowCount() - 1);
    send(RCM_SORTED, static_cast<std::uintptr_t>(column), ascending ? 1 : 0);
}

void CReportCtrl::headerClick(int column)
{
    if (!m_sortable) return;
    // Another column starts ascending; the same one changes direction with each click.
    sortItems(column, column != m_sortColumn ? true : !m_ascending);
}

// --- editing ------------------------------------------------------------------

void CReportCtrl::setEditable(bool editable)
{
    // The commit must happen while m_editable is still true, because isEditing tests it and
    // endEdit would otherwise do nothing and lose the typed text.
    if (!editable) endEdit(true);
    m_editable = editable;
}

bool CReportCtrl::isEditing() const
{
    // The edit window is kept for reuse after an edit, so its presence alone proves nothing; the
    // valid row and column mark the edit as open.
    return m_editable && m_editWindow && isValidRow(m_editRow) && validColumn(m_editColumn);
}

bool CReportCtrl::beginEdit(int row, int column)
{
    if (!m_editable || !isValidRow(row) || !validColumn(column)) return false;
    // Asking again for the cell being edited keeps the text typed so far.
    if (isEditing() && m_editRow == row && m_editColumn == column) return true;
    endEdit(true);
    syncRecords();
    m_editRow = row;
    m_editColumn = column;
    // Any answer but 0 is the parent's refusal, and the cell is then cleared so that no edit
    // counts as open.
    if (send(RCM_BEGINEDIT, static_cast<std::uintptr_t>(row), column) != 0) {
        m_editRow = m_editColumn = -1;
        return false;
    }
    deselectAll();
    m_rows[static_cast<std::size_t>(row)].selected = true;
    focusRow(row);
    const int alignment = alignmentOf(columnFormat(column));
    if (!m_editWindow || alignment != m_editAlignment) {
        m_editWindow = true;  // made again with the column's alignment
        m_editAlignment = alignment;
        ++m_editWindows;
    }
    // The cell's label rectangle in the list's client coordinates.
    const Tam::Control* c = control();
    int left = 0;
    for (int col = 0; col < column; ++col) left += c->columns[static_cast<std::size_t>(col)].width;
    // An image shown in the cell pushes the edit box to the right; column 0 is not shifted.
    if (column != 0 && m_smallImages && getItemImage(row, column) >= 0) left += kImageWidth;
    // With a header, row 5 and top row 2 give 20 + 3 * 17 = 71, so the box reaches from 71 to 88.
    const int top = (m_header ? kHeaderHeight : 0) + (row - m_top) * kRowHeight;
    m_editRect = {left, top, left + c->columns[static_cast<std::size_t>(column)].width, top + kRowHeight};
    m_editText = itemText(row, column);
    return true;
}

// Closes the edit and returns true only if a changed text was stored. Without an open edit it does
// nothing, so other methods can call it freely.
bool CReportCtrl::endEdit(bool commit)
{
    if (!isEditing()) return false;
    const int row = m_editRow, column = m_editColumn;
    bool changed = false;
    if (commit && m_editText != itemText(row, column)) {
        setText(row, column, m_editText);
        resetSort();
        changed = true;
    }
    // The cell is cleared before the parent is told, so a handler that changes the list finds no
    // open edit; the message uses the saved row and column.
    m_editRow = m_editColumn = -1;
    if (changed) send(RCM_EDITCOMMITTED, static_cast<std::uintptr_t>(row), column);
    return changed;
}

// --- scrolling ------------------------------------------------------------------

bool CReportCtrl::ensureVisible(int row, bool)
{
    Tam::Control* c = control();
    if (!c || !isValidRow(row)) return false;
    c->ensuredVisible = row;
    // At least one row counts as visible, however low the control is. A height of 190 with a
    // header shows 10 rows, so asking for row 12 from the top moves m_top to 3.
    const int visibleRows = std::max(1, (c->rect.height() - (m_header ? kHeaderHeight : 0)) / kRowHeight);
    if (row < m_top) m_top = row;
    if (row >= m_top + visibleRows) m_top = row - visibleRows + 1;
    return true;
}

// --- the user's actions -----------------------------------------------------------

void CReportCtrl::click(int row, int column, unsigned message, bool onCheckBox)
{
    const bool left = message == kLeftDown || message == kLeftDoubleClick;
    const bool valid = isValidRow(row);
    // Check, edit and selection are noted before anything changes; the decisions below depend on
    // the state before the click.
    const bool wasChecked = getCheck(row);
    const bool wasEditing = isEditing();
    const unsigned before = getItemStates(row);
    endEdit(true);
    syncRecords();
    // The platform: the row becomes the selected and focused one; a left click on its box toggles it.
    deselectAll();
    if (valid) {
        m_rows[static_cast<std::size_t>(row)].selected = true;
        focusRow(row);
        if (onCheckBox && left && checkBoxesShown()) m_rows[static_cast<std::size_t>(row)].checked = !wasChecked;
    }
    bool handled = false;
    if (valid && m_checkboxMode != 0 && getCheck(row) != wasChecked) {
        if (m_checkboxMode == 3) {
            // Mode 3 takes the toggle back, and marking the click as handled keeps it from opening
            // an edit.
            m_rows[static_cast<std::size_t>(row)].checked = wasChecked;
            handled = true;
        } else {
            if (m_checkboxMode == 2 && getCheck(row)) {
                // Rows above are cleared here as well, since singleCheck only reaches the rows
                // below the given one.
                for (std::size_t r = 0; r < m_rows.size(); ++r)
                    if (static_cast<int>(r) != row) m_rows[r].checked = false;
                singleCheck(row);
            }
            deselectAll();
            m_rows[static_cast<std::size_t>(row)].selected = true;
            focusRow(row);
            send(RCM_CHECKCHANGED, static_cast<std::uintptr_t>(row), static_cast<std::intptr_t>(message));
            handled = true;
        }
    }
    const unsigned selectedAndFocused = State::kSelected | State::kFocused;
    // A first click only selects; a further left click on the row already selected and focused
    // opens the cell. A click that has just ended an edit or toggled a box opens none.
    if (valid && left && m_editable && !handled && !wasEditing && (before & selectedAndFocused) == selectedAndFocused)
        beginEdit(row, column);
}

bool CReportCtrl::keyDown(unsigned key)
{
    if (!isEditing()) return key == kSpace;  // the keyboard never toggles check boxes
    // The cell is copied because endEdit resets both members to -1.
    const int row = m_editRow, column = m_editColumn;
    switch (key) {
    case kTab:
        endEdit(true);
        // Tab stays in its row and wraps round: with three columns, column 2 is followed by column
        // 0.
        beginEdit(row, column + 1 < columnCount() ? column + 1 : 0);
        return true;
    case kEnter: endEdit(true); return true;
    case kEscape: endEdit(false); return true;
    case kUp:
        // At the top row the key is not consumed and the edit stays open; the bottom row does the
        // same for the down key.
        if (row == 0) return false;
        endEdit(true);
        // The parent can refuse the new cell; the old edit is committed by then, and the list does
        // not scroll.
        if (beginEdit(row - 1, column)) ensureVisible(row - 1, false);
        return true;
    case kDown:
        if (row + 1 >= rowCount()) return false;
        endEdit(true);
        if (beginEdit(row + 1, column)) ensureVisible(row + 1, false);
        return true;
    default: return false;  // to the edit box
    }
}

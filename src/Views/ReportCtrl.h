// The report list control of the plug-in's dialogs and pages: a list view
// always in report form, bound to a list control of a dialog's window (its
// columns and cell texts live there, where the host and tests read them),
// with per-cell text and background colours, typed cell texts, in-place
// editing of cells, three check-box behaviours, sorting by a clicked column
// and separator rows that split a sort into independent blocks. It tells its
// parent window what happened through the RCM_* messages.
//
// Sorting compares two texts as hexadecimal integers (unsigned: a text with
// a sign is no hexadecimal integer), else as decimal numbers (one "%" after
// the number allowed), else as dates in ISO form (YYYY-MM-DD, optionally
// with HH:MM or HH:MM:SS), else as text without regard to case; equal texts
// keep their order. Dates are written and read in the ISO form whatever the
// locale.
//
// Rows have states (ReportItemState): selected or not, checked or not,
// focused or not; at most one row is focused. A state mask matches a row
// when it is not 0 and holds bit 1 or only bits the row has.
// Threads: the user-interface thread; the parent's messages are sent
// synchronously on it.
#pragma once

#include "TamLib/DialogWindow.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

// Row state bits: as a filter and as a set of changes.
namespace ReportItemState {
constexpr unsigned kAny = 1;
constexpr unsigned kSelected = 2;
constexpr unsigned kUnselected = 4;
constexpr unsigned kChecked = 8;
constexpr unsigned kUnchecked = 16;
constexpr unsigned kFocused = 32;
constexpr unsigned kUnfocused = 64;
} // namespace ReportItemState

// The messages to the parent: (message, wParam, lParam) -> answer.
constexpr unsigned RCM_CHECKCHANGED = 0xA710;  // row, mouse message
constexpr unsigned RCM_SORTED = 0xA711;        // column, ascending
constexpr unsigned RCM_EDITCOMMITTED = 0xA712; // row, column
constexpr unsigned RCM_BEGINEDIT = 0xA713;     // row, column; a non-zero answer refuses the edit

// A date of a cell: nothing is an invalid date.
struct ReportDate {
    std::optional<std::time_t> time;
    static constexpr unsigned kDateOnly = 1, kTimeOnly = 2;  // format flags
};

class CReportCtrl {
public:
    using Colour = std::uint32_t;  // 0x00BBGGRR; kDefaultColour: the system's
    static constexpr Colour kDefaultColour = 0xFFFFFFFF;
    static constexpr Colour kWindowText = 0x000000, kWindow = 0xFFFFFF;
    // Extended styles.
    static constexpr std::uint32_t kGridLines = 0x1, kSubItemImages = 0x2, kCheckBoxes = 0x4, kFullRowSelect = 0x20;
    static constexpr std::uint32_t kAlwaysExtended = kSubItemImages | kFullRowSelect;
    // Window styles the control always has and never has.
    static constexpr std::uint32_t kWindowStyle = 0x50300001, kRemovedStyle = 0x2202;
    // Column formats.
    static constexpr int kLeft = 0, kRight = 1, kCentre = 2;
    // Mouse messages.
    static constexpr unsigned kLeftDown = 513, kLeftDoubleClick = 515, kRightDown = 516, kRightDoubleClick = 518,
                              kMiddleDown = 519, kMiddleDoubleClick = 521;
    // Keys.
    static constexpr unsigned kTab = 0x09, kEnter = 0x0D, kEscape = 0x1B, kSpace = 0x20, kUp = 0x26, kDown = 0x28;

    CReportCtrl() = default;
    CReportCtrl(const CReportCtrl&) = delete;
    CReportCtrl& operator=(const CReportCtrl&) = delete;

    // Binds the list control `id` of `window` (nothing happens while unbound):
    // its rows get records, its extended styles become exactly 0x22.
    void attach(Tamv6m2p4i30t0::DialogWindow* window, int id);
    Tamv6m2p4i30t0::Control* control() const;
    std::uint32_t windowStyle() const { return m_windowStyle; }
    // Where the RCM_* messages go; without one every answer is 0.
    using Parent = std::function<std::intptr_t(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;
    void setParent(Parent parent) { m_parent = std::move(parent); }

    // Fits the list into its window's client area.
    void resizeToParent();
    int clientWidth() const;

    // --- columns
    // Inserts a column (format kLeft, kRight or kCentre); its index, -1 when unbound.
    int insertColumn(int index, const Vek_1_1::String& heading, int format = kLeft, int width = 100, int subItem = -1);
    bool deleteColumn(int column);
    void deleteAllColumns();
    int columnCount() const;
    // "title,width,format;..." (format 1 centre, 2 right, else left; width 100
    // when not given); empty parts are dropped before they are counted. All
    // rows and columns go first. Whether a column was added.
    bool setColumnHeaders(const Vek_1_1::String& text);
    bool hasColumnHeader() const { return m_header; }
    void setColumnHeader(bool shown) { m_header = shown; }
    bool setHeaderText(int column, const Vek_1_1::String& text);
    Vek_1_1::String getHeaderText(int column) const;
    bool setHeaderImage(int column, int image, bool left);
    int columnFormat(int column) const;

    // --- rows
    // Adds a row with the cells' texts (at `index`, or at the end, or where a
    // list kept sorted puts it) and the row's item data; its index, -1 when unbound.
    int insertItem(int index, std::vector<Vek_1_1::String> cells, std::uint32_t data = 0);
    bool deleteItem(int row, bool selectNext = false);
    // Mask with bit 1: every row; another mask: the matching rows; 0 nothing. The rows deleted.
    int deleteAllItems(int mask = ReportItemState::kAny);
    int countItems(int mask = ReportItemState::kAny) const;
    bool isValidRow(int row) const { return row >= 0 && row < rowCount(); }
    bool swapItems(int a, int b);
    // The row's new index; -1 for a row out of range.
    int moveItem(int row, int index);

    // --- texts
    bool setItemText(int row, int column, const Vek_1_1::String& text);
    bool setItemText(int row, int column, int value);
    bool setItemText(int row, int column, unsigned value);
    // precision >= 0: that many decimals; below 0: "%f" without trailing zeros and point.
    bool setItemText(int row, int column, double value, int precision);
    bool setItemText(int row, int column, wchar_t character);
    bool setItemText(int row, int column, const ReportDate& date, unsigned flags = 0);
    Vek_1_1::String itemText(int row, int column) const;
    bool setItemImage(int row, int column, int image);
    int getItemImage(int row, int column) const;
    void setImageList(bool small) { m_smallImages = small; }

    // --- colours (kDefaultColour: the system's); out of range: kDefaultColour
    void setItemTextColor(int row, int column, Colour colour, bool redraw = true);
    void setItemBkColor(int row, int column, Colour colour, bool redraw = true);
    Colour getItemTextColor(int row, int column) const;
    Colour getItemBkColor(int row, int column) const;
    int redraws() const { return m_redraws; }

    // --- item data and states
    std::uint32_t getItemData(int row) const;
    bool setItemData(int row, std::uint32_t data);
    unsigned getItemStates(int row) const;
    bool setItemStates(int row, unsigned changes);
    int setAllItemStates(unsigned mask, unsigned changes);
    int nextItem(unsigned mask, int start = -1) const;
    int previousItem(unsigned mask, int start = -1) const;
    // 0: selection, 1: check marks.
    void invertItems(int what);
    bool setCheck(int row, bool on);
    bool getCheck(int row) const;
    // 0 none, 1 free, 2 at most one checked, 3 read-only.
    void setCheckboxMode(int mode);
    int checkboxMode() const { return m_checkboxMode; }

    // --- styles
    std::uint32_t getExtendedStyle() const;
    void setExtendedStyle(std::uint32_t style);
    void setGridLines(bool on);

    // --- sorting
    // Header buttons; false (nothing changed) without a column header.
    bool setSortable(bool sortable);
    bool isSortable() const { return m_sortable; }
    void setSeparator(std::optional<Vek_1_1::String> text) { m_separator = std::move(text); }
    const std::optional<Vek_1_1::String>& separator() const { return m_separator; }
    void sortItems(int column, bool ascending);
    int sortColumn() const { return m_sortColumn; }
    bool isSortAscending() const { return m_ascending; }
    // -1, 0 or 1 (see the header comment).
    static int compareTexts(const Vek_1_1::String& a, const Vek_1_1::String& b);

    // --- editing
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    bool beginEdit(int row, int column);
    // Whether the cell changed.
    bool endEdit(bool commit);
    bool isEditing() const;
    int editRow() const { return m_editRow; }
    int editColumn() const { return m_editColumn; }
    // The edit box: its text (what the user typed), alignment (0 left, 1 centre, 2 right), place.
    Vek_1_1::String editText() const { return m_editText; }
    void setEditText(const Vek_1_1::String& text) { m_editText = text; }
    int editAlignment() const { return m_editAlignment; }
    int editWindowsMade() const { return m_editWindows; }
    Tamv6m2p4i30t0::WindowRect editRect() const { return m_editRect; }

    // --- scrolling
    bool ensureVisible(int row, bool partial);
    int topIndex() const { return m_top; }

    // --- the user's actions
    // A mouse `message` on the cell (row -1: below the rows), on its check box when `onCheckBox`.
    void click(int row, int column, unsigned message = kLeftDown, bool onCheckBox = false);
    // A key; whether the control took it.
    bool keyDown(unsigned key);
    // A click on the header of `column`: ascending unless it is the sorted column, then the other way.
    void headerClick(int column);

private:
    struct Row {
        std::uint32_t data = 0;
        std::vector<Colour> text, back;  // per column
        std::vector<int> images;          // per column, -1 none
        bool selected = false, checked = false, focused = false;
    };

    int rowCount() const;
    bool validColumn(int column) const { return column >= 0 && column < columnCount(); }
    Row newRecord(std::uint32_t data) const;
    void syncRecords();
    std::intptr_t send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const;
    void resetSort();
    void setText(int row, int column, const Vek_1_1::String& text);
    bool checkBoxesShown() const;
    void singleCheck(int row);
    void focusRow(int row);
    void deselectAll();
    bool matches(unsigned mask, int row) const;
    void sortBlock(int first, int last);
    void setColour(int row, int column, Colour colour, bool text, bool redraw);
    void eraseRow(int row);

    Tamv6m2p4i30t0::DialogWindow* m_window = nullptr;
    int m_id = 0;
    Parent m_parent;
    std::vector<Row> m_rows;
    std::uint32_t m_windowStyle = 0;
    std::optional<Vek_1_1::String> m_separator;
    bool m_editable = false;
    int m_editRow = -1;
    int m_editColumn = -1;
    Vek_1_1::String m_editText{L""};
    bool m_editWindow = false;
    int m_editAlignment = 0;
    int m_editWindows = 0;
    Tamv6m2p4i30t0::WindowRect m_editRect;
    int m_checkboxMode = 1;
    bool m_smallImages = false;
    bool m_header = true;
    bool m_sortable = false;
    int m_sortColumn = -1;
    bool m_ascending = true;
    int m_top = 0;
    int m_redraws = 0;
};

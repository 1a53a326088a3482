// The report list of the pages: a list view in report form with columns and
// rows of texts, bound to a list control of a page's window. This is the
// part of the report list control the property pages use: columns, rows
// (the list keeps them sorted by the first column when its style asks for
// it), the extended style, the editable and sortable switches and the scroll
// into view. In-place editing and sorting by a clicked column are not here.
// Threads: the user-interface thread.
#pragma once

#include "TamLib/DialogWindow.h"

#include <cstdint>
#include <vector>

class CReportCtrl {
public:
    static constexpr std::uint32_t kGridLines = 0x1;

    // Binds the list control `id` of `window` (nothing happens while unbound).
    void attach(Tamv6m2p4i30t0::DialogWindow* window, int id);
    Tamv6m2p4i30t0::Control* control() const;

    // Fits the list into its window's client area.
    void resizeToParent();
    int clientWidth() const;
    // Adds a column at `index`; its index, -1 when unbound.
    int insertColumn(int index, const Vek_1_1::String& text, int format, int width, int subItem);
    std::uint32_t getExtendedStyle() const;
    void setExtendedStyle(std::uint32_t style);
    void setEditable(bool editable) { m_editable = editable; }
    void setSortable(bool sortable) { m_sortable = sortable; }
    bool isEditable() const { return m_editable; }
    bool isSortable() const { return m_sortable; }

    // Mask 1: the rows (the only kind this list holds).
    bool deleteAllItems(int mask);
    int countItems(int mask) const;
    // Adds a row (at `index`, or where the sorted list puts it); its index, -1 when unbound.
    int insertItem(int index, std::vector<Vek_1_1::String> cells);
    Vek_1_1::String itemText(int row, int column) const;
    bool ensureVisible(int row, bool partial);
    // Sorts by `column` (nothing for a negative column).
    void sortItems(int column, bool ascending);

private:
    Tamv6m2p4i30t0::DialogWindow* m_window = nullptr;
    int m_id = 0;
    bool m_editable = true;
    bool m_sortable = false;
};

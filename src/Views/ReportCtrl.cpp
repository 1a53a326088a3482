#include "src/Views/ReportCtrl.h"

#include <algorithm>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

void CReportCtrl::attach(Tam::DialogWindow* window, int id)
{
    m_window = window;
    m_id = id;
}

Tam::Control* CReportCtrl::control() const { return m_window ? m_window->control(m_id) : nullptr; }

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

int CReportCtrl::insertColumn(int index, const String& text, int format, int width, int)
{
    Tam::Control* c = control();
    if (!c) return -1;
    const int at = std::clamp(index, 0, static_cast<int>(c->columns.size()));
    c->columns.insert(c->columns.begin() + at, {text, width, format});
    return at;
}

std::uint32_t CReportCtrl::getExtendedStyle() const
{
    const Tam::Control* c = control();
    return c ? c->extendedStyle : 0;
}

void CReportCtrl::setExtendedStyle(std::uint32_t style)
{
    if (Tam::Control* c = control()) c->extendedStyle = style;
}

bool CReportCtrl::deleteAllItems(int mask)
{
    Tam::Control* c = control();
    if (!c || !(mask & 1)) return false;
    c->rows.clear();
    c->ensuredVisible = -1;
    return true;
}

int CReportCtrl::countItems(int mask) const
{
    const Tam::Control* c = control();
    return c && (mask & 1) ? static_cast<int>(c->rows.size()) : 0;
}

int CReportCtrl::insertItem(int index, std::vector<String> cells)
{
    Tam::Control* c = control();
    if (!c) return -1;
    if (c->style & Tam::ControlStyle::kSortAscending || index < 0 || index >= static_cast<int>(c->rows.size()))
        return m_window->insertRow(m_id, std::move(cells));
    cells.resize(std::max<std::size_t>(cells.size(), 1), String(L""));
    c->rows.insert(c->rows.begin() + index, std::move(cells));
    return index;
}

String CReportCtrl::itemText(int row, int column) const
{
    const Tam::Control* c = control();
    if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return String(L"");
    const auto& cells = c->rows[static_cast<std::size_t>(row)];
    return column >= 0 && column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)]
                                                                  : String(L"");
}

bool CReportCtrl::ensureVisible(int row, bool)
{
    Tam::Control* c = control();
    if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return false;
    c->ensuredVisible = row;
    return true;
}

void CReportCtrl::sortItems(int column, bool ascending)
{
    Tam::Control* c = control();
    if (!c || column < 0) return;
    std::stable_sort(c->rows.begin(), c->rows.end(), [&](const auto& a, const auto& b) {
        const String& x = static_cast<std::size_t>(column) < a.size() ? a[column] : String(L"");
        const String& y = static_cast<std::size_t>(column) < b.size() ? b[column] : String(L"");
        const int order = x.compare(y, false);
        return ascending ? order < 0 : order > 0;
    });
}

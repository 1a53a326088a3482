// The host's dialog windows without a screen: a dialog template (the
// resource: controls with ids, kinds, texts, styles and places in dialog
// units), the window made from it (its controls as state), and the data
// exchange between controls and a dialog's members. Dialogs, property pages
// and property sheets are built on it (DlgBase.h, PropBase.h); a test or the
// host program drives them by clicking, typing, scrolling and selecting.
//
// Geometry: a dialog unit is 1.5 pixels across and 1.625 pixels down (the
// 8-point dialog font's base units 6 x 13 over 4 x 8). Rectangles are in the
// client coordinates of the window that holds the control.
// Threads: the user-interface thread only; the template registry may be
// filled and read from any thread.
#pragma once

#include "TamLib/ViewWindow.h"
#include "VekBase/String.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Vek_1_1 {
class Module;
}

namespace Tamv6m2p4i30t0 {

// Window message ids and notification codes the dialogs handle.
namespace WindowMessage {
constexpr unsigned kCommand = 0x0111;
constexpr unsigned kHScroll = 0x0114;
constexpr unsigned kPaint = 0x000F;
constexpr int kClicked = 0;   // BN_CLICKED
constexpr int kChanged = 0x300;  // EN_CHANGE
constexpr int kItemChanged = -101;  // LVN_ITEMCHANGED: a list view's row selection changed
} // namespace WindowMessage

// Dialog results and the standard button ids.
namespace DialogId {
constexpr int Ok = 1;
constexpr int Cancel = 2;
} // namespace DialogId

enum class ControlKind { Static, Icon, Edit, Button, CheckBox, ComboBox, Slider, ListView, GroupBox, TabControl };

// Style bits of a control (a subset of the window styles, by meaning).
namespace ControlStyle {
constexpr std::uint32_t kHidden = 0x1;
constexpr std::uint32_t kDisabled = 0x2;
constexpr std::uint32_t kReadOnly = 0x4;
constexpr std::uint32_t kDigitsOnly = 0x8;       // an edit that takes digits only
constexpr std::uint32_t kSortAscending = 0x10;   // a list kept sorted by its first column's text
constexpr std::uint32_t kSingleSelection = 0x20;
constexpr std::uint32_t kAutoCheck = 0x40;
constexpr std::uint32_t kDefaultButton = 0x80;
constexpr std::uint32_t kCenterImage = 0x200;    // a label drawn vertically centred in its box (one line)
} // namespace ControlStyle

struct ControlTemplate {
    int id = 0;  // 0 or -1 for labels nobody addresses
    ControlKind kind = ControlKind::Static;
    Vek_1_1::String text;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::uint32_t style = 0;
};

struct DialogTemplate {
    Vek_1_1::String name;  // the class name in upper case
    Vek_1_1::String caption;
    int width = 0, height = 0;  // dialog units
    std::vector<ControlTemplate> controls;
};

// The dialog templates of the libraries' resources, by module and name (any case).
class DialogTemplates {
public:
    static void add(const Vek_1_1::Module* module, DialogTemplate dialog);
    // Null when the module has no such template.
    static const DialogTemplate* find(const Vek_1_1::Module* module, const Vek_1_1::String& name);
};

// The system's vertical scroll bar width (GetSystemMetrics(SM_CXVSCROLL)), pixels.
constexpr int kVerticalScrollBarWidth = 17;

int dialogUnitsToPixelsX(int units);
// The channel of a slider, in the coordinates of its window: the control's
// rectangle less the thumb's half width (8 pixels) at both ends, 4 pixels high in its middle.
WindowRect sliderChannelRect(const WindowRect& slider);
int dialogUnitsToPixelsY(int units);

struct ListColumn {
    Vek_1_1::String text;
    int width = 0;
    int format = 0;  // 0 left aligned
};

// One control's state. Fields a kind does not use stay at their defaults.
struct Control {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    Vek_1_1::String text;
    bool enabled = true;
    bool visible = true;
    std::uint32_t style = 0;
    WindowRect rect;
    // Edit (the host's edit control, CustomEdit.h): typing is filtered by the
    // input mode and cut at maxChars (0: no limit); a read-only edit takes nothing.
    bool readOnly = false;
    int inputMode = 0;
    std::optional<std::pair<double, double>> numericLimits;
    int maxChars = 0;
    int selectionStart = 0, selectionEnd = 0;
    // Check box: 0 clear, 1 checked.
    int check = 0;
    // Combo box.
    std::vector<Vek_1_1::String> items;
    int selection = -1;
    // Slider.
    int rangeMin = 0, rangeMax = 100, position = 0;
    std::vector<int> ticks;
    int tickFrequency = 0;  // automatic ticks every n positions (0: none)
    int rangeSelectionStart = -1, rangeSelectionEnd = -1;  // a slider's selection range (-1: none)
    // Icon and picture buttons: the resource id shown (0 none).
    unsigned iconId = 0;
    // List view.
    std::vector<ListColumn> columns;
    std::vector<std::vector<Vek_1_1::String>> rows;
    std::uint32_t extendedStyle = 0;
    int ensuredVisible = -1;  // the last row scrolled into view
    std::vector<int> selectedRows;  // the rows the user selected, in order
    // Tool tip shown over the control (empty: none).
    Vek_1_1::String toolTip;
};

// A window made from a template: the client area and the controls.
class DialogWindow {
public:
    DialogWindow() = default;
    explicit DialogWindow(const DialogTemplate& dialog);

    const Vek_1_1::String& caption() const { return m_caption; }
    void setCaption(const Vek_1_1::String& caption) { m_caption = caption; }
    WindowRect clientRect() const { return m_client; }
    void setClientRect(const WindowRect& rect) { m_client = rect; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

    // Null when the window has no control of that id.
    Control* control(int id);
    const Control* control(int id) const;
    std::vector<Control>& controls() { return m_controls; }
    const std::vector<Control>& controls() const { return m_controls; }
    // The control's text; empty when there is none of that id.
    Vek_1_1::String text(int id) const;
    void setText(int id, const Vek_1_1::String& text);
    void show(int id, bool visible);
    void enable(int id, bool enabled);
    // Adds a row in a list view: at the end, or at its sorted place for a list kept sorted. The row's index.
    int insertRow(int id, std::vector<Vek_1_1::String> cells);

private:
    Vek_1_1::String m_caption;
    WindowRect m_client;
    bool m_enabled = true;
    bool m_visible = false;
    std::vector<Control> m_controls;
};

// One direction of the data exchange between a window's controls and a
// dialog's members (the framework's DDX). Saving reads the controls; a text
// that is no number of the member's kind fails the exchange with the
// framework's message box, and the member keeps its value.
class DataExchange {
public:
    DataExchange(DialogWindow& window, bool save) : m_window(window), m_save(save) {}
    bool saving() const { return m_save; }
    bool failed() const { return m_failed; }

    void text(int id, Vek_1_1::String& value);
    void number(int id, int& value);
    void number(int id, unsigned& value);
    void sliderPosition(int id, int& value);
    void comboIndex(int id, int& value);
    void check(int id, int& value);

private:
    Control* find(int id);
    void fail(const wchar_t* message);

    DialogWindow& m_window;
    bool m_save;
    bool m_failed = false;
};

} // namespace Tamv6m2p4i30t0

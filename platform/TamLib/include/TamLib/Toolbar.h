// The host's toolbars, headless: the toolbar resources of the libraries (the
// buttons of each toolbar id, as data) and the toolbar windows the host
// makes from them. A window keeps its buttons' images and labels and counts
// its redraws; nothing is drawn.
// Threads: resources may be added and read from any thread; a toolbar
// window belongs to the user-interface thread.
#pragma once

#include "VekBase/String.h"

#include <optional>
#include <vector>

namespace Vek_1_1 {
class Module;
}

namespace Tamv6m2p4i30t0 {

struct ToolbarButton {
    unsigned commandId = 0;  // 0: a separator
    int style = 0;
    int image = -1;          // index into the toolbar's image list
    Vek_1_1::String text{L""};  // the label shown under the image
};

// The toolbar resources of the libraries, by module and resource id.
class ToolbarResources {
public:
    // Replaces an earlier resource of the same module and id.
    static void add(const Vek_1_1::Module* module, unsigned resourceId, std::vector<ToolbarButton> buttons);
    // Nothing when the module has no such toolbar.
    static std::optional<std::vector<ToolbarButton>> find(const Vek_1_1::Module* module, unsigned resourceId);
};

class ToolbarWindow {
public:
    ToolbarWindow(int kind, Vek_1_1::String title, unsigned resourceId, const Vek_1_1::Module* module,
                  std::vector<ToolbarButton> buttons);

    int kind() const { return m_kind; }  // the host's toolbar kind: 1 small, 2 simple
    const Vek_1_1::String& title() const { return m_title; }
    unsigned resourceId() const { return m_resourceId; }
    const Vek_1_1::Module* module() const { return m_module; }

    int buttonCount() const { return static_cast<int>(m_buttons.size()); }
    // A button; an index out of range gives a separator.
    ToolbarButton button(int index) const;
    const std::vector<ToolbarButton>& buttons() const { return m_buttons; }
    // False for an index out of range.
    bool setButtonImage(int index, int image);
    bool setButtonText(int index, const Vek_1_1::String& text);

    bool textLabels() const { return m_textLabels; }
    void showTextLabels(bool show) { m_textLabels = show; }
    void redraw() { ++m_redraws; }
    int redraws() const { return m_redraws; }

private:
    int m_kind;
    Vek_1_1::String m_title;
    unsigned m_resourceId;
    const Vek_1_1::Module* m_module;
    std::vector<ToolbarButton> m_buttons;
    bool m_textLabels = true;
    int m_redraws = 0;
};

} // namespace Tamv6m2p4i30t0

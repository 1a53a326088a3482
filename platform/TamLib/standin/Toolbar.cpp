/*
 * Keeps toolbar button layouts in a process-wide registry, keyed by module and resource id, and
 * models a toolbar window that has its own button list. The registry's mutex covers its map only;
 * windows have no lock of their own here.
 */
#include "TamLib/Toolbar.h"

#include <map>
#include <mutex>
#include <utility>

namespace Tamv6m2p4i30t0 {

namespace {
struct Resources {
    std::mutex mutex;
    // Modules are told apart by address, so one id can be used by several modules.
    std::map<std::pair<const Vek_1_1::Module*, unsigned>, std::vector<ToolbarButton>> toolbars;
};
Resources& resources()
{
    static Resources r;
    return r;
}
} // namespace

void ToolbarResources::add(const Vek_1_1::Module* module, unsigned resourceId, std::vector<ToolbarButton> buttons)
{
    Resources& r = resources();
    const std::lock_guard lock(r.mutex);
    // A layout added again under the same key replaces the earlier one.
    r.toolbars[{module, resourceId}] = std::move(buttons);
}

std::optional<std::vector<ToolbarButton>> ToolbarResources::find(const Vek_1_1::Module* module, unsigned resourceId)
{
    Resources& r = resources();
    const std::lock_guard lock(r.mutex);
    const auto it = r.toolbars.find({module, resourceId});
    if (it == r.toolbars.end()) return std::nullopt;
    // A copy, so the caller can change it without touching the registry; nullopt means that the
    // key is unknown, while a known layout may be empty.
    return it->second;
}

ToolbarWindow::ToolbarWindow(int kind, Vek_1_1::String title, unsigned resourceId, const Vek_1_1::Module* module,
                             std::vector<ToolbarButton> buttons)
    : m_kind(kind), m_title(std::move(title)), m_resourceId(resourceId), m_module(module), m_buttons(std::move(buttons))
{
}

ToolbarButton ToolbarWindow::button(int index) const
{
    // An index out of range gives a default button, where the setters below return false.
    return index >= 0 && index < buttonCount() ? m_buttons[static_cast<std::size_t>(index)] : ToolbarButton{};
}

bool ToolbarWindow::setButtonImage(int index, int image)
{
    if (index < 0 || index >= buttonCount()) return false;
    m_buttons[static_cast<std::size_t>(index)].image = image;
    return true;
}

bool ToolbarWindow::setButtonText(int index, const Vek_1_1::String& text)
{
    if (index < 0 || index >= buttonCount()) return false;
    m_buttons[static_cast<std::size_t>(index)].text = text;
    return true;
}

} // namespace Tamv6m2p4i30t0

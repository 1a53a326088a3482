/*
 * Turns progress pictures into lines of terminal text. The public calls take the mutex, look up
 * the overlay where one is involved and build a line; show() then records it, hands it to the
 * listener and prints it. show() takes no lock itself and relies on its caller holding it.
 * m_progressOpen carries over from call to call whether a progress line still stands that has to
 * be wiped or ended.
 */
#include "ProgressRenderer.h"

#include <algorithm>
#include <cmath>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Picture = Tam::ProgressPicture;

namespace {
constexpr int kBarWidth = 30;
constexpr double kFullTurn = 2.0 * 3.1416;

int cell(double angle)
{
    const double turns = angle / kFullTurn;
    return static_cast<int>(std::floor((turns - std::floor(turns)) * kBarWidth));
}

std::string bubbleLine(const Picture& p)
{
    const std::string text = p.text.stringAnsi();
    switch (p.bubble) {
    case Picture::Bubble::Warning: return "warning: " + text;
    case Picture::Bubble::Error: return "error: " + text;
    case Picture::Bubble::Info: return text;
    case Picture::Bubble::None: break;
    }
    return std::string();
}
} // namespace

ProgressRenderer::ProgressRenderer(std::ostream& out, bool interactive) : m_out(out), m_interactive(interactive) {}

int ProgressRenderer::createOverlay(const Tam::OverlayWindowInfo& info)
{
    std::lock_guard lock(m_mutex);
    // Numbers are not used again, so a late call for a destroyed overlay finds nothing instead of
    // hitting a newer one.
    const int window = m_nextWindow++;
    m_overlays[window] = {info, true};
    if (info.kind == Tam::OverlayWindowInfo::Kind::CommandButton)
        show("button " + info.command.stringAnsi() + " shown", false);
    return window;
}

void ProgressRenderer::destroyOverlay(int window)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_overlays.find(window);
    if (it == m_overlays.end()) return;
    // Wipes the progress line that the display may have left; show() ignores this when none is
    // open.
    if (it->second.info.kind == Tam::OverlayWindowInfo::Kind::ProgressDisplay) show("", true);
    m_overlays.erase(it);
}

void ProgressRenderer::showOverlay(int window, bool visible)
{
    std::lock_guard lock(m_mutex);
    // Hiding only stops later drawing. A line already on the screen stays.
    if (const auto it = m_overlays.find(window); it != m_overlays.end()) it->second.visible = visible;
}

std::string ProgressRenderer::ringLine(const Picture& p)
{
    std::string bar(kBarWidth, '.');
    // The wedge may run past the bar's end: from cell 28 to cell 2 it marks 28, 29, 0 and 1. The
    // end cell is left out, so two angles in the same cell mark nothing.
    if (p.spinning) {
        // The turning wedge: the cells between the two angles.
        for (int i = cell(p.startAngle), end = cell(p.endAngle); i != end; i = (i + 1) % kBarWidth) bar[i] = '#';
        return "[" + bar + "] " + p.text.stringAnsi();
    }
    // At least 1, so that a picture without a total does not divide by zero.
    const int total = std::max(p.total, 1);
    const int current = std::clamp(p.current, 0, total);
    // Multiplied as long long, so that large counts do not overflow, and rounded down: 1 of 7
    // fills 4 cells and shows 14%.
    const int filled = static_cast<int>(static_cast<long long>(current) * kBarWidth / total);
    bar.replace(0, filled, std::string(filled, '#'));
    const int percent = static_cast<int>(static_cast<long long>(current) * 100 / total);
    return "[" + bar + "] " + std::to_string(percent) + "% " + p.text.stringAnsi();
}

void ProgressRenderer::drawProgress(int window, const Picture& picture)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_overlays.find(window);
    // A picture for a hidden or unknown overlay is dropped, neither recorded nor kept for when the
    // overlay is shown again.
    if (it == m_overlays.end() || !it->second.visible) return;
    switch (picture.kind) {
    case Picture::Kind::Ring: show(ringLine(picture), true); break;
    case Picture::Kind::Icon: show("[" + picture.icon.stringAnsi() + "] " + bubbleLine(picture), false); break;
    case Picture::Kind::Nothing:
        if (picture.bubble == Picture::Bubble::None)
            show("", true);  // a wiped display
        else
            show(bubbleLine(picture), false);
        break;
    }
}

void ProgressRenderer::setButtonPicture(int window, const Vek_1_1::String& bitmapName)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_overlays.find(window);
    if (it == m_overlays.end()) return;
    const std::string token = it->second.info.command.stringAnsi();
    // Stored under the command's token and not the window, so the picture can still be asked for
    // once the overlay is gone.
    m_buttons[token] = bitmapName.stringAnsi();
    show("button " + token + ": " + bitmapName.stringAnsi(), false);
}

void ProgressRenderer::beep(unsigned type)
{
    std::lock_guard lock(m_mutex);
    show("(beep " + std::to_string(type) + ")", false);
}

void ProgressRenderer::showStep(int number, int total, const std::string& what)
{
    Picture p;
    // Needs no overlay, so it works before any window exists. Step 2 of 5 fills 12 of the 30
    // cells.
    p.kind = Picture::Kind::Ring;
    p.current = number;
    p.total = total;
    p.text = Vek_1_1::String(std::to_string(number) + " of " + std::to_string(total) + " " + what);
    std::lock_guard lock(m_mutex);
    show(ringLine(p), true);
}

void ProgressRenderer::clearProgressLine()
{
    std::lock_guard lock(m_mutex);
    show("", true);
}

void ProgressRenderer::show(const std::string& line, bool progressLine)
{
    if (line.empty() && (!progressLine || !m_progressOpen)) return;  // nothing to wipe
    m_shown.push_back(line);
    // Runs with m_mutex held, so the listener must not call back into this object's locking
    // methods: the mutex is not recursive and would deadlock.
    if (m_listener) m_listener(line);
    if (m_interactive) {
        // Returns to the line's start and erases it, so a status line takes the place of an open
        // progress line, and an empty line just wipes it.
        m_out << "\r\x1b[2K" << line;
        if (!progressLine) m_out << '\n';
        m_progressOpen = progressLine && !line.empty();
        m_out.flush();
    } else {
        // Output that cannot be redrawn gets each progress state on a line of its own, and a wipe
        // prints nothing.
        if (!line.empty()) m_out << line << '\n';
        m_progressOpen = progressLine && !line.empty();
    }
}

std::vector<std::string> ProgressRenderer::shownLines() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

std::string ProgressRenderer::buttonPicture(const std::string& token) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_buttons.find(token);
    return it == m_buttons.end() ? std::string() : it->second;
}

void ProgressRenderer::setListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void ProgressRenderer::finish()
{
    std::lock_guard lock(m_mutex);
    // Only the redrawn line lacks its line end; in the other mode each line was ended when
    // printed.
    if (m_interactive && m_progressOpen) {
        m_out << '\n';
        m_out.flush();
    }
    m_progressOpen = false;
}

} // namespace KyrHost

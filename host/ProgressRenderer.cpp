#include "ProgressRenderer.h"

#include <cstdio>
#include <sstream>

namespace KyrHost {

namespace {
constexpr int kBarWidth = 30;

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The text after `prefix` and its space.
std::string after(const std::string& text, std::size_t prefixLength)
{
    return text.size() > prefixLength + 1 ? text.substr(prefixLength + 1) : std::string();
}
} // namespace

ProgressRenderer::ProgressRenderer(std::ostream& out, bool interactive) : m_out(out), m_interactive(interactive) {}

void ProgressRenderer::showProgressMessage(const Vek_1_1::String& message)
{
    const std::string text = message.stringAnsi();
    std::lock_guard lock(m_mutex);
    if (startsWith(text, "pie:start")) {
        m_counter = 0;
        showRing(after(text, 9), 0, 100, true);
    } else if (startsWith(text, "pie:next")) {
        m_counter = (m_counter + 2) % 100;
        showRing(after(text, 8), m_counter, 100, true);
    } else if (startsWith(text, "pie:stop")) {
        m_counter = 0;
        show("", true);
    } else if (startsWith(text, "pie:")) {
        int current = 0;
        int total = 0;
        if (std::sscanf(text.c_str(), "pie: %d %*[^0-9] %d", &current, &total) == 2 && total > 0) {
            showRing(after(text, 4), current, total, false);
        } else {
            // No usable count (or a total of zero or less): step against 100.
            m_counter = (m_counter + 1) % 101;
            showRing(after(text, 4), m_counter, 100, false);
        }
    } else if (startsWith(text, "message:")) {
        show("message: " + after(text, 8), false);
    } else if (startsWith(text, "warning:")) {
        show("warning: " + after(text, 8), false);
    } else if (startsWith(text, "error:")) {
        show("error: " + after(text, 6), false);
    } else if (startsWith(text, "icon_") && text.find(':') != std::string::npos) {
        const std::size_t colon = text.find(':');
        show("[" + text.substr(5, colon - 5) + "] " + (text.size() > colon + 2 ? text.substr(colon + 2) : ""), false);
    } else if (startsWith(text, "cmd:icon")) {
        std::istringstream pieces(text);
        std::string prefix, token, picture, extra;
        pieces >> prefix >> token >> picture;
        if (!picture.empty() && !(pieces >> extra)) {
            m_buttons[token] = picture;
            show("button " + token + ": " + picture, false);
        }
    } else if (!startsWith(text, "hidden:")) {
        show("", true);  // "clear" and anything else wipe the progress line
    }
}

void ProgressRenderer::showRing(const std::string& text, int current, int total, bool spinning)
{
    std::string bar(kBarWidth, '.');
    if (spinning) {
        // A wedge of a sixth of the width turning with the counter.
        const int start = current * kBarWidth / total;
        for (int i = 0; i < kBarWidth / 6; ++i) bar[(start + i) % kBarWidth] = '#';
        show("[" + bar + "] " + text, true);
        return;
    }
    const int clamped = current < 0 ? 0 : (current > total ? total : current);
    const int filled = static_cast<int>(static_cast<long long>(clamped) * kBarWidth / total);
    bar.replace(0, filled, std::string(filled, '#'));
    const int percent = static_cast<int>(static_cast<long long>(clamped) * 100 / total);
    show("[" + bar + "] " + std::to_string(percent) + "% " + text, true);
}

void ProgressRenderer::show(const std::string& line, bool progressLine)
{
    if (progressLine && line.empty() && !m_progressOpen) {
        return;  // nothing to wipe
    }
    m_shown.push_back(line);
    if (m_listener) {
        m_listener(line);
    }
    if (m_interactive) {
        m_out << "\r\x1b[2K";
        if (progressLine) {
            m_out << line;
            m_progressOpen = !line.empty();
        } else {
            m_out << line << '\n';
            m_progressOpen = false;
        }
        m_out.flush();
    } else if (!line.empty()) {
        m_out << line << '\n';
        m_progressOpen = progressLine;
    } else {
        m_progressOpen = false;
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
    if (m_interactive && m_progressOpen) {
        m_out << '\n';
        m_out.flush();
    }
    m_progressOpen = false;
}

} // namespace KyrHost

/*
 * Shows progress texts in overlay windows over the host's main window. post() queues a text, and
 * receive() later runs from that queue and hands it to the subclass's onMessage. The progress
 * display turns the prefix into a ProgressPicture with a ring, an icon or a bubble, while the
 * command button reacts just to a picture change for its own command. Texts are dropped when the
 * control has no window, both on posting and on arrival.
 */
#include "src/Base/ProgressControls.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include "TamLib/CommandInterf.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"

#include <cwchar>
#include <sstream>
#include <vector>

namespace {

using Tam::ProgressPicture;
using Vek_1_1::String;

constexpr double kPi = 3.1416;

bool startsWith(const String& text, const wchar_t* prefix) { return text.startsWith(String(prefix)); }

// The text from character `from` on (empty when shorter).
String from(const String& text, std::size_t index) { return text.length() > index ? text.substr(index) : String(L""); }

// Radians for a share of the full turn: 25 of 100 gives 1.5708. The total must not be zero; redraw
// checks it or passes 100.
double angle(int current, int total) { return current * 2.0 * kPi / total; }

ProgressPicture bubble(ProgressPicture::Bubble style, const String& text)
{
    ProgressPicture p;
    p.text = text;
    // A text of fewer than two characters gets no bubble, so "message: " with nothing after it
    // shows none.
    p.bubble = text.length() < 2 ? ProgressPicture::Bubble::None : style;
    return p;
}

ProgressPicture ring(int current, int total, bool spinning, const String& text)
{
    ProgressPicture p = bubble(ProgressPicture::Bubble::Info, text);
    p.kind = ProgressPicture::Kind::Ring;
    p.current = current;
    p.total = total;
    p.spinning = spinning;
    p.endAngle = angle(current, total);
    // A spinning ring is an arc that trails its end by a sixth of the total, in whole steps: 100 /
    // 6 is 16, so step 0 runs from -16 to 0. A determinate ring starts at 0 and grows.
    p.startAngle = spinning ? angle(current - total / 6, total) : 0.0;
    return p;
}

std::vector<std::wstring> pieces(const String& text)
{
    std::wistringstream in(text.wstr());
    std::vector<std::wstring> result;
    for (std::wstring piece; in >> piece;) result.push_back(piece);
    return result;
}

} // namespace

// --- ProgressControl ---------------------------------------------------------

bool ProgressControl::create(Tam::ProgressDisplay& mainWindow)
{
    // A second call keeps the window it has, so no overlay is left without an owner.
    if (hasWindow()) return true;
    Tam::OverlayWindowInfo info = windowInfo();
    info.command = m_desc.command;
    info.bitmapId = m_desc.bitmapId;
    info.placement = m_desc.placement;
    info.opacity = m_desc.opacity == -1 ? kDefaultOpacity : m_desc.opacity;
    m_main = &mainWindow;
    m_window = mainWindow.createOverlay(info);
    return hasWindow();
}

void ProgressControl::destroy()
{
    // The exchange hands the window number to one caller only, so a repeated destroy does nothing,
    // and texts still queued find no window.
    if (const int w = m_window.exchange(0); w != 0 && m_main) m_main->destroyOverlay(w);
}

void ProgressControl::show(bool visible)
{
    if (hasWindow() && m_main) m_main->showOverlay(window(), visible);
}

void ProgressControl::post(const String& text)
{
    if (!hasWindow()) return;
    // The queued functor shares ownership, so the control outlives its removal from the functor's
    // list until the text has been handled.
    Vek_1_1::SmartPtr<ProgressControl> self(this);
    Tam::DelayedAppInterfaceOperations::instance().delayOperation(
        Tam::makeFunctor([self, text] { self->receive(text); }), true, Tam::Models::instance().context()->id());
}

void ProgressControl::receive(const String& text)
{
    // Checked again because the window may have been destroyed while the text was queued.
    if (hasWindow()) onMessage(text);
}

// --- CProgressControl --------------------------------------------------------

Tam::OverlayWindowInfo CProgressControl::windowInfo() const
{
    Tam::OverlayWindowInfo info;
    info.kind = Tam::OverlayWindowInfo::Kind::ProgressDisplay;
    info.font = String(L"Arial");
    if (const Vek_1_1::SmartPtr<Options> options = PluginServices::opts()) {
        info.fontPoints = getOptionValue<int>(*options, L"ProgressFontHeight");
        info.font = getOptionValue<String>(*options, L"ProgressFont");
    }
    return info;
}

void CProgressControl::onMessage(const String& text)
{
    // "clear" matches no prefix in redraw and so yields the empty picture.
    const ProgressPicture picture = redraw(text.isNull() ? String(L"clear") : text);
    if (mainWindow() && hasWindow()) mainWindow()->drawProgress(window(), picture);
}

ProgressPicture CProgressControl::redraw(const String& text)
{
    using Bubble = ProgressPicture::Bubble;
    // The three named ring prefixes have to be tested before the plain "pie:", which they also
    // begin with. The offsets skip the prefix and its space, here 10 characters.
    if (startsWith(text, L"pie:start")) {
        m_counter = 0;
        return ring(m_counter, 100, true, from(text, 10));
    }
    if (startsWith(text, L"pie:next")) {
        // Two steps of 100 per tick make a turn in 50 ticks, about 3 seconds at the timer's 0.06
        // s; 98 goes back to 0.
        m_counter = (m_counter + 2) % 100;
        return ring(m_counter, 100, true, from(text, 9));
    }
    if (startsWith(text, L"pie:stop")) {
        m_counter = 0;
        return ring(0, 100, false, from(text, 9));
    }
    if (startsWith(text, L"pie:")) {
        int current = 0;
        int total = 0;
        // For "pie: 3 of 10" this reads 3, skips " of " and reads 10. The skipped part is not
        // counted, so success is 2. The whole text after "pie: " stays in the bubble.
        if (std::swscanf(text.c_str(), L"pie: %d %*[^0-9] %d", &current, &total) == 2 && total > 0)
            return ring(current, total, false, from(text, 5));
        // No two numbers, or a total of zero or less: one step against 100.
        m_counter = m_counter % 100 + 1;
        // The counter runs from 1 to 100 and then back to 1, so the full ring is shown too.
        return ring(m_counter, 100, false, from(text, 5));
    }
    if (startsWith(text, L"icon_")) {
        if (const std::size_t colon = text.find(String(L":")); colon != String::npos) {
            // In "icon_x: Hi" the colon is at 6: the icon is "icon_x" and the text starts at 8,
            // after the space. Without a colon the text falls through to the empty picture.
            ProgressPicture p = bubble(Bubble::Info, from(text, colon + 2));
            p.kind = ProgressPicture::Kind::Icon;
            p.icon = text.substr(0, colon);
            return p;
        }
    }
    if (startsWith(text, L"warning:")) return bubble(Bubble::Warning, from(text, 9));
    if (startsWith(text, L"error:")) return bubble(Bubble::Error, from(text, 7));
    if (startsWith(text, L"message:")) return bubble(Bubble::Info, from(text, 9));
    if (startsWith(text, L"hidden:")) KYR_LOG(1000, L"%s", text.c_str());
    return ProgressPicture{};
}

// --- CCmdControl -------------------------------------------------------------

Tam::OverlayWindowInfo CCmdControl::windowInfo() const
{
    Tam::OverlayWindowInfo info;
    info.kind = Tam::OverlayWindowInfo::Kind::CommandButton;
    return info;
}

void CCmdControl::onMessage(const String& text)
{
    if (!startsWith(text, L"cmd:icon")) return;
    // Splits at white space, so a picture name containing a blank would give more than three words
    // and be ignored.
    const std::vector<std::wstring> words = pieces(text);
    // "cmd:icon TOKEN PICTURE", for this button's own token only.
    if (words.size() != 3 || String(words[1]) != description().command) return;
    if (mainWindow() && hasWindow()) mainWindow()->setButtonPicture(window(), String(words[2]));
}

int CCmdControl::click()
{
    if (description().command.isEmpty()) return Tam::CommandResult::NotAvailable;
    // Looked up at each click, so the button holds no pointer to a command.
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(description().command);
    if (!command) return Tam::CommandResult::NotAvailable;
    Tam::StateContext context;
    return command->execute(context);
}

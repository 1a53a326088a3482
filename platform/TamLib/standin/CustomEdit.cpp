/*
 * Wraps one edit control of a dialog and filters typed text. The control is looked up by window
 * and id on each call, so until attach() names an existing one, setters do nothing and getters
 * return empty defaults. filter() uses only its arguments; setText() stores its text unfiltered.
 */
#include "TamLib/CustomEdit.h"

#include <algorithm>
#include <cwctype>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

void CCustomEdit::attach(DialogWindow* window, int id)
{
    m_window = window;
    m_id = id;
}

Control* CCustomEdit::control() const { return m_window ? m_window->control(m_id) : nullptr; }

void CCustomEdit::setMode(int mode)
{
    if (Control* c = control()) c->inputMode = mode;
}

void CCustomEdit::setReadOnly(bool readOnly)
{
    if (Control* c = control()) c->readOnly = readOnly;
}

void CCustomEdit::setMaxChars(int count)
{
    // Zero or a negative count means no limit, since filter() shortens only when maxChars is above
    // 0.
    if (Control* c = control()) c->maxChars = std::max(0, count);
}

void CCustomEdit::setNumericLimits(double minimum, double maximum)
{
    if (Control* c = control()) c->numericLimits = std::pair{minimum, maximum};
}

String CCustomEdit::text() const
{
    const Control* c = control();
    return c ? c->text : String(L"");
}

void CCustomEdit::setText(const String& text)
{
    if (Control* c = control()) {
        c->text = text.isNull() ? String(L"") : text;
        const int length = static_cast<int>(c->text.length());
        // Keeps the selection inside the new text: 3 to 8 becomes 3 to 5 when the text has 5
        // characters.
        c->selectionStart = std::min(c->selectionStart, length);
        c->selectionEnd = std::min(c->selectionEnd, length);
    }
}

void CCustomEdit::setSel(int start, int end)
{
    Control* c = control();
    if (!c) return;
    const int length = static_cast<int>(c->text.length());
    if (start < 0) start = length, end = length;  // -1: no selection, the caret at the end
    // A negative or too large end means the end of the text, so setSel(0, -1) selects everything.
    if (end < 0 || end > length) end = length;
    c->selectionStart = std::clamp(start, 0, length);
    // An end before the start collapses onto it: setSel(4, 2) on 5 characters gives 4 to 4.
    c->selectionEnd = std::clamp(end, c->selectionStart, length);
}

std::pair<int, int> CCustomEdit::getSel() const
{
    const Control* c = control();
    return c ? std::pair{c->selectionStart, c->selectionEnd} : std::pair{0, 0};
}

String CCustomEdit::filter(int mode, int maxChars, const String& text)
{
    std::wstring kept;
    bool point = false;
    for (const wchar_t ch : text.wstr()) {
        const bool digit = std::iswdigit(static_cast<wint_t>(ch)) != 0;
        bool take = true;
        switch (mode) {
        case 1:
        case 2: take = std::wstring_view(L"\\/:*?\"<>|").find(ch) == std::wstring_view::npos; break;
        case 3:
            // A minus counts only as the first kept character and a point only once, so "-1.5-2.3"
            // becomes "-1.523".
            take = digit || (ch == L'-' && kept.empty()) || (ch == L'.' && !point);
            point = point || ch == L'.';
            break;
        case 4: take = digit; break;
        default: break;
        }
        if (take) kept.push_back(ch);
    }
    // Applied after filtering, so dropped characters use up no room: "a1b2c34" in mode 4 with a
    // limit of 3 gives "123".
    if (maxChars > 0 && kept.size() > static_cast<std::size_t>(maxChars)) kept.resize(static_cast<std::size_t>(maxChars));
    return String(kept);
}

} // namespace Tamv6m2p4i30t0

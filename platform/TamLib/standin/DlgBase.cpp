/*
 * Runs dialogs on in-memory windows. DialogFrame turns simulated input into control changes and
 * then calls onCommand() or OnHScroll(), so handlers see the new state. DlgBase adds showing and
 * closing: showWindow() keeps a modeless dialog in a shared open list until it closes, while
 * DoModal() takes its answer from a script or presenter and destroys the window before returning.
 */
#include "TamLib/DlgBase.h"

#include "TamLib/CustomEdit.h"
#include "TamLib/Models.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

namespace {

struct ShownList {
    std::mutex mutex;
    // A log of showWindow() calls that grows until clearShownDialogs(); its entries remain after
    // their dialogs close.
    std::vector<DlgBase::Shown> dialogs;
    // These references keep modeless dialogs alive while they are open.
    std::vector<Vek_1_1::SmartPtr<DlgBase>> open;
};
ShownList& shownList()
{
    static ShownList list;
    return list;
}

struct ModalScripts {
    std::mutex mutex;
    std::map<std::wstring, DlgBase::ModalScript> scripts;
    DlgBase::ModalPresenter presenter;
};
ModalScripts& modalScripts()
{
    static ModalScripts scripts;
    return scripts;
}

DlgBase::ModalScript modalScriptOf(const String& className)
{
    ModalScripts& s = modalScripts();
    std::lock_guard lock(s.mutex);
    const auto it = s.scripts.find(className.wstr());
    // Returned as a copy, so the script runs without the mutex held and may itself call
    // scriptModal(). An empty script means none is set for the class.
    return it == s.scripts.end() ? DlgBase::ModalScript() : it->second;
}

DlgBase::ModalPresenter modalPresenter()
{
    ModalScripts& s = modalScripts();
    std::lock_guard lock(s.mutex);
    return s.presenter;
}

// A count rather than a flag, so that nested blocks hold until the last one ends.
std::atomic<int> g_dialogBlocks{0};

} // namespace

// --- DialogFrame -----------------------------------------------------------

bool DialogFrame::createWindow(const Vek_1_1::Module* module, const String& templateName)
{
    if (m_window) return true;
    const DialogTemplate* dialog = DialogTemplates::find(module, templateName);
    if (!dialog) {
        Models::appendLogMsgExt(String(L"No dialog template ") + templateName, 1, __FILE__, __LINE__, "createWindow");
        return false;
    }
    m_window = std::make_unique<DialogWindow>(*dialog);
    // The window has to exist by now, because UpdateData() and addToolTip() do nothing without
    // one.
    OnInitDialog();
    addTooltips();
    return true;
}

bool DialogFrame::UpdateData(bool save)
{
    if (!m_window) return false;
    DataExchange exchange(*m_window, save);
    DoDataExchange(exchange);
    // With save set, controls are read into variables; otherwise variables fill the controls.
    // False means there was no window or a field was refused.
    return !exchange.failed();
}

bool DialogFrame::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void DialogFrame::click(int id)
{
    if (!m_window) return;
    // An id without a control is not refused: the command still goes out, so OK and Cancel work
    // even if the template has no such buttons.
    Control* c = m_window->control(id);
    // A disabled or hidden control takes no click.
    if (c && (!c->enabled || !c->visible)) return;
    // Toggled before the command is sent, so the handler reads the new state.
    if (c && c->kind == ControlKind::CheckBox && (c->style & ControlStyle::kAutoCheck))
        c->check = c->check ? 0 : 1;
    onCommand(id, WindowMessage::kClicked);
}

void DialogFrame::type(int id, const String& text)
{
    if (!m_window) return;
    Control* c = m_window->control(id);
    if (c && c->kind == ControlKind::Edit) {
        // What the host's edit control lets through.
        if (c->readOnly || !c->enabled) return;
        // The filtered text replaces the whole content; it is not inserted at the selection.
        m_window->setText(id, CCustomEdit::filter(c->inputMode, c->maxChars, text));
    } else {
        m_window->setText(id, text);
    }
    onCommand(id, WindowMessage::kChanged);
}

void DialogFrame::scroll(int id, int code, int position)
{
    if (!m_window) return;
    Control* c = m_window->control(id);
    // Only codes 4 and 5 move the slider. Other codes still reach OnHScroll(), with the control
    // unchanged.
    if (c && c->kind == ControlKind::Slider && (code == 4 || code == 5))
        c->position = std::clamp(position, c->rangeMin, c->rangeMax);
    OnHScroll(code, position, id);
}

void DialogFrame::select(int id, int index)
{
    if (!m_window) return;
    if (Control* c = m_window->control(id))
        c->selection = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
    onCommand(id, 1);
}

void DialogFrame::selectRows(int id, int first, int last)
{
    if (!m_window) return;
    Control* c = m_window->control(id);
    if (!c || c->kind != ControlKind::ListView || !c->enabled || !c->visible) return;
    const int rows = static_cast<int>(c->rows.size());
    // A range that does not fit is refused whole, not trimmed: with 4 rows, 2 to 3 is selected but
    // 2 to 4 changes nothing and sends no command.
    if (first < 0 || last < first || last >= rows) return;
    c->selectedRows.clear();
    for (int row = first; row <= last; ++row) c->selectedRows.push_back(row);
    onCommand(id, WindowMessage::kItemChanged);
}

void DialogFrame::paint()
{
    if (m_window) onPaint();
}

// The child is not owned, so it must be unembedded before it is destroyed. frameOfControl()
// recurses through embedded frames, so they must not form a ring.
void DialogFrame::embed(DialogFrame* child)
{
    if (child && child != this && std::find(m_embedded.begin(), m_embedded.end(), child) == m_embedded.end())
        m_embedded.push_back(child);
}

void DialogFrame::unembed(DialogFrame* child) { std::erase(m_embedded, child); }

DialogFrame* DialogFrame::frameOfControl(int id)
{
    // This frame's own window comes first, then the children depth-first in the order they were
    // embedded; the first match wins.
    if (m_window && m_window->control(id)) return this;
    for (DialogFrame* child : m_embedded)
        if (DialogFrame* frame = child->frameOfControl(id)) return frame;
    return nullptr;
}

bool DialogFrame::addToolTip(int id, const String& text)
{
    Control* c = m_window ? m_window->control(id) : nullptr;
    if (!c) return false;
    c->toolTip = text;
    return true;
}

// --- DlgBase ---------------------------------------------------------------

DlgBase::DlgBase(Vek_1_1::SmartPtr<Object> object, ViewWindow* parent, String className,
                 const Vek_1_1::Module* module, int parameter)
    : m_object(std::move(object)), m_parent(parent), m_className(std::move(className)), m_module(module),
      m_parameter(parameter)
{
}

String DlgBase::className() const
{
    // The result serves both as the template name in openWindow() and as the script key in
    // DoModal().
    return m_className.isEmpty() ? getClassType()->name() : m_className;
}

void DlgBase::setTitle(const String& title)
{
    // Kept so that a title set before the window exists is applied by openWindow().
    m_title = title;
    if (window()) window()->setCaption(title);
}

bool DlgBase::openWindow()
{
    if (window()) return true;
    if (!createWindow(m_module, className())) return false;
    // With no title set, the caption from the template stays.
    if (!m_title.isNull()) window()->setCaption(m_title);
    return true;
}

bool DlgBase::showWindow(int command)
{
    if (DlgBaseBlock::isBlocked()) return false;
    if (!openWindow()) return false;
    // Command 0 opens the window hidden; the dialog is still logged and listed as open.
    window()->setVisible(command != 0);
    const String name = className();
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    list.dialogs.push_back({name, m_object, command, m_parent != nullptr});
    // Repeated calls add log entries but only one open entry. The list makes a counted reference
    // from the raw pointer, and close() may release the last one, so a dialog shown this way must
    // live on the heap.
    if (std::find(list.open.begin(), list.open.end(), this) == list.open.end()) list.open.emplace_back(this);
    return true;
}

int DlgBase::DoModal()
{
    if (DlgBaseBlock::isBlocked() || !openWindow()) return DialogId::Cancel;
    m_modal = true;
    // Cancel is the result unless OnOK() succeeds, so every other way out counts as cancelled.
    m_result = DialogId::Cancel;
    window()->setVisible(true);
    const ModalScript script = modalScriptOf(className());
    // A script for the class takes precedence; the presenter is fetched only when there is none.
    const ModalPresenter presenter = script ? ModalPresenter() : modalPresenter();
    const std::optional<int> answer = script ? std::optional<int>(script(*this)) : presenter ? presenter(*this) : std::nullopt;
    // A modal close() only hides the window, which is how a dialog already closed by its script is
    // recognised here. Any answer but Ok counts as Cancel. If OnOK() refuses the data, the window
    // is still destroyed below and the result stays Cancel.
    if (answer) {
        // The script's answer as a click on its button (unless it closed the dialog itself).
        if (window() && window()->visible()) onCommand(*answer == DialogId::Ok ? DialogId::Ok : DialogId::Cancel, WindowMessage::kClicked);
    } else {
        Models::appendLogMsgExt(String(L"Dialog ") + className() + L" answered Cancel (no one at the screen)", 1000,
                                __FILE__, __LINE__, "DoModal");
    }
    m_modal = false;
    destroyWindow();
    return m_result;
}

void DlgBase::OnOK()
{
    if (!UpdateData(true)) return;
    // Reached only when every field was read successfully, so setValues() does not work from a
    // refused entry.
    setValues();
    // Set before close(), which may release the last reference to a modeless dialog and end this
    // object.
    m_result = DialogId::Ok;
    close();
}

void DlgBase::OnCancel()
{
    m_result = DialogId::Cancel;
    close();
}

void DlgBase::close()
{
    if (m_modal) {
        // DoModal() is still running and tests the window's visibility afterwards, so the window
        // is only hidden here and destroyed there.
        window()->setVisible(false);
        return;
    }
    destroyWindow();
    // The host lets go of a closed modeless dialog (this may be the last reference).
    Vek_1_1::SmartPtr<DlgBase> self(this);
    // self is declared ahead of the lock. If the list held the last other reference, the dialog is
    // destroyed after the mutex is released and not inside erase().
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    list.open.erase(std::remove(list.open.begin(), list.open.end(), self), list.open.end());
}

void DlgBase::onCommand(int id, int code)
{
    if (code != WindowMessage::kClicked) return;
    // The dialog may be gone once OnOK() returns, so no member may be touched after this call.
    if (id == DialogId::Ok) OnOK();
    if (id == DialogId::Cancel) OnCancel();
}

std::vector<DlgBase::Shown> DlgBase::shownDialogs()
{
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    return list.dialogs;
}

void DlgBase::clearShownDialogs()
{
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    list.dialogs.clear();
}

std::vector<Vek_1_1::SmartPtr<DlgBase>> DlgBase::openDialogs()
{
    ShownList& list = shownList();
    std::lock_guard lock(list.mutex);
    return list.open;
}

void DlgBase::closeOpenDialogs()
{
    // The loop runs over a copy, because OnCancel() normally leads to close(), which erases from
    // the real list. The copy also keeps each dialog alive during its call, and the mutex is free
    // for close() to take.
    for (const Vek_1_1::SmartPtr<DlgBase>& dialog : openDialogs()) dialog->OnCancel();
}

void DlgBase::setModalPresenter(ModalPresenter presenter)
{
    ModalScripts& s = modalScripts();
    std::lock_guard lock(s.mutex);
    s.presenter = std::move(presenter);
}

void DlgBase::scriptModal(const String& className, ModalScript script)
{
    ModalScripts& s = modalScripts();
    std::lock_guard lock(s.mutex);
    // An empty script removes the entry, after which DoModal() turns to the presenter for that
    // class.
    if (script)
        s.scripts[className.wstr()] = std::move(script);
    else
        s.scripts.erase(className.wstr());
}

// --- DlgBaseBlock ------------------------------------------------------------

DlgBaseBlock::DlgBaseBlock(bool block) : m_block(block)
{
    if (m_block) ++g_dialogBlocks;
}

DlgBaseBlock::~DlgBaseBlock()
{
    // Uses the choice remembered at construction, so the count stays balanced and a block created
    // with false has no effect.
    if (m_block) --g_dialogBlocks;
}

bool DlgBaseBlock::isBlocked() { return g_dialogBlocks.load() > 0; }

} // namespace Tamv6m2p4i30t0

// The host's dialogs, headless. A dialog is bound to one host object and
// made from its dialog template (DialogWindow.h), found by the template name
// in the resources of its module. Shown modeless (showWindow) it builds its
// window once, runs OnInitDialog and records the class name, the object and
// the show command; run modally (DoModal) it asks the answer scripted for
// its class (scriptModal) and, without one, ends with Cancel, as a host with
// no one at the screen must. The host program and tests act on an open
// window through click, type, scroll and select, which reach the dialog's
// handlers as the window messages would.
// Threads: the user-interface thread (the shown-dialog record and the
// scripts may be read and set from any thread).
#pragma once

#include "TamLib/DialogWindow.h"
#include "TamLib/Object.h"
#include "TamLib/ViewWindow.h"
#include "VekBase/BaseNode.h"
#include "VekBase/TamClass.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tamv6m2p4i30t0 {

// What dialogs and property pages share: the window made from a template,
// the data exchange and the handlers of the user's actions.
class DialogFrame {
public:
    virtual ~DialogFrame() = default;

    // Null until the window is made.
    DialogWindow* window() const { return m_window.get(); }
    // Makes the window from the template and runs OnInitDialog; false (no
    // window) when the module has no template of that name. A window that
    // exists is kept.
    bool createWindow(const Vek_1_1::Module* module, const Vek_1_1::String& templateName);
    void destroyWindow() { m_window.reset(); }
    // Controls to members (save) or members to controls; false when a control's text is refused.
    bool UpdateData(bool save);

    // The user's actions on the window (nothing without one); a disabled or
    // hidden control takes no click.
    void click(int id);
    // Replaces the edit's text and sends its change notification.
    void type(int id, const Vek_1_1::String& text);
    // Moves the slider (codes 4 and 5 carry `position`, 8 ends the move) and sends WM_HSCROLL.
    void scroll(int id, int code, int position);
    // Selects combo-box entry `index` and sends its selection change.
    void select(int id, int index);
    // Selects the rows `first` to `last` of a list view (nothing when the
    // range is empty or outside its rows) and sends the item change.
    void selectRows(int id, int first, int last);
    void paint();

    // The child dialogs shown inside this window (a page's embedded dialog),
    // not owned: their controls are where the user sees and reaches them.
    void embed(DialogFrame* child);
    void unembed(DialogFrame* child);
    const std::vector<DialogFrame*>& embedded() const { return m_embedded; }
    // The frame whose window holds control `id`: this one, else an embedded
    // one (depth first); null without a window holding it.
    DialogFrame* frameOfControl(int id);

protected:
    // The framework's initialisation: members to controls; true.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange&) {}
    // A command from control `id` with the notification `code`.
    virtual void onCommand(int id, int code) { (void)id, (void)code; }
    virtual void OnHScroll(int code, int position, int id) { (void)code, (void)position, (void)id; }
    virtual void onPaint() {}
    // Tool tips after the initialisation; whether one was added.
    virtual bool addTooltips() { return false; }
    // Gives control `id` a tool tip; false without that control.
    bool addToolTip(int id, const Vek_1_1::String& text);

private:
    std::unique_ptr<DialogWindow> m_window;
    std::vector<DialogFrame*> m_embedded;
};

class DlgBase : public Vek_1_1::BaseNode, public DialogFrame {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A dialog made by its class record: no object, no parent, named after its class.
    DlgBase() = default;
    // `parameter`: the host's dialog kind (60 property dialogs, 100 the others).
    DlgBase(Vek_1_1::SmartPtr<Object> object, ViewWindow* parent, Vek_1_1::String className,
            const Vek_1_1::Module* module, int parameter = 60);

    Object* object() const { return m_object.get(); }
    Vek_1_1::SmartPtr<Object> getObject() const { return m_object; }
    void setObject(Vek_1_1::SmartPtr<Object> object) { m_object = std::move(object); }
    const Vek_1_1::String& title() const { return m_title; }
    // The window's caption (now, and when it is made).
    void setTitle(const Vek_1_1::String& title);
    Vek_1_1::String className() const;
    const Vek_1_1::Module* module() const { return m_module; }
    int parameter() const { return m_parameter; }
    ViewWindow* parent() const { return m_parent; }

    // Makes and shows the window (modeless); false while dialogs are blocked
    // or when the dialog has no template.
    virtual bool showWindow(int command);
    // Runs the dialog modally: DialogId::Ok or Cancel.
    virtual int DoModal();
    // Whether the window is open (shown and not closed by OK or Cancel).
    bool isOpen() const { return window() != nullptr; }

    // The host's get and set operations (the Get and Apply buttons).
    virtual void getValues() {}
    virtual void setValues() {}
    void OnGet() { getValues(); }
    void OnSet() { setValues(); }
    // OK: the controls into the members, the values set, the window closed;
    // a refused control keeps it open. Cancel closes it.
    virtual void OnOK();
    virtual void OnCancel();

    struct Shown {
        Vek_1_1::String className;
        Vek_1_1::SmartPtr<Object> object;
        int command;
        bool withParent;
    };
    static std::vector<Shown> shownDialogs();
    static void clearShownDialogs();
    // The modeless dialogs shown and not closed yet, oldest first (the host
    // keeps them until the user closes them).
    static std::vector<Vek_1_1::SmartPtr<DlgBase>> openDialogs();
    // Closes every open modeless dialog (as Cancel would).
    static void closeOpenDialogs();

    // The answer of modal runs of the class `className`: the script acts on
    // the open dialog and returns DialogId::Ok or Cancel. An empty script
    // removes it.
    using ModalScript = std::function<int(DlgBase&)>;
    static void scriptModal(const Vek_1_1::String& className, ModalScript script);
    // Who answers a modal run that no class script is set for: acts on the
    // open dialog and gives DialogId::Ok or Cancel, or nothing (Cancel, no
    // one at the screen). An empty presenter restores the default.
    using ModalPresenter = std::function<std::optional<int>(DlgBase&)>;
    static void setModalPresenter(ModalPresenter presenter);

protected:
    void onCommand(int id, int code) override;

private:
    bool openWindow();
    void close();

    Vek_1_1::SmartPtr<Object> m_object;
    ViewWindow* m_parent = nullptr;
    Vek_1_1::String m_className;
    const Vek_1_1::Module* m_module = nullptr;
    int m_parameter = 60;
    Vek_1_1::String m_title;
    bool m_modal = false;
    int m_result = DialogId::Cancel;
};

// While a block with `block` set exists the host shows no dialog: showWindow
// refuses (false) and records nothing, DoModal answers Cancel.
class DlgBaseBlock {
public:
    explicit DlgBaseBlock(bool block = true);
    ~DlgBaseBlock();
    DlgBaseBlock(const DlgBaseBlock&) = delete;
    DlgBaseBlock& operator=(const DlgBaseBlock&) = delete;
    static bool isBlocked();

private:
    bool m_block;
};

} // namespace Tamv6m2p4i30t0

/*
 * Finds open dialogs, property pages and pane views by class name, finds their controls by number
 * or label, and works them through the frame's own input calls. A caller gets an OpenDialogFrame
 * from findOpenDialog and passes it to actOnDialog, which looks up the control, checks that its
 * kind suits the action and leaves most values to setControlValue. Control lookups and changes
 * report failure by a null or false result, with the reason in why. dialogActionForms lists the
 * action words with the argument counts that actOnDialog relies on.
 */
#include "ScriptDialogs.h"

#include "TamLib/BaseViewer.h"

#include <algorithm>
#include <cctype>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// A label as a user reads it: no mnemonic marks, no trailing colon, any case.
std::string plainLabel(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A single & marks a mnemonic and is dropped, a double one stands for a real &: "&Save
        // As:" gives "save as", and "A && B" gives "a & b".
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') continue;
        if (text[i] == '&') ++i;
        plain += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    while (!plain.empty() && (plain.back() == ':' || plain.back() == ' ')) plain.pop_back();
    return plain;
}

bool isNumber(const std::string& text)
{
    // At most nine digits, so the number fits an int and std::stoi cannot overflow.
    return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool labelsItself(Tam::ControlKind kind)
{
    return kind == Tam::ControlKind::Button || kind == Tam::ControlKind::CheckBox;
}

bool takesLabel(Tam::ControlKind kind)
{
    return kind == Tam::ControlKind::Edit || kind == Tam::ControlKind::ComboBox || kind == Tam::ControlKind::Slider ||
           kind == Tam::ControlKind::ListView;
}

std::optional<int> wholeNumber(const std::string& text)
{
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::size_t used = 0;
    try {
        const long value = std::stol(text, &used);
        // Text left over is refused ("12x" uses 2 of 3 characters), and so is a value beyond int.
        // Where long has 32 bits, stol throws for such a value and the catch refuses it.
        if (used != text.size() || value < -2147483647L || value > 2147483647L) return std::nullopt;
        return static_cast<int>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// The result points into the window's own list, so it holds only as long as that list is
// unchanged.
Tam::Control* findControl(Tam::DialogWindow& window, const std::string& name, std::string& why)
{
    std::vector<Tam::Control>& controls = window.controls();
    // A name made of digits is taken as a control id alone and is not tried as a label.
    if (isNumber(name)) {
        if (Tam::Control* c = window.control(std::stoi(name))) return c;
        why = "it has no control " + name;
        return nullptr;
    }
    const std::string wanted = plainLabel(name);
    // Buttons and check boxes carry their own text and are searched first; the first match wins.
    for (Tam::Control& c : controls)
        if (labelsItself(c.kind) && plainLabel(c.text.stringAnsi()) == wanted) return &c;
    // A static text labels the control directly after it; if that one takes no label, the search
    // goes on. Writing i + 1 on the left keeps the bound right for an empty window, where size() -
    // 1 would wrap.
    for (std::size_t i = 0; i + 1 < controls.size(); ++i)
        if (controls[i].kind == Tam::ControlKind::Static && plainLabel(controls[i].text.stringAnsi()) == wanted &&
            takesLabel(controls[i + 1].kind))
            return &controls[i + 1];
    why = "it has no control labelled \"" + name + "\"";
    return nullptr;
}

bool setControlValue(Tam::DialogFrame& frame, Tam::Control& control, const std::string& value, std::string& why)
{
    if (!control.enabled || !control.visible) {
        why = "control " + std::to_string(control.id) + " is " + (control.enabled ? "hidden" : "disabled");
        return false;
    }
    switch (control.kind) {
    case Tam::ControlKind::Edit:
        if (control.readOnly) {
            why = "the edit " + std::to_string(control.id) + " is read-only";
            return false;
        }
        frame.type(control.id, String(value));
        return true;
    case Tam::ControlKind::CheckBox: {
        if (value != "on" && value != "off") {
            why = "a check box takes on or off, not '" + value + "'";
            return false;
        }
        const int wanted = value == "on" ? 1 : 0;
        // A box already as wanted is left alone, since a click could change it back.
        if (control.check == wanted) return true;
        // A box that does not check itself is checked by its dialog's handler; the click is what the user does.
        if (!(control.style & Tam::ControlStyle::kAutoCheck)) control.check = wanted;
        frame.click(control.id);
        return true;
    }
    case Tam::ControlKind::ComboBox: {
        // Item text goes before position: with the items 10, 20 and 30, "20" picks the second by
        // its text, while "2" matches none and picks index 2, the third.
        for (std::size_t i = 0; i < control.items.size(); ++i)
            if (plainLabel(control.items[i].stringAnsi()) == plainLabel(value)) {
                frame.select(control.id, static_cast<int>(i));
                return true;
            }
        const std::optional<int> index = wholeNumber(value);
        if (index && *index >= 0 && *index < static_cast<int>(control.items.size())) {
            frame.select(control.id, *index);
            return true;
        }
        why = "the list " + std::to_string(control.id) + " has no item \"" + value + "\"";
        return false;
    }
    case Tam::ControlKind::Slider: {
        const std::optional<int> position = wholeNumber(value);
        // Both ends of the range are allowed; a position outside is refused, not clamped.
        if (!position || *position < control.rangeMin || *position > control.rangeMax) {
            why = "the slider " + std::to_string(control.id) + " takes a whole number from " +
                  std::to_string(control.rangeMin) + " to " + std::to_string(control.rangeMax);
            return false;
        }
        frame.scroll(control.id, 4, *position);  // the thumb let go at the position
        frame.scroll(control.id, 8, *position);  // the end of the move
        return true;
    }
    default:
        why = "control " + std::to_string(control.id) + " takes no value";
        return false;
    }
}

namespace {

std::string classOf(const Vek_1_1::BaseNode& node) { return node.getClassType()->name().stringAnsi(); }

bool namedBy(const std::string& className, const std::string& wanted)
{
    return plainLabel(className) == plainLabel(wanted);
}

// The viewer as a form view with its window, or null.
Tam::DialogFrame* paneView(Tam::BaseViewer* viewer)
{
    auto* frame = dynamic_cast<Tam::DialogFrame*>(viewer);
    return frame && frame->window() ? frame : nullptr;
}

// The control in the frame's window or in a dialog shown inside it, and the frame that holds it.
Tam::Control* findControlIn(Tam::DialogFrame& frame, const std::string& name, Tam::DialogFrame*& owner, std::string& why)
{
    if (Tam::DialogWindow* window = frame.window())
        if (Tam::Control* control = findControl(*window, name, why)) {
            owner = &frame;
            return control;
        }
    // Embedded frames are searched depth first, after the frame's own window. Their reasons are
    // dropped, so why keeps speaking of the outer window, and owner becomes the frame that really
    // holds the control.
    for (Tam::DialogFrame* child : frame.embedded()) {
        std::string ignored;
        if (Tam::Control* control = findControlIn(*child, name, owner, ignored)) return control;
    }
    return nullptr;
}

} // namespace

OpenDialogFrame findOpenDialog(const std::string& className)
{
    const auto dialogs = Tam::DlgBase::openDialogs();
    // Searched from the back, so of two dialogs of one class the last listed wins. Each dialog is
    // tried before its pages, and pane views come after the dialogs.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        const Vek_1_1::SmartPtr<Tam::DlgBase>& dialog = *it;
        if (!dialog->window()) continue;
        if (namedBy(dialog->className().stringAnsi(), className) || namedBy(classOf(*dialog), className))
            return {dialog.get(), dialog, nullptr};
        for (Tam::PropertySheet* sheet : Tam::PropertySheet::sheetsIn(dialog->window()))
            for (int i = 0; i < sheet->getPageCount(); ++i) {
                Tam::PropBase* page = sheet->getPage(i);
                if (page && page->window() && namedBy(classOf(*page), className)) return {page, dialog, page};
            }
    }
    // A form view in a pane of a view (the sequence editor, the splitter).
    for (int i = Tam::BaseViewer::getNumViewers() - 1; i >= 0; --i)
        if (Tam::DialogFrame* view = paneView(Tam::BaseViewer::getViewer(i));
            view && namedBy(classOf(*Tam::BaseViewer::getViewer(i)), className))
            return {view, nullptr, nullptr};
    // No match gives an empty result, which the caller must catch: the control actions of
    // actOnDialog dereference the frame.
    return {};
}

std::vector<std::string> openDialogNames()
{
    std::vector<std::string> names;
    for (const auto& dialog : Tam::DlgBase::openDialogs()) {
        // Entries without a window are passed over, as in findOpenDialog, so the names listed here
        // can be found there.
        if (!dialog->window()) continue;
        names.push_back(dialog->className().stringAnsi());
        for (Tam::PropertySheet* sheet : Tam::PropertySheet::sheetsIn(dialog->window()))
            for (int i = 0; i < sheet->getPageCount(); ++i)
                if (Tam::PropBase* page = sheet->getPage(i); page && page->window()) names.push_back(classOf(*page));
    }
    for (int i = 0; i < Tam::BaseViewer::getNumViewers(); ++i)
        if (paneView(Tam::BaseViewer::getViewer(i))) names.push_back(classOf(*Tam::BaseViewer::getViewer(i)));
    return names;
}

const std::vector<DialogActionForm>& dialogActionForms()
{
    // Each entry holds the word, its argument count and its usage. A new word also needs a branch
    // in actOnDialog, and the count must cover the args.at() calls there: select-rows reads 0 to
    // 2, so it has 3.
    static const std::vector<DialogActionForm> forms = {
        {"click", 1, "click CONTROL"},
        {"type", 2, "type CONTROL TEXT"},
        {"choose", 2, "choose CONTROL ITEM"},
        {"check", 2, "check CONTROL on|off"},
        {"slide", 2, "slide CONTROL N"},
        {"select-rows", 3, "select-rows CONTROL FIRST LAST"},
        {"apply", 0, "apply"},
        {"ok", 0, "ok"},
        {"cancel", 0, "cancel"},
    };
    return forms;
}

bool actOnDialog(const OpenDialogFrame& open, const std::string& action, const std::vector<std::string>& args,
                 std::string& why)
{
    if ((action == "apply" || action == "ok" || action == "cancel") && !open.dialog) {
        why = "a view in a pane has no OK, Cancel or Apply";
        return false;
    }
    if (action == "apply") {
        // On a property page, apply sets the values of that page alone.
        if (open.page) {
            open.page->setValues();
        } else {
            open.dialog->OnSet();
        }
        return true;
    }
    if (action == "ok" || action == "cancel") {
        // A page closes with its dialog.
        if (action == "ok") open.dialog->OnOK();
        else open.dialog->OnCancel();
        // A dialog still open after OnOK has refused; a cancel is not checked that way.
        if (action == "ok" && open.dialog->isOpen()) {
            why = "the dialog refused a value and stays open";
            return false;
        }
        return true;
    }
    // Control ids are sent to the frame that holds the control, which may be one embedded in
    // open.frame.
    Tam::DialogFrame* owner = open.frame;
    Tam::Control* control = findControlIn(*open.frame, args.at(0), owner, why);
    if (!control) return false;
    Tam::DialogFrame& frame = *owner;
    if (action == "click") {
        // setControlValue makes this check for the other actions, but a click does not pass
        // through it.
        if (!control->enabled || !control->visible) {
            why = "control " + args[0] + " is " + (control->enabled ? "hidden" : "disabled");
            return false;
        }
        frame.click(control->id);
        return true;
    }
    if (action == "type" || action == "choose" || action == "check" || action == "slide") {
        // The kinds are checked here because setControlValue goes by the control's kind, not by
        // the action: typing the text "on" would otherwise tick a check box.
        if (action == "type" && control->kind != Tam::ControlKind::Edit) {
            why = "control " + args[0] + " is no edit";
            return false;
        }
        if (action == "choose" && control->kind != Tam::ControlKind::ComboBox) {
            why = "control " + args[0] + " is no list to choose from";
            return false;
        }
        if (action == "check" && control->kind != Tam::ControlKind::CheckBox) {
            why = "control " + args[0] + " is no check box";
            return false;
        }
        if (action == "slide" && control->kind != Tam::ControlKind::Slider) {
            why = "control " + args[0] + " is no slider";
            return false;
        }
        return setControlValue(frame, *control, args.at(1), why);
    }
    if (action == "select-rows") {
        const std::optional<int> first = wholeNumber(args.at(1)), last = wholeNumber(args.at(2));
        const int rows = static_cast<int>(control->rows.size());
        if (control->kind != Tam::ControlKind::ListView) {
            why = "control " + args[0] + " is no list of rows";
            return false;
        }
        // Rows count from 0 and both ends are included: with 5 rows, 2 to 4 is taken and 2 to 5
        // refused. An empty list refuses each range.
        if (!first || !last || *first < 0 || *last < *first || *last >= rows) {
            why = "the list has rows 0 to " + std::to_string(rows - 1) + ", not " + args[1] + " to " + args[2];
            return false;
        }
        frame.selectRows(control->id, *first, *last);
        return true;
    }
    why = "no action '" + action + "'";
    return false;
}

} // namespace KyrHost

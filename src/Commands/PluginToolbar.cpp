/*
 * Turns the "UIStyle" option into a toolbar id, has the host create that toolbar, and keeps the
 * images and labels of its buttons in step with the device, the processing and the commands.
 * setupToolbar edits a copy of the record held in UIState and stores it back before it calls the
 * two refresh functions. Both refreshes act only while the simple toolbar is the current style.
 * They walk the buttons by index, compute the wanted image or text from the command id, and write
 * only what differs. The image pass starts the label pass itself when a button whose label follows
 * the state got a new image.
 */
#include "src/Commands/PluginToolbar.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/PluginResources.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/ViewSettings.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingPipeline.h"

#include "TamLib/AppInterface.h"
#include "TamLib/HostSystem.h"
#include "TamLib/Models.h"
#include "TamLib/Toolbar.h"
#include "TamLib/UIDispatcher.h"
#include "VekBase/TamClass.h"

#include <algorithm>
#include <initializer_list>

namespace PluginToolbar {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

const String kTolvane(L"KyrCmd:TolvaneUI");
const String kQuarn(L"KyrCmd:QuarnUI");
constexpr unsigned kToolbarTitle = 53145;

// Gives an empty string when there is no option container. That matches neither style command, so
// setupToolbar then keeps the toolbar id it has and applyTouchScale falls back to 1.0.
String styleOption(const UIState& state)
{
    const VgCaptureDevice::AttrContainerPtr options = state.options();
    return options ? getOptionValue<String>(*options, L"UIStyle") : String(L"");
}

String text(unsigned id) { return String::loadFromResource(id, &PluginServices::resourceModule()); }

// Whether the plug-in command `token` is shown switched on.
bool switchedOn(const wchar_t* token, Tam::StateContext& context)
{
    // The token is looked up and the status evaluated anew on each call. A token without a
    // registered command counts as switched off.
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(token));
    return command && command->evaluateStatus(context).switchability == 1;
}

bool oneOf(int value, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The image of the button of command `id`; `current` when it has no rule.
int buttonImage(unsigned id, int current, const VgCaptureDevice::DeviceDescription& device,
                Tam::StateContext& context)
{
    switch (id) {
    // While calibration is on, the button shows 38. deviceStatusImage accepts 38 as a current
    // image, which is what lets the button return to a device image once calibration ends.
    case 52115: return switchedOn(L"KyrCmd:Calibrate", context) ? 38 : deviceStatusImage(current, device);
    case 52121: return switchedOn(L"KyrCmd:Record", context) ? 34 : 4;
    case 52124: return processingImage(current, KyrCmdTools::processingState());
    case 52146: return switchedOn(L"KyrCmd:AlignToUpside", context) ? 36 : 6;
    // buttonLabel tests the same condition for this id, so when the project directory appears or
    // goes, the changed image also brings the new label through labelsDue.
    case 52148: return KyrCmdTools::hasProjectDirectory() ? 0 : 47;
    case 52164: return switchedOn(L"KyrCmd:EasyReg", context) ? 33 : 8;
    case 53006: return switchedOn(L"KyrCmd:ManualWhiteBalancing", context) ? 37 : 9;
    case 53108: return switchedOn(L"KyrCmd:MeasureBetweenPoints", context) ? 39 : 10;
    // The sequence splitter is not built, so no split is ever pending.
    case 53121: return 7;
    case 53171: return switchedOn(L"KyrCmd:WhiteBalanceHardwareCmd", context) ? 40 : 3;
    default: return current;
    }
}

String buttonLabel(unsigned id, const String& current, const Tam::CommandInterf& command, Tam::StateContext& context)
{
    switch (id) {
    // Modes 24 and 25 have fixed texts. In other modes the button keeps the text it shows, and
    // 53154 fills in only while it has none.
    case 37059: {
        const int mode = RenderTools::navigationHandler(context);
        if (mode == 24) return text(53154);
        if (mode == 25) return text(53153);
        return current.isEmpty() ? text(53154) : current;
    }
    case 52145: return text(RenderTools::cameraType(context) == 1 ? 53111 : 53110);
    // Without a project directory the label comes from string resource 52168, although the command
    // id stays 52148.
    case 52148: return commandLabel(KyrCmdTools::hasProjectDirectory() ? 52148 : 52168, command.module());
    default: return commandLabel(id, command.module());
    }
}

} // namespace

void setupToolbar(UIState& state, Tam::StateContext& context)
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    if (!app) return;
    const Vek_1_1::Module* module = &PluginServices::resourceModule();
    UIState::ToolbarRecord record = state.toolbar();
    // The flag is read before it is cleared, because both the registration and the build test
    // below need to know that this is the first run.
    const bool first = record.firstSetup;
    record.firstSetup = false;
    // Refused when the host already has it (the start-up hands it over too).
    if (first) app->registerToolbar(String(L"KyrHiddenToolbar"), kHiddenToolbar, module);

    const String style = styleOption(state);
    // The simple toolbar is chosen only on the change into the tablet style, the small one on each
    // call with the desktop style. With an empty styleCommand and "KyrCmd:TolvaneUI" as the
    // option, the id becomes the simple one; a second call with the same option matches neither
    // branch and leaves the id alone. Any other style also keeps the id.
    if (record.styleCommand != kTolvane && style == kTolvane)
        record.toolbarId = static_cast<int>(kSimpleToolbar);
    else if (style == kQuarn)
        record.toolbarId = static_cast<int>(kSmallToolbar);
    // When neither the id nor the style changed, the window of the earlier build stays in the
    // record and is only refreshed below.
    if (first || record.lastToolbarId != record.toolbarId || record.styleCommand != style)
        record.toolbarWindow = app->createToolbar(style == kQuarn ? 1 : 2, text(kToolbarTitle),
                                                  static_cast<unsigned>(record.toolbarId), module);
    record.lastToolbarId = record.toolbarId;
    record.styleCommand = style;
    // Must come before the refreshes: they are handed the state, not this local copy, and decide
    // by the style it reports.
    state.setToolbar(record);

    updateRibbonCommands(state, record.toolbarWindow, context);
    if (record.toolbarId != static_cast<int>(kSmallToolbar)) updateToolbarTexts(state, record.toolbarWindow, context);
}

int updateRibbonCommands(UIState& state, Tam::ToolbarWindow* window, Tam::StateContext& context)
{
    if (!window) return 1;
    if (state.uiStyle() != static_cast<int>(kSimpleToolbar)) return 0;
    // Read once ahead of the loop, so that one pass judges its buttons by the same device
    // description.
    const VgCaptureDevice::DeviceDescription device = state.updateDeviceState(UIState::kQuery);
    bool labelsDue = false;
    for (int i = 0; i < window->buttonCount(); ++i) {
        const Tam::ToolbarButton button = window->button(i);
        if (button.commandId == 0) continue;
        const Tam::CommandInterf* command = Tam::UIDispatcher::getCommandById(button.commandId);
        // Modules are compared by address. A command from another module keeps its image even if
        // its id equals one of those in buttonImage.
        if (!command || command->module() != &PluginServices::resourceModule()) continue;
        const int image = buttonImage(button.commandId, button.image, device, context);
        if (image == button.image) continue;
        window->setButtonImage(i, image);
        window->redraw();
        labelsDue = labelsDue || oneOf(static_cast<int>(button.commandId), {52145, 37059, 52148});
    }
    // Done once after the loop, since updateToolbarTexts walks all buttons itself and has the host
    // lay out its windows again.
    if (labelsDue) updateToolbarTexts(state, window, context);
    return 0;
}

int updateToolbarTexts(UIState& state, Tam::ToolbarWindow* window, Tam::StateContext& context)
{
    if (!window) return 1;
    if (state.uiStyle() != static_cast<int>(kSimpleToolbar)) return 0;
    const VgCaptureDevice::AttrContainerPtr options = state.options();
    // Labels are shown when there is no option container; otherwise any value but 0 shows them.
    const bool labels = options ? getOptionValue<int>(*options, L"ShowToolbarText") != 0 : true;
    if (labels != window->textLabels()) window->showTextLabels(labels);
    for (int i = 0; i < window->buttonCount(); ++i) {
        const Tam::ToolbarButton button = window->button(i);
        if (button.commandId == 0) continue;
        const Tam::CommandInterf* command = Tam::UIDispatcher::getCommandById(button.commandId);
        if (!command) continue;
        // Unlike the image pass, this one has no module filter: a command of another module gets
        // its label from that module's own resources.
        const String label = buttonLabel(button.commandId, button.text, *command, context);
        if (label != button.text) window->setButtonText(i, label);
    }
    window->redraw();
    if (const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface()) app->recalcLayout();
    return 0;
}

void applyTouchScale(const UIState& state, Tam::StateContext&)
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    if (!app) return;
    constexpr int kReadyTouch = Tam::NID_READY | Tam::NID_INTEGRATED_TOUCH;
    // The metric is a bit mask, and both bits must be set. A plain test for non-zero would also
    // accept a digitizer that is ready but not integrated touch.
    const bool touch = (Tam::GetSystemMetrics(Tam::SM_DIGITIZER) & kReadyTouch) == kReadyTouch;
    app->setInterfaceScale(styleOption(state) == kTolvane && touch ? 1.6 : 1.0);
}

int deviceStatusImage(int current, const VgCaptureDevice::DeviceDescription& device)
{
    // The list holds each image this function can return, plus a few more, so its own result is
    // accepted again on the next refresh. Leaving a returned image out would freeze the button on
    // it.
    if (!oneOf(current, {2, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 43, 41, 42, 46, 44, 45, 38})) return current;
    // Tested ahead of the table, where states 1 and 2 share an image. Type 300 thus gives 20, 21
    // and 22 for states 1, 2 and 3, while type 600 gives 41, 41 and 42. Other states, and types
    // without a case, give 2.
    if (device.type == 300 && device.state == 1) return 20;
    int a = 2, b = 2;
    switch (device.type) {
    case 300: a = 21, b = 22; break;
    case 400: case 401: case 900: a = 23, b = 24; break;
    case 500: case 501: a = 25, b = 26; break;
    case 600: a = 41, b = 42; break;
    case 601: case 602: a = 44, b = 45; break;
    case 700: a = 27, b = 28; break;
    default: break;
    }
    if (device.state == 1 || device.state == 2) return a;
    if (device.state == 3) return b;
    return 2;
}

int processingImage(int current, int processingState)
{
    // As in deviceStatusImage, the results 5, 29, 30 and 32 are all in the list, so the button can
    // move on from each of them.
    if (!oneOf(current, {5, 29, 30, 31, 32})) return current;
    switch (processingState) {
    case 30000: return 29;
    case 40000: return 30;
    case 50000: return 32;
    default: return 5;
    }
}

String commandLabel(unsigned id, const Vek_1_1::Module* module)
{
    const std::wstring resource = String::loadFromResource(id, module).wstr();
    std::size_t start = 0;
    // Each round steps past one line break. "a\nb\nc\nOpen\nd" leaves start at "Open", and
    // "\n\n\nOpen" does too; "a\nb\nc" has only two breaks and gives an empty label.
    for (int piece = 0; piece < 3; ++piece) {
        const std::size_t cut = resource.find(L'\n', start);
        if (cut == std::wstring::npos) return String(L"");
        start = cut + 1;
    }
    // Without a further line break find returns npos, and npos - start is still longer than the
    // rest, so substr takes everything up to the end.
    return String(resource.substr(start, resource.find(L'\n', start) - start));
}

} // namespace PluginToolbar

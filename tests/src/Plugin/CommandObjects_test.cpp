/*
 * Checks the command objects and class records that the plug-in registers with the host, without
 * starting a plug-in run. One table of tokens drives the first two tests: the first looks up each
 * object and compares its class, base, name and module, the second compares the same tokens with
 * the menu and toolbar ids. The later tests read the values that objects were built with, run a
 * few commands in a host without the view commands, and create registered classes by name. The
 * command objects are shared by all tests in the process, so a command run in one test can change
 * what another finds.
 */
#include "src/Commands/DeviceCommands.h"
#include "src/Commands/ExportCommands.h"
#include "src/Commands/HelpCommands.h"
#include "src/Commands/KyrCmd.h"
#include "src/LiveLoop/KyrCommand.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/Views/EepromViewer.h"
#include "src/Views/OptionsCommands.h"
#include "src/Views/SequenceViewCommands.h"

#include "TamLib/UIDispatcher.h"
#include "VekBase/TamClass.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// Gives the readable name of the object's real class, namespace included, as in
// "Commands::OpenSequenceEditor". typeid on a reference to a polymorphic type looks at the object
// and not at the declared interface, so a derived class does not pass for its base.
std::string classOf(const Tam::CommandInterf& command)
{
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which must go back through free and not delete;
    // hence the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(command).name(), nullptr, nullptr, &status),
                                                std::free);
    // Status 0 means success. On failure the raw name is returned, which then fails the comparison
    // with a readable hint. The std::string result is built before the buffer is freed.
    return status == 0 ? name.get() : typeid(command).name();
}

// The values serve as indices into the per-base counters of the first test, so they must run from
// 0 without gaps and keep the order of the totals there.
enum class Base { Command, Action, KyrCommandBase, KyrCmdBase };

struct Row {
    const wchar_t* token;
    // Compared with the exact class of the object, so it needs the namespace where there is one.
    const char* cls;
    // Checked with a dynamic_cast, so here a class derived from the base is enough.
    Base base;
};

// Every token of the plug-in with its class and base.
const Row kCommands[] = {
    {L"Sequence:OpenEditor", "Commands::OpenSequenceEditor", Base::Command},
    {L"Sequence:OpenSplitter", "OpenSequenceSplitterCommand", Base::Command},
    {L"KyrCmd:CreateClippingBox", "ToggleCommand_View3D", Base::Command},
    {L"KyrCmd:AlignToUpside", "ToggleCommand_View3D", Base::Command},
    {L"KyrCmd:MeasureBetweenPoints", "ToggleCommand_View3D", Base::Command},
    {L"KyrCmd:SetRotationPoint", "ToggleCommand_View3D", Base::Command},
    {L"KyrCmd:ManualWhiteBalancing", "ToggleCommand_View3D", Base::Command},
    {L"Kyr:OrvandineButtonClick", "KyrCommand_ButtonClick", Base::Action},
    {L"Kyr:OrvandineButtonPress", "KyrCommand_ButtonPress", Base::Action},
    {L"Kyr:Skip", "KyrCommand_Skip", Base::Action},
    {L"Kyr:Snapshot", "KyrCommand_Snapshot", Base::Action},
    {L"Kyr:ToggleView", "KyrCommand_ToggleView", Base::Action},
    {L"Kyr:ShowDots", "KyrCommand_ShowDots", Base::Action},
    {L"Kyr:ViewTrackingDetails", "KyrCommand_ViewTrackingDetails", Base::KyrCommandBase},
    {L"Kyr:CalibrateDevice", "KyrCommand_Calibrate", Base::KyrCommandBase},
    {L"Kyr:CalibrateMode0", "KyrCommand_Calibrate_Mode0", Base::KyrCommandBase},
    {L"Kyr:CalibrateMode1", "KyrCommand_Calibrate_Mode1", Base::KyrCommandBase},
    {L"Kyr:CalibrateMode2", "KyrCommand_Calibrate_Mode2", Base::KyrCommandBase},
    {L"Kyr:CalibrateMode3", "KyrCommand_Calibrate_Mode3", Base::KyrCommandBase},
    {L"Kyr:CalibrateMode4", "KyrCommand_Calibrate_Mode4", Base::KyrCommandBase},
    {L"Kyr::CalibrateStop", "KyrCommand_CalibrateStop", Base::KyrCommandBase},
    {L"KyrCmd:FocusAdjustmentView", "KyrCommand_FocusAdjustment", Base::KyrCommandBase},
    {L"Kyr:WhiteBalanceHardware", "KyrCommand_WhiteBalanceHardware", Base::KyrCommandBase},
    {L"KyrCmd:Create3dView", "KyrCmd3DView", Base::KyrCmdBase},
    {L"KyrCmd:Blocked1", "KyrCmdBlocked1", Base::KyrCmdBase},
    {L"KyrCmd:Blocked", "KyrCmdBlocked", Base::KyrCmdBase},
    {L"KyrCmd:BrushSelector", "KyrCmdBrushSelector", Base::KyrCmdBase},
    {L"KyrCmd:CalibrationDeleteFactory", "KyrCmdCalibrationManage", Base::KyrCmdBase},
    {L"KyrCmd:CalibrationDeleteUser", "KyrCmdCalibrationManage", Base::KyrCmdBase},
    {L"KyrCmd:CalibrationFormat", "KyrCmdCalibrationManage", Base::KyrCmdBase},
    {L"KyrCmd:CalibrationRestoreFactory", "KyrCmdCalibrationManage", Base::KyrCmdBase},
    {L"KyrCmd:CalibrationRestoreUser", "KyrCmdCalibrationManage", Base::KyrCmdBase},
    {L"KyrCmd:CalibrationStoreFactory", "KyrCmdCalibrationManage", Base::KyrCmdBase},
    {L"KyrCmd:CalibrationStoreUser", "KyrCmdCalibrationManage", Base::KyrCmdBase},
    {L"KyrCmd:CameraType", "KyrCmdCameraType", Base::KyrCmdBase},
    {L"KyrCmd:CloseProject", "KyrCmdCloseProject", Base::KyrCmdBase},
    {L"KyrCmd:ColorizeAllByFrame", "KyrCmdColorizeAllByFrame", Base::KyrCmdBase},
    {L"KyrCmd:CreateMesh", "KyrCmdCreateMesh", Base::KyrCmdBase},
    {L"KyrCmd:CreateVirtualScans", "KyrCmdCreateVirtualScans", Base::KyrCmdBase},
    {L"KyrCmd:DensifyPoints", "KyrCmdDensifyPoints", Base::KyrCmdBase},
    {L"KyrCmd:DetectRingMarker", "KyrCmdDetectRingMarker", Base::KyrCmdBase},
    {L"KyrCmd:EndEasyReg", "KyrCmdEndEasyReg", Base::KyrCmdBase},
    {L"KyrCmd:ExportCloud", "KyrCmdExportCloud", Base::KyrCmdBase},
    {L"KyrCmd:ExportMesh", "KyrCmdExportMesh", Base::KyrCmdBase},
    {L"KyrCmd:ExportXML", "KyrCmdExportXML", Base::KyrCmdBase},
    {L"KyrCmd:Flash", "KyrCmdFlash", Base::KyrCmdBase},
    {L"KyrCmd:FrameDetails", "KyrCmdFrameDetails", Base::KyrCmdBase},
    {L"KyrCmd:GetFramesOfQVR", "KyrCmdConvertFile", Base::KyrCmdBase},
    {L"KyrCmd:PreprocessQVR", "KyrCmdConvertFile", Base::KyrCmdBase},
    {L"KyrCmd:HelpCalibrateA4", "KyrCmdHelpCalibrateA4", Base::KyrCmdBase},
    {L"KyrCmd:HelpCalibrateUSLetter", "KyrCmdHelpCalibrateUSLetter", Base::KyrCmdBase},
    {L"KyrCmd:HelpContext", "KyrCmdHelpContext", Base::KyrCmdBase},
    {L"KyrCmd:HelpCalibrate", "KyrOpenHelpCommand", Base::KyrCmdBase},
    {L"KyrCmd:HelpManual", "KyrOpenHelpCommand", Base::KyrCmdBase},
    {L"KyrCmd:HelpQuick", "KyrOpenHelpCommand", Base::KyrCmdBase},
    {L"KyrCmd:Main", "KyrCmdMain", Base::KyrCmdBase},
    {L"KyrCmd:Options", "KyrCmdOptions", Base::KyrCmdBase},
    {L"KyrCmd:OptionsContext", "KyrCmdOptionsContext", Base::KyrCmdBase},
    {L"KyrCmd:PointSize", "KyrCmdPointSize", Base::KyrCmdBase},
    {L"KyrCmd:Process", "KyrCmdProcess", Base::KyrCmdBase},
    {L"KyrCmd:ProcessCloud", "KyrCmdProcessCloud", Base::KyrCmdBase},
    {L"KyrCmd:ProcessColor", "KyrCmdProcessColor", Base::KyrCmdBase},
    {L"KyrCmd:ProcessFile", "KyrCmdProcessFromFile", Base::KyrCmdBase},
    {L"KyrCmd:ProcessRegister", "KyrCmdProcessRegister", Base::KyrCmdBase},
    {L"KyrCmd:ProcessReplay", "KyrCmdProcessReplay", Base::KyrCmdBase},
    {L"KyrCmd:ProcessScan", "KyrCmdProcessScan", Base::KyrCmdBase},
    {L"KyrCmd:ProcessStrayPoints", "KyrCmdProcessStrayPoints", Base::KyrCmdBase},
    {L"KyrCmd:Record", "KyrCmdRecord", Base::KyrCmdBase},
    {L"KyrCmd:ResetSenor", "KyrCmdResetSenor", Base::KyrCmdBase},
    {L"KyrCmd:QuarnUI", "KyrCmdQuarnUI", Base::KyrCmdBase},
    {L"KyrCmd:TolvaneUI", "KyrCmdTolvaneUI", Base::KyrCmdBase},
    {L"KyrCmd:EasyReg", "KyrCmdStartEasyReg", Base::KyrCmdBase},
    {L"KyrCmd:Stop", "KyrCmdStop", Base::KyrCmdBase},
    {L"KyrCmd:ToggleRecordingViewMode", "KyrCmdToggleRecordingViewMode", Base::KyrCmdBase},
    {L"KyrCmd:Calibrate", "KyrCmdCalibrate", Base::KyrCmdBase},
    {L"KyrCmd:EepromViewer", "KyrCmdEepromViewer", Base::KyrCmdBase},
    {L"KyrCmd:FQCReport", "KyrCommand_FQCReport", Base::KyrCmdBase},
    {L"KyrCmd:FinalQualityCheck", "KyrCommand_FinalQualityCheck", Base::KyrCmdBase},
    {L"KyrCmd:LoadScan", "KyrCmdLoadScan", Base::KyrCmdBase},
    {L"KyrCmd:SaveProject", "KyrCmdSaveProject", Base::KyrCmdBase},
    {L"KyrCmd:ToggleNavigationMode", "KyrCmdToggleNaviagtion", Base::KyrCmdBase},
    {L"KyrCmd:VideoCalibrate", "KyrCmdVideoCalibrate", Base::KyrCmdBase},
    {L"KyrCmd:ViewAll", "KryCmdWrapper", Base::KyrCmdBase},
    {L"KyrCmd:WhiteBalanceHardwareCmd", "KyrCmdWhiteBalanceHardware", Base::KyrCmdBase},
    {L"KyrCmd:DblModeTest", "KyrCmdDblModeTest", Base::KyrCmdBase},
    {L"KyrCmd:DblModeTestKeepPower", "KyrCmdDblModeTestKeepPower", Base::KyrCmdBase},
};

// Null both for an unknown token and for an object of another class, as a dynamic_cast of null
// stays null. The checks that use the result directly rely on the first test's table being right.
template <class T>
T* command(const wchar_t* token)
{
    return dynamic_cast<T*>(Tam::UIDispatcher::getCommand(String(token)));
}

} // namespace

TEST(CommandObjects, EveryTokenIsRegisteredWithItsClassBaseAndModule)
{
    // Stops the build when a row is added or lost, so the totals at the end of the test have to be
    // looked at as well: 7 + 6 + 10 + 63 = 86.
    static_assert(std::size(kCommands) == 86);
    int perBase[4] = {};
    for (const Row& r : kCommands) {
        Tam::CommandInterf* c = Tam::UIDispatcher::getCommand(String(r.token));
        // Ends the test at the first missing token, since the lines below use the object.
        ASSERT_NE(c, nullptr) << String(r.token);
        EXPECT_EQ(classOf(*c), r.cls) << String(r.token);
        EXPECT_EQ(c->name(), String(r.token));
        // Compares addresses: the command must belong to this very module object, not to an equal
        // one.
        EXPECT_EQ(c->module(), &KyrPlugin::resourceModule()) << String(r.token);
        // Cast once for two uses: the plain commands must not be action commands, and any that are
        // get the extra checks after the switch.
        auto* action = dynamic_cast<Tam::ActionCommand*>(c);
        switch (r.base) {
        case Base::Command: EXPECT_EQ(action, nullptr) << String(r.token); break;
        // Each of the remaining bases is tested by its own class, so a command that moved to
        // another base fails even if its class name stayed the same.
        case Base::Action: EXPECT_NE(dynamic_cast<KyrDispatcherCommand*>(c), nullptr) << String(r.token); break;
        case Base::KyrCommandBase: EXPECT_NE(dynamic_cast<KyrCommand*>(c), nullptr) << String(r.token); break;
        case Base::KyrCmdBase: EXPECT_NE(dynamic_cast<KyrCmd*>(c), nullptr) << String(r.token); break;
        }
        // Applies to whatever turns out to be an action command, whichever base its row names.
        if (action) {
            EXPECT_EQ(action->action(), String(r.token)) << "the action text is the token";
            EXPECT_FALSE(action->isCheckable());
        }
        // The enum value is the index: a row with Base::KyrCmdBase counts in perBase[3].
        ++perBase[static_cast<int>(r.base)];
    }
    // The totals catch a row whose base was changed together with its class, which the checks per
    // row would accept.
    EXPECT_EQ(perBase[0], 7);
    EXPECT_EQ(perBase[1], 6);
    EXPECT_EQ(perBase[2], 10);
    EXPECT_EQ(perBase[3], 63);
    // The stop command is registered as "Kyr::CalibrateStop"; a lookup with one colon must not
    // find it by some loose match.
    EXPECT_EQ(Tam::UIDispatcher::getCommand(L"Kyr:CalibrateStop"), nullptr) << "only the double-colon spelling";
}

// The menu and toolbar table names every token but the four that only the
// plug-in's code runs, and eight menu tokens that have no command object.
TEST(CommandObjects, TheCommandTableNamesEveryMenuTokenAndEightFindNoCommand)
{
    (void)KyrPlugin::resourceModule(); // adds the table
    // These have a command object but no entry in the table, so their id is 0.
    const std::set<std::wstring> codeOnly = {L"KyrCmd:EndEasyReg", L"KyrCmd:VideoCalibrate", L"Kyr::CalibrateStop",
                                             L"Kyr:WhiteBalanceHardware"};
    // Collects the ids of both loops, so a clash between a token with a command and one without is
    // found too.
    std::set<unsigned> ids;
    for (const Row& r : kCommands) {
        const unsigned id = Tam::UIDispatcher::getLocalID(String(r.token));
        if (codeOnly.count(r.token)) {
            EXPECT_EQ(id, 0u) << String(r.token);
            continue;
        }
        ASSERT_NE(id, 0u) << String(r.token);
        // insert reports false when the id is already there, which would mean that two menu
        // entries run the same command.
        EXPECT_TRUE(ids.insert(id).second) << "one id per token: " << id;
        // Both ways to a command, by number and by text, must end at the same object.
        EXPECT_EQ(Tam::UIDispatcher::getCommandById(id), Tam::UIDispatcher::getCommand(String(r.token)));
    }
    // 86 tokens less the 4 without an entry.
    EXPECT_EQ(ids.size(), 82u);
    for (const wchar_t* token : {L"KyrCmd:OptionsCalibrate", L"KyrCmd:OptionsRecord", L"KyrCmd:OptionsProcess",
                                 L"KyrCmd:OptionsExport", L"KyrCmd:Export", L"KyrCmd:ExportProject", L"KyrCmd:ShutDown",
                                 L"KyrCmd:C2CReg"}) {
        // These tokens have an id, so a menu can name them, but neither lookup gives an object.
        // Code that takes a command from an id must therefore expect null.
        const unsigned id = Tam::UIDispatcher::getLocalID(String(token));
        ASSERT_NE(id, 0u) << String(token);
        EXPECT_TRUE(ids.insert(id).second) << "one id per token: " << id;
        EXPECT_EQ(Tam::UIDispatcher::getCommandById(id), nullptr) << String(token);
        EXPECT_EQ(Tam::UIDispatcher::getCommand(String(token)), nullptr) << String(token);
    }
}

TEST(CommandObjects, ConstructionValues)
{
    // `text` is the resource number of the progress message, `operation` the value that tells
    // apart the seven commands of this one class.
    struct Manage {
        const wchar_t* token;
        std::uint32_t text;
        std::uint32_t operation;
    };
    // In the operation values the last hex digit goes with the action, 1 to store, 2 to restore, 4
    // to delete, and the digit before it with the target, 1 for factory and 2 for user. So
    // restoring the user calibration is 0x22. Formatting has a value outside this pattern. Factory
    // and user variants share one text number.
    for (const Manage m : {Manage{L"KyrCmd:CalibrationStoreFactory", 53048, 0x11},
                           Manage{L"KyrCmd:CalibrationStoreUser", 53048, 0x21},
                           Manage{L"KyrCmd:CalibrationRestoreFactory", 53049, 0x12},
                           Manage{L"KyrCmd:CalibrationRestoreUser", 53049, 0x22},
                           Manage{L"KyrCmd:CalibrationDeleteFactory", 53050, 0x14},
                           Manage{L"KyrCmd:CalibrationDeleteUser", 53050, 0x24},
                           Manage{L"KyrCmd:CalibrationFormat", 53129, 0x100000}}) {
        const auto* c = command<KyrCmdCalibrationManage>(m.token);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->progressTextId(), m.text) << String(m.token);
        EXPECT_EQ(c->operation(), m.operation) << String(m.token);
        // A wrong number would otherwise show up only when the command runs, so the text is loaded
        // from the plug-in's own module here.
        EXPECT_FALSE(String::loadFromResource(m.text, &KyrPlugin::resourceModule()).isNull()) << m.text;
    }
    // The two %d places and their order are part of the check, because the code that fills in the
    // text has to pass matching values.
    EXPECT_EQ(String::loadFromResource(53048, &KyrPlugin::resourceModule()),
              L"%d of %d kB written.\nWriting calibration to device.");

    // Two tokens share this class, so only the values given at construction make them different
    // commands.
    EXPECT_EQ(command<KyrCmdConvertFile>(L"KyrCmd:PreprocessQVR")->mode(), 1u);
    EXPECT_EQ(command<KyrCmdConvertFile>(L"KyrCmd:PreprocessQVR")->inputSelection(), 1u);
    EXPECT_EQ(command<KyrCmdConvertFile>(L"KyrCmd:GetFramesOfQVR")->mode(), 2u);
    EXPECT_EQ(command<KyrCmdConvertFile>(L"KyrCmd:GetFramesOfQVR")->inputSelection(), 3u);

    struct Help {
        const wchar_t* token;
        // A pattern with one %ls place for a wide string, not a finished file name.
        const wchar_t* document;
        const wchar_t* destination;
    };
    // HelpContext has a class of its own in the table, yet the cast to KyrOpenHelpCommand must
    // succeed, so it has to stay derived from that class. Only the calibration help names a place
    // inside the document; the others leave it empty.
    for (const Help h : {Help{L"KyrCmd:HelpContext", L"Orvandine%ls.pdf", L""},
                         Help{L"KyrCmd:HelpManual", L"Orvandine%ls.pdf", L""},
                         Help{L"KyrCmd:HelpCalibrate", L"Orvandine%ls.pdf", L"G9.1709876"},
                         Help{L"KyrCmd:HelpQuick", L"Quick_Start%ls.pdf", L""}}) {
        const auto* c = command<KyrOpenHelpCommand>(h.token);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->documentPattern(), h.document);
        EXPECT_EQ(c->destination(), h.destination);
    }
    EXPECT_EQ(command<KryCmdWrapper>(L"KyrCmd:ViewAll")->hostCommand(), L"Camera3d:ViewAll");

    struct Toggle {
        const wchar_t* token;
        const wchar_t* host;
        std::uint32_t mode;
    };
    // The host command cannot be worked out from the token: AlignToUpside starts
    // "AlignToUpsideOneClick", and MeasureBetweenPoints goes to "ViewQuick" and not "View3d". Both
    // names have to be kept in step by hand.
    for (const Toggle t : {Toggle{L"KyrCmd:CreateClippingBox", L"View3d:CreateClippingBox", 12},
                           Toggle{L"KyrCmd:AlignToUpside", L"View3d:AlignToUpsideOneClick", 12},
                           Toggle{L"KyrCmd:MeasureBetweenPoints", L"ViewQuick:MeasureLine", 9},
                           Toggle{L"KyrCmd:SetRotationPoint", L"View3d:SetRotationPoint", 12},
                           Toggle{L"KyrCmd:ManualWhiteBalancing", L"View3d:ManualWhiteBalancing", 23}}) {
        const auto* c = command<ToggleCommand_View3D>(t.token);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->hostCommand(), t.host);
        EXPECT_EQ(c->mode(), t.mode);
    }
    // The flag has a visible effect: with an empty context this command evaluates to false, while
    // CalibrateDevice with flags 0 evaluates to true, as the next test checks.
    EXPECT_EQ(command<KyrCommand>(L"Kyr:ViewTrackingDetails")->flags(), 1u);
    for (const wchar_t* t : {L"Kyr:CalibrateDevice", L"Kyr::CalibrateStop", L"Kyr:WhiteBalanceHardware"})
        EXPECT_EQ(command<KyrCommand>(t)->flags(), 0u);
    // This and the next three checks describe objects that have not been used yet. As the objects
    // are shared, a test that ran one of these commands earlier in the same process could make
    // them fail.
    EXPECT_FALSE(command<KyrCmdCloseProject>(L"KyrCmd:CloseProject")->closing());
    EXPECT_EQ(command<KyrCmdOptions>(L"KyrCmd:Options")->dialog(), nullptr);
    EXPECT_EQ(command<KyrCmdEepromViewer>(L"KyrCmd:EepromViewer")->viewer(), nullptr);
    EXPECT_EQ(command<OpenSequenceSplitterCommand>(L"Sequence:OpenSplitter")->result(), nullptr);
}

TEST(CommandObjects, ViewButtonsWithoutTheHostsViewCommandsDoNothing)
{
    // An empty context: no sequence and no view are selected.
    Tam::StateContext context;
    // A host without the view commands: the host's answer 1, and nothing runs.
    for (const wchar_t* t : {L"KyrCmd:ViewAll", L"KyrCmd:CreateClippingBox"}) {
        // Makes sure of the precondition first: if the host did know the view command, the
        // expectations below would not apply.
        ASSERT_EQ(Tam::UIDispatcher::getCommand(String(command<KryCmdWrapper>(L"KyrCmd:ViewAll")->hostCommand())), nullptr);
        EXPECT_EQ(Tam::UIDispatcher::getCommand(String(t))->evaluateStatus(context).accessibility, 1) << String(t);
        // Done even though there was no host command to run, so the caller cannot tell from the
        // result that nothing happened.
        EXPECT_EQ(Tam::UIDispatcher::execute(String(t), context), Tam::CommandResult::Done) << String(t);
    }
    // The 3-D toggle remembers the host command it started, even one the host lacks.
    EXPECT_EQ(ToggleCommand_View3D::lastStartedCommand(), String(L"View3d:CreateClippingBox"));
    // Called on the object itself and not through the dispatcher, to show that the command's own
    // execute does the remembering.
    command<ToggleCommand_View3D>(L"KyrCmd:AlignToUpside")->execute(context);
    EXPECT_EQ(ToggleCommand_View3D::lastStartedCommand(), String(L"View3d:AlignToUpsideOneClick"));
    // Dispatcher commands without a plug-in object have no target and are disabled.
    EXPECT_EQ(Tam::UIDispatcher::execute(L"Kyr:ToggleView", context), Tam::CommandResult::NoTarget);
    EXPECT_FALSE(command<KyrDispatcherCommand>(L"Kyr:ToggleView")->evaluate(context));
    EXPECT_FALSE(command<KyrCommand>(L"Kyr:ViewTrackingDetails")->evaluate(context)) << "needs one sequence";
    EXPECT_TRUE(command<KyrCommand>(L"Kyr:CalibrateDevice")->evaluate(context));
}

TEST(CommandObjects, ClassRecordsAreKnownAndCreatableByName)
{
    // `parent` is the name of the direct parent in the class records, which are kept at run time
    // apart from the C++ inheritance.
    struct Record {
        const wchar_t* name;
        const wchar_t* parent;
    };
    const Record records[] = {
        {L"AutoIRExposureCtrl", L"BaseNode"},
        {L"ColorizerSingleSequenceSource", L"BaseNode"},
        {L"DlgCalibration", L"DlgBase"},
        {L"DlgProductionSettings", L"DlgBase"},
        {L"DlgSequenceEditor", L"BaseViewer"},
        {L"DlgSequenceSplitter", L"BaseViewer"},
        {L"InfieldCalibrationReliabilityAnalysis", L"AttrContainer"},
        {L"InfieldCalibrationTransShiftOptimization", L"AttrContainer"},
        {L"InFieldCalibrationDataAllCont", L"AttrContainer"},
        {L"InfieldCalibrationDataFrameCont", L"AttrContainer"},
        {L"InfieldCalibrationOptimizationStep", L"AttrContainer"},
        {L"PropertyContainer", L"DlgBase"},
        {L"MarkerPage", L"PropBase"},
        {L"SequencePreviewPage", L"PropBase"},
        {L"MarkersPage", L"PropBase"},
        {L"SequencePropsPage", L"PropBase"},
        {L"StatisticsPage", L"PropBase"},
        {L"SequenceHistoryPage", L"PropBase"},
        {L"FittedEllipse", L"BaseNode"},
        {L"CommonTangentsOptimization", L"BaseNode"},
    };
    for (const Record& r : records) {
        const Vek_1_1::TamClass* cls = Vek_1_1::TamClass::find(String(r.name));
        // Ends the test here because the record is used right after; the parent is checked for the
        // same reason.
        ASSERT_NE(cls, nullptr) << String(r.name);
        ASSERT_NE(cls->parent(), nullptr);
        EXPECT_EQ(cls->parent()->name(), String(r.parent)) << String(r.name);
        // The record must carry the plug-in's module and not the host's.
        EXPECT_EQ(cls->module(), &KyrPlugin::resourceModule()) << String(r.name);
        // Creation by name goes through the record alone, so it also proves that the class has a
        // working factory.
        const auto object = Vek_1_1::TamClass::create(String(r.name));
        ASSERT_NE(object, nullptr) << String(r.name);
        // Pointer comparison: the new object must report the very record found by name, which
        // fails if a class passes on its parent's record.
        EXPECT_EQ(object->getClassType(), cls);
    }
    // The virtual-scan dialog is known by name, but only its command makes one.
    const Vek_1_1::TamClass* dialog = Vek_1_1::TamClass::find(String(L"DlgVirtualScansCreation"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent()->name(), String(L"DlgBase"));
    // A null result is correct here, so code that creates classes by name has to allow for a known
    // class that cannot be made this way.
    EXPECT_EQ(Vek_1_1::TamClass::create(String(L"DlgVirtualScansCreation")), nullptr);
}

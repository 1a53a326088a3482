// The plug-in's 86 command objects, one static object per token, built while
// the library loads and destroyed (in reverse order) when it unloads; and the
// class records that must be known by name from the start.
#include "src/Commands/DeviceCommands.h"
#include "src/Commands/EasyRegCommands.h"
#include "src/Commands/ExportCommands.h"
#include "src/Commands/HelpCommands.h"
#include "src/Commands/KyrCmd.h"
#include "src/Commands/MeshCommands.h"
#include "src/Commands/ProcessingCommands.h"
#include "src/Commands/QualityCheckCommands.h"
#include "src/Commands/RecordingCommands.h"
#include "src/Commands/SelectedSequenceCommands.h"
#include "src/Commands/SequenceDataCommands.h"
#include "src/Commands/VideoCalibrateCommand.h"
#include "src/Commands/ViewCommands.h"
#include "src/Devices/AutoIRExposureCtrl.h"
#include "src/LiveLoop/KyrCommand.h"
#include "src/Plugin/CalibrationCommands.h"
#include "src/Plugin/KyrPluginSink.h"
#include "src/ScanPoints/ColorizerSingleSequenceSource.h"
#include "src/Views/EepromViewer.h"
#include "src/Views/OptionsCommands.h"
#include "src/Views/SequenceViewCommands.h"
#include "src/Views/ViewClasses.h"
#include "src/Views/VirtualScanCommands.h"

#include "VekBase/String.h"

namespace {

// Host Command base.
Commands::OpenSequenceEditor g_openSequenceEditor;
OpenSequenceSplitterCommand g_openSequenceSplitter;
// The first token is the plug-in's own and the second names a View3d or ViewQuick command. Both
// are plain text that the compiler cannot check, so a misspelt token still builds.
ToggleCommand_View3D g_createClippingBox(L"KyrCmd:CreateClippingBox", L"View3d:CreateClippingBox", 12);
ToggleCommand_View3D g_alignToUpside(L"KyrCmd:AlignToUpside", L"View3d:AlignToUpsideOneClick", 12);
ToggleCommand_View3D g_measureBetweenPoints(L"KyrCmd:MeasureBetweenPoints", L"ViewQuick:MeasureLine", 9);
ToggleCommand_View3D g_setRotationPoint(L"KyrCmd:SetRotationPoint", L"View3d:SetRotationPoint", 12);
ToggleCommand_View3D g_manualWhiteBalancing(L"KyrCmd:ManualWhiteBalancing", L"View3d:ManualWhiteBalancing", 23);

// Dispatcher commands (action commands aimed at the command dispatcher).
#define KYR_DEFINE_OBJECT(Type, ...) Type g_##Type;
// KYR_DISPATCHER_COMMANDS applies the macro to the entries of its list: an entry for a type Foo
// becomes Foo g_Foo; and further arguments are dropped. A type can therefore stand in the list
// only once, and a new dispatcher command is added to the list, not here.
KYR_DISPATCHER_COMMANDS(KYR_DEFINE_OBJECT)

// Device and calibration commands.
KyrCommand_ViewTrackingDetails g_viewTrackingDetails;
// The constructors of these calibration classes supply their own tokens, so a second object of one
// class would carry the same token again.
KyrCommand_Calibrate g_calibrate;
KyrCommand_Calibrate_Mode0 g_calibrateMode0;
KyrCommand_Calibrate_Mode1 g_calibrateMode1;
// Mode2 and the hardware white balance below have no execute of their own; the token and type
// number their constructors give to KyrCalibrationWithPlate are what set them apart.
KyrCommand_Calibrate_Mode2 g_calibrateMode2;
KyrCommand_Calibrate_Mode3 g_calibrateMode3;
KyrCommand_Calibrate_Mode4 g_calibrateMode4;
KyrCommand_CalibrateStop g_calibrateStop;
KyrCommand_FocusAdjustment g_focusAdjustment;
KyrCommand_WhiteBalanceHardware g_whiteBalanceHardware;

#undef KYR_DEFINE_OBJECT

// User-interface commands.
KyrCmdCameraType g_cameraType;
// Constructors run while the library loads, when static objects of other source files may not
// exist yet, so a command's constructor must not rely on them.
KyrCmdFlash g_flash;
KyrCmdCalibrate g_calibrateSensor;
KyrCmdWhiteBalanceHardware g_whiteBalanceHardwareCmd;
KyrCmdVideoCalibrate g_videoCalibrate;
KyrCmdRecord g_record;
KyrCmdStop g_stop;
KyrCmdResetSenor g_resetSenor;
KyrCmdStartEasyReg g_startEasyReg;
KyrCmdEndEasyReg g_endEasyReg;
KyrCmdMain g_main;
KyrCmdQuarnUI g_quarnUI;
KyrCmdTolvaneUI g_tolvaneUI;
KyrCmdToggleRecordingViewMode g_toggleRecordingViewMode;
KyrCmd3DView g_create3dView;
KyrCmdBrushSelector g_brushSelector;
KyrCmdPointSize g_pointSize;
KyrCmdToggleNaviagtion g_toggleNavigation;
KyrCmdBlocked g_blocked;
KyrCmdBlocked1 g_blocked1;
KyrCmdExportMesh g_exportMesh;
KyrCmdExportCloud g_exportCloud;
KyrCmdExportXML g_exportXML;
KyrCmdLoadScan g_loadScan;
KyrCmdSaveProject g_saveProject;
KyrCmdProcess g_process;
KyrCmdProcessScan g_processScan;
KyrCmdProcessFromFile g_processFromFile;
KyrCmdProcessReplay g_processReplay;
KyrCmdProcessRegister g_processRegister;
KyrCmdProcessColor g_processColor;
KyrCmdProcessStrayPoints g_processStrayPoints;
KyrCmdProcessCloud g_processCloud;
KyrCmdDetectRingMarker g_detectRingMarker;
KyrCmdFrameDetails g_frameDetails;
KyrCmdColorizeAllByFrame g_colorizeAllByFrame;
KyrCmdCreateVirtualScans g_createVirtualScans;
KyrCmdCreateMesh g_createMesh;
KyrCmdDensifyPoints g_densifyPoints;

// The hex argument follows a pattern in these six lines: the upper digit is 1 for Factory and 2
// for User, the lower is 1 for Store, 2 for Restore and 4 for Delete. So 0x22 goes with
// RestoreUser. The last number is the same for both targets of an action.
KyrCmdCalibrationManage g_calibrationStoreFactory(L"KyrCmd:CalibrationStoreFactory", 0x11, 53048);
KyrCmdCalibrationManage g_calibrationStoreUser(L"KyrCmd:CalibrationStoreUser", 0x21, 53048);
KyrCmdCalibrationManage g_calibrationRestoreFactory(L"KyrCmd:CalibrationRestoreFactory", 0x12, 53049);
KyrCmdCalibrationManage g_calibrationRestoreUser(L"KyrCmd:CalibrationRestoreUser", 0x22, 53049);
KyrCmdCalibrationManage g_calibrationDeleteFactory(L"KyrCmd:CalibrationDeleteFactory", 0x14, 53050);
KyrCmdCalibrationManage g_calibrationDeleteUser(L"KyrCmd:CalibrationDeleteUser", 0x24, 53050);
KyrCmdCalibrationManage g_calibrationFormat(L"KyrCmd:CalibrationFormat", 0x100000, 53129);
KyrCmdConvertFile g_preprocessQVR(L"KyrCmd:PreprocessQVR", 1, 1);
KyrCmdConvertFile g_getFramesOfQVR(L"KyrCmd:GetFramesOfQVR", 2, 3);
KyrCmdHelpContext g_helpContext;
KyrCmdHelpCalibrateA4 g_helpCalibrateA4;
KyrCmdHelpCalibrateUSLetter g_helpCalibrateUSLetter;
// CalibrationCommands::instructionPrompt looks this object up by its token and casts it to
// KyrOpenHelpCommand to get the manual's path, so a change of token or class has to be made there
// too.
KyrOpenHelpCommand g_helpManual(L"KyrCmd:HelpManual", L"Orvandine%ls.pdf", Vek_1_1::String(L""));
KyrOpenHelpCommand g_helpCalibrate(L"KyrCmd:HelpCalibrate", L"Orvandine%ls.pdf", Vek_1_1::String(L"G9.1709876"));
KyrOpenHelpCommand g_helpQuick(L"KyrCmd:HelpQuick", L"Quick_Start%ls.pdf", Vek_1_1::String(L""));
KryCmdWrapper g_viewAll(L"KyrCmd:ViewAll", L"Camera3d:ViewAll");
KyrCmdCloseProject g_closeProject;
KyrCmdOptions g_options;
KyrCmdOptionsContext g_optionsContext;
KyrCmdEepromViewer g_eepromViewer;
// The double-mode classes take the token as an argument, so it is spelled here rather than in
// their header.
KyrCmdDblModeTest g_dblModeTest(L"KyrCmd:DblModeTest");
KyrCommand_FinalQualityCheck g_finalQualityCheck;
KyrCommand_FQCReport g_fqcReport;
KyrCmdDblModeTestKeepPower g_dblModeTestKeepPower(L"KyrCmd:DblModeTestKeepPower");

// The constant exists for its initialiser: the lambda runs at load and calls Class() of each
// listed type. A class that must be found by name before its first use belongs in this list.
const bool g_classesRegistered = [] {
    for (const Vek_1_1::TamClass* cls :
         {KyrPluginSink::Class(), AutoIRExposureCtrl::Class(), Tamv6m2p4i30t0::ColorizerSingleSequenceSource::Class(),
          DlgCalibration::Class(), DlgProductionSettings::Class(), DlgVirtualScansCreation::Class(),
          DlgSequenceEditor::Class(), DlgSequenceSplitter::Class()})
        (void)cls;
    return true;
}();

} // namespace

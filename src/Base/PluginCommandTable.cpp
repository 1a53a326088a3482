// The plug-in module's command table (menu and toolbar ids to tokens) and
// its three toolbars: the simple one of the tablet style, the small one of
// the desktop style and the hidden one the host keeps every button of.
#include "src/Base/PluginResources.h"

#include "TamLib/Toolbar.h"
#include "TamLib/UIDispatcher.h"
#include "VekBase/TamClass.h"

#include <utility>
#include <vector>

namespace {

namespace Tam = Tamv6m2p4i30t0;

constexpr std::pair<unsigned, const wchar_t*> kCommandIds[] = {
    // Recording and processing.
    {52121, L"KyrCmd:Record"}, {52123, L"KyrCmd:Stop"}, {36942, L"KyrCmd:ResetSenor"},
    {52124, L"KyrCmd:Process"}, {52125, L"KyrCmd:ProcessScan"}, {52149, L"KyrCmd:ProcessFile"},
    {36935, L"KyrCmd:ProcessReplay"}, {36936, L"KyrCmd:ProcessRegister"}, {36938, L"KyrCmd:ProcessColor"},
    {36939, L"KyrCmd:ProcessStrayPoints"}, {36940, L"KyrCmd:ProcessCloud"}, {36943, L"KyrCmd:DetectRingMarker"},
    {36941, L"KyrCmd:FrameDetails"},
    // Data and project.
    {53213, L"KyrCmd:PreprocessQVR"}, {53214, L"KyrCmd:GetFramesOfQVR"}, {53176, L"KyrCmd:ColorizeAllByFrame"},
    {52131, L"KyrCmd:ExportCloud"}, {52132, L"KyrCmd:ExportMesh"}, {52166, L"KyrCmd:ExportXML"},
    {53156, L"KyrCmd:LoadScan"}, {52148, L"KyrCmd:CloseProject"}, {53132, L"KyrCmd:SaveProject"},
    {52164, L"KyrCmd:EasyReg"},
    // Device.
    {52115, L"KyrCmd:Calibrate"}, {52158, L"KyrCmd:CalibrationStoreUser"}, {52159, L"KyrCmd:CalibrationRestoreUser"},
    {52160, L"KyrCmd:CalibrationDeleteUser"}, {52161, L"KyrCmd:CalibrationStoreFactory"},
    {52162, L"KyrCmd:CalibrationRestoreFactory"}, {52163, L"KyrCmd:CalibrationDeleteFactory"},
    {52139, L"KyrCmd:CalibrationFormat"}, {53186, L"KyrCmd:EepromViewer"},
    {53171, L"KyrCmd:WhiteBalanceHardwareCmd"}, {52157, L"KyrCmd:Flash"}, {52145, L"KyrCmd:CameraType"},
    // Quality check.
    {53144, L"KyrCmd:FinalQualityCheck"}, {52101, L"KyrCmd:FQCReport"},
    // View.
    {52140, L"KyrCmd:Create3dView"}, {53221, L"KyrCmd:BrushSelector"}, {52120, L"KyrCmd:Main"},
    {52144, L"KyrCmd:PointSize"}, {37059, L"KyrCmd:ToggleNavigationMode"},
    {36954, L"KyrCmd:ToggleRecordingViewMode"}, {52142, L"KyrCmd:ViewAll"}, {53184, L"KyrCmd:CreateClippingBox"},
    {52146, L"KyrCmd:AlignToUpside"}, {53108, L"KyrCmd:MeasureBetweenPoints"}, {52143, L"KyrCmd:SetRotationPoint"},
    {53006, L"KyrCmd:ManualWhiteBalancing"}, {52102, L"KyrCmd:QuarnUI"}, {52103, L"KyrCmd:TolvaneUI"},
    {53189, L"KyrCmd:Blocked"}, {53190, L"KyrCmd:Blocked1"},
    // Help.
    {52112, L"KyrCmd:HelpManual"}, {52113, L"KyrCmd:HelpQuick"}, {52114, L"KyrCmd:HelpCalibrate"},
    {52110, L"KyrCmd:HelpContext"}, {52108, L"KyrCmd:HelpCalibrateA4"}, {52109, L"KyrCmd:HelpCalibrateUSLetter"},
    // Views.
    {53121, L"Sequence:OpenSplitter"}, {53011, L"Sequence:OpenEditor"},
    // Options and scan creation.
    {53252, L"KyrCmd:Options"}, {53253, L"KyrCmd:OptionsContext"}, {53254, L"KyrCmd:CreateVirtualScans"},
    {53255, L"KyrCmd:CreateMesh"}, {53256, L"KyrCmd:DensifyPoints"},
    // Live recording loop keys and buttons.
    {53257, L"Kyr:OrvandineButtonClick"}, {53258, L"Kyr:OrvandineButtonPress"}, {53259, L"Kyr:Skip"},
    {53260, L"Kyr:Snapshot"}, {53261, L"Kyr:ToggleView"}, {53262, L"Kyr:ShowDots"},
    {53263, L"Kyr:ViewTrackingDetails"},
    // Device calibration and set-up loops.
    {53264, L"Kyr:CalibrateDevice"}, {53265, L"Kyr:CalibrateMode0"}, {53266, L"Kyr:CalibrateMode1"},
    {53267, L"Kyr:CalibrateMode2"}, {53268, L"Kyr:CalibrateMode3"}, {53269, L"Kyr:CalibrateMode4"},
    {53270, L"KyrCmd:FocusAdjustmentView"}, {53271, L"KyrCmd:DblModeTest"}, {53272, L"KyrCmd:DblModeTestKeepPower"},
    // Menu entries the table names without a command object of the plug-in.
    {52104, L"KyrCmd:OptionsCalibrate"}, {52105, L"KyrCmd:OptionsRecord"}, {52106, L"KyrCmd:OptionsProcess"},
    {52107, L"KyrCmd:OptionsExport"}, {52116, L"KyrCmd:Export"}, {52117, L"KyrCmd:ExportProject"},
    {52118, L"KyrCmd:ShutDown"}, {52119, L"KyrCmd:C2CReg"},
};

// Buttons: (command id, first image).
std::vector<Tam::ToolbarButton> buttons(std::initializer_list<std::pair<unsigned, int>> list)
{
    std::vector<Tam::ToolbarButton> result;
    for (const auto& [id, image] : list) result.push_back({id, 0, image, Vek_1_1::String(L"")});
    return result;
}

} // namespace

void addPluginCommandResources(Vek_1_1::Module& module)
{
    std::vector<std::pair<unsigned, Vek_1_1::String>> table;
    for (const auto& [id, token] : kCommandIds) table.emplace_back(id, Vek_1_1::String(token));
    Tam::UIDispatcher::addCommandTable(table);

    Tam::ToolbarResources::add(&module, kSimpleToolbar,
                               buttons({{52148, 0}, {52121, 4}, {52124, 5}, {52131, 11}, {52164, 8}, {52115, 2},
                                        {53171, 3}, {53132, 12}}));
    Tam::ToolbarResources::add(&module, kSmallToolbar,
                               buttons({{52121, 0}, {52124, 1}, {52131, 2}, {52164, 3}, {52115, 4}, {53171, 5}}));
    Tam::ToolbarResources::add(&module, kHiddenToolbar,
                               buttons({{52121, 0}, {52123, 1}, {52124, 2}, {52125, 3}, {52149, 4}, {36935, 5},
                                        {36936, 6}, {36938, 7}, {36939, 8}, {36940, 9}, {36943, 10}, {52131, 11},
                                        {52132, 12}, {52164, 13}, {52115, 14}}));
}

// Built while the library loads (before the library entry runs) and released
// when it unloads. None of these reads another, so their order does not matter.
#include "src/Plugin/StartupTables.h"

#include "src/Calibration/EllipseFitting.h"
#include "src/Devices/UIState.h"
#include "src/Infield/InfieldContainers.h"
#include "src/Views/ViewClasses.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/ArrayContainer.h"
#include "VekBase/File.h"
#include "VekBase/TamClass.h"

#include <mutex>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Created only when the host module already has an instance (a running application loads the library).
const SmartPtr<UIState> g_uiState = Vek_1_1::Module::host().instance() ? SmartPtr<UIState>(new UIState()) : nullptr;

const SmartPtr<Vek_1_1::BaseNode> g_splitterResult;

std::mutex g_toggleMutex;
String g_lastView3DToggle(L"");

KyrStartup::CalibrationFolders makeCalibrationFolders()
{
    KyrStartup::CalibrationFolders f;
    f.networkStorageRoot = String(L"C:\\CalibrationDataNetwork");
    f.defaultRoot = String(L"C:\\CalibrationDataOV");
    const String data = KyrFile::getDataFolder(2);
    f.userCalibrations = data.isNull() ? String() : data + String(L"/Calibrations");
    f.inputFolder = String(L"10 input");
    f.rootAttribute = String(L"CalibrationDataRoot");
    return f;
}

// Class records and tables known from the start.
const bool g_registered = [] {
    for (const Vek_1_1::TamClass* cls :
         {InfieldCalibrationReliabilityAnalysis::Class(), InfieldCalibrationTransShiftOptimization::Class(),
          InFieldCalibrationDataAllCont::Class(), InfieldCalibrationDataFrameCont::Class(),
          InfieldCalibrationOptimizationStep::Class(), PropertyContainer::Class(), MarkerPage::Class(),
          SequencePreviewPage::Class(), MarkersPage::Class(), SequencePropsPage::Class(), StatisticsPage::Class(),
          SequenceHistoryPage::Class(), FittedEllipse::Class(), CommonTangentsOptimization::Class()})
        (void)cls;
    // The tables, so that their names exist before any container does.
    (void)InfieldCalibrationReliabilityAnalysis::attrTable();
    (void)InfieldCalibrationTransShiftOptimization::attrTable();
    (void)InFieldCalibrationDataAllCont::attrTable();
    (void)InfieldCalibrationDataFrameCont::attrTable();
    (void)InfieldCalibrationOptimizationStep::attrTable();
    (void)InFieldCalibrationDataAllCont::fieldTable();
    // The host class of the run container's fields, known before a run is read.
    (void)Tamv6m2p4i30t0::ArrayContainer::Class();
    return true;
}();

} // namespace

namespace KyrStartup {

SmartPtr<UIState> uiState() { return g_uiState; }

SmartPtr<Vek_1_1::BaseNode> splitterResult() { return g_splitterResult; }

String lastView3DToggle()
{
    std::lock_guard lock(g_toggleMutex);
    return g_lastView3DToggle;
}

void setLastView3DToggle(const String& token)
{
    std::lock_guard lock(g_toggleMutex);
    g_lastView3DToggle = token;
}

// Computed on first use: finding the data folder creates it, which loading the library should not do.
const CalibrationFolders& calibrationFolders()
{
    static const CalibrationFolders folders = makeCalibrationFolders();
    return folders;
}

} // namespace KyrStartup

// Built while the library loads (before the library entry runs) and released
// when it unloads: the class records and attribute tables of classes whose
// behaviour lies in other subsystems. The process-wide objects of the start-up
// live with the subsystem that uses them: the user-interface state
// (src/Devices/UIState.h), the splitter result handle
// (src/Views/SequenceViewCommands.h), the last 3-D view toggle
// (src/Commands/KyrCmd.cpp) and the calibration folder names
// (src/Base/CalibrationFolders.h). None of these reads another, so their
// order does not matter. The ellipse classes of the factory calibration
// register themselves (src/FactoryCalibration/CommonTangentsOptimization.cpp).
#include "src/Infield/InfieldContainers.h"
#include "src/Views/ViewClasses.h"

#include "TamLib/ArrayContainer.h"
#include "VekBase/TamClass.h"

namespace {

// Class records and tables known from the start.
[[maybe_unused]] const bool g_registered = [] {
    for (const Vek_1_1::TamClass* cls :
         {InfieldCalibrationReliabilityAnalysis::Class(), InfieldCalibrationTransShiftOptimization::Class(),
          InFieldCalibrationDataAllCont::Class(), InfieldCalibrationDataFrameCont::Class(),
          InfieldCalibrationOptimizationStep::Class(), PropertyContainer::Class(), MarkerPage::Class(),
          SequencePreviewPage::Class(), MarkersPage::Class(), SequencePropsPage::Class(), StatisticsPage::Class(),
          SequenceHistoryPage::Class()})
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

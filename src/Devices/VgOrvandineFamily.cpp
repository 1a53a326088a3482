// Parameters that depend on the scanner family, the first character of the
// serial text: calibration parameters in the device's own container and
// tracking parameters in the option container given to open.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/OptionAccess.h"

using Vek_1_1::String;

namespace {

// One row of calibration values per scanner family. The rows below are filled by position, so a
// field added or moved here must be added or moved in each of them.
struct FamilyColumn {
    double factoryCalDist;
    const wchar_t* factoryCalType;
    double factoryCalMaxRms; // < 0: not written
    bool multiBoard;         // "FactoryCalNumPositions" and "FactoryCalMultiBoard" written
    double onsiteCalMinDist;
    double onsiteCalStepDist;
    int onsiteCalNumSteps;
    double projectorCalMinBeamLength;
    double centerBeamWindowY;
    int minProjCalibPoints;
    bool useWindowCentreOption; // "ProjectorCalCenterBeamUseWindowCenter" from the plug-in option
    double irExposureAt1m;
    double minDist;
};

constexpr FamilyColumn kFamily0{1.0, L"CalType_0", 0.1, false, 0.7, 0.1, 6, 0.7, -162.5, 11300, true, 1.0, 0.5};
constexpr FamilyColumn kFamily1{0.6, L"CalType_1", 0.06, true, 0.3, 0.1, 6, 0.35, -252.0, 11300, false, 3.0, 0.3};
// The negative RMS marks a value that is not written, so whatever the container already holds for
// it stays.
constexpr FamilyColumn kFamily2{0.5, L"CalType_1", -1.0, false, 0.25, 0.02, 10, 0.35, 166.0, 10000, false, 1.0, 0.3};

// Families 1 and 9 share one row. An unknown first character gives null, which the caller takes as
// nothing to set.
const FamilyColumn* familyColumn(wchar_t family)
{
    switch (family) {
    case L'0': return &kFamily0;
    case L'1':
    case L'9': return &kFamily1;
    case L'2': return &kFamily2;
    default: return nullptr;
    }
}

} // namespace

// Writes the family's row into the device's own container, with the two forced options taking
// precedence over distance and type. An empty serial or an unknown family returns before the first
// write, so the container is unchanged and the forced options have no effect either.
void VgOrvandine::initDeviceTypeSpecificParameter(const String& serial)
{
    const double forcedDist = optionDouble(L"FactoryCalDistForced");
    const String forcedType = getOptionValue<String>(*m_options, L"FactoryCalTypeForced");
    const FamilyColumn* column = serial.isEmpty() ? nullptr : familyColumn(serial.view().front());
    if (!column)
        return;

    auto& p = *deviceParameters;
    // Only a positive forced distance replaces the family's value; 0 or a negative number means
    // not forced. For family 0 a forced 0.8 is written as 0.8, a forced 0 leaves 1.0.
    setAttrValue<double>(p, String(L"FactoryCalDist"), forcedDist > 0.0 ? forcedDist : column->factoryCalDist);
    setAttrValue<String>(p, String(L"FactoryCalType"), forcedType.isEmpty() ? String(column->factoryCalType) : forcedType);
    if (column->factoryCalMaxRms >= 0.0)
        setAttrValue<double>(p, String(L"FactoryCalMaxRMS"), column->factoryCalMaxRms);
    // For the other families these two attributes are not touched, so values already in the
    // container survive.
    if (column->multiBoard) {
        setAttrValue<int>(p, String(L"FactoryCalNumPositions"), 15);
        setAttrValue<bool>(p, String(L"FactoryCalMultiBoard"), true);
    }
    setAttrValue<double>(p, String(L"OnsiteCalMinDist"), column->onsiteCalMinDist);
    setAttrValue<double>(p, String(L"OnsiteCalStepDist"), column->onsiteCalStepDist);
    setAttrValue<int>(p, String(L"OnsiteCalNumSteps"), column->onsiteCalNumSteps);
    setAttrValue<double>(p, String(L"ProjectorCalMinBeamLength"), column->projectorCalMinBeamLength);
    setAttrValue<int>(p, String(L"ProjectorCalMinBrightBeams"), 700);
    setAttrValue<double>(p, String(L"ProjectorCalCenterBeamWindowPositionX"), 0.0);
    setAttrValue<double>(p, String(L"ProjectorCalCenterBeamWindowPositionY"), column->centerBeamWindowY);
    setAttrValue<int>(p, String(L"ProjectorCalCenterBeamWindowWidth"), 200);
    setAttrValue<int>(p, String(L"ProjectorCalCenterBeamWindowHeight"), 200);
    setAttrValue<int>(p, String(L"MinProjCalibPoints"), column->minProjCalibPoints);
    // The plug-in option is consulted for family 0 alone; the other rows write true whatever the
    // option says.
    setAttrValue<bool>(p, String(L"ProjectorCalCenterBeamUseWindowCenter"),
              column->useWindowCentreOption ? optionBool(L"ProjectorCalCenterBeamUseWindowCenter") : true);
    setAttrValue<double>(p, String(L"ProjCalIrExposureAt1m"), column->irExposureAt1m);
    setAttrValue<double>(p, String(L"OrvandineMinDist"), column->minDist);
}

// Fills the tracking options in two stages: values common to every scanner, then those of families
// 0 and 1. The result is true only when both stages ran, so false can also mean that the common
// values were written and the family ones were not, as for families 2 and 9.
bool VgOrvandine::initTrackingParameter(AttrContainerPtr params)
{
    if (!params)
        return false;
    auto& p = *params;
    // Three open cameras mean a live scanner. Search and track levels are then 4 and 2, against 2
    // and 0 without them.
    const bool live = cameras.size() == 3;
    setOptionValue<int>(p, L"trackingKLTPyramids", 4);
    setOptionValue<double>(p, L"trackingMaxTrackError", 17.0);
    setOptionValue<int>(p, L"FeatureSearchLevel", live ? 4 : 2);
    setOptionValue<int>(p, L"FeatureTrackLevel", live ? 2 : 0);
    setOptionValue<int>(p, L"FeatureTrackLevel0", 0);

    const char family = deviceSerialText[0];
    if (family != '0' && family != '1')
        return false;
    const bool first = family == '0';
    setOptionValue<double>(p, L"FollowCameraIncreaseMinDist", first ? -0.3 : -0.1);
    setOptionValue<double>(p, L"FollowCameraIncreaseMaxDist", first ? 2.0 : 1.0);
    setOptionValue<double>(p, L"FollowCameraIncrement", first ? 0.1 : 0.05);
    // The container holds a variant of this option for each of the two families, and the matching
    // one is copied to the name without suffix. The variants must therefore be in params before
    // this call, as they are read from the same container that is written.
    setOptionValue<double>(p, L"KeepBestPointPtDistance1m",
                first ? getOptionValue<double>(p, L"KeepBestPointPtDistance1mOV")
                      : getOptionValue<double>(p, L"KeepBestPointPtDistance1mOVO"));
    setOptionValue<double>(p, L"KeepBestPointValidDistanceFactor",
                first ? getOptionValue<double>(p, L"KeepBestPointValidDistanceFactorOV")
                      : getOptionValue<double>(p, L"KeepBestPointValidDistanceFactorOVO"));
    // Family 0 has no variant of its own here and keeps the threshold it finds.
    if (!first)
        setOptionValue<double>(p, L"colorizeDepthThreshold", getOptionValue<double>(p, L"colorizeDepthThresholdOVO"));
    return true;
}

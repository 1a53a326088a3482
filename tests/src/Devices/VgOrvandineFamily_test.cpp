/*
 * Checks which calibration and tracking parameters a device writes for the family given by the
 * first character of its serial number. Expected values are kept as maps from attribute name to a
 * typed value, and one helper compares them with a container. Most tests call the init methods
 * directly on a device they have not opened; the last one opens a plugged device and reads the
 * shared options instead. Where a family must leave a parameter alone, the tests look for its
 * absence or for a value planted beforehand.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include <map>
#include <variant>

using Vek_1_1::String;
using Value = std::variant<double, int, bool, std::wstring>;

namespace {

// Checks only the names listed, so further attributes in the container go unnoticed. A missing
// attribute ends this helper but not the calling test, which goes on with its next step.
void expectValues(Tamv6m2p4i30t0::AttrContainer& c, const std::map<std::wstring, Value>& expected, const char* what)
{
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(what);
        const String key(name);
        ASSERT_NE(c.findAttribute(key), nullptr) << c.getName().stringAnsi() << String(name).stringAnsi();
        // Each read passes a fallback that cannot equal the expected value (-99, the opposite
        // bool, a question mark), so a failed read shows up as a mismatch and never passes by
        // luck.
        if (auto* d = std::get_if<double>(&value))
            EXPECT_DOUBLE_EQ(option<double>(c, name.c_str(), -99.0), *d) << key.stringAnsi();
        else if (auto* i = std::get_if<int>(&value))
            EXPECT_EQ(option<int>(c, name.c_str(), -99), *i) << key.stringAnsi();
        else if (auto* b = std::get_if<bool>(&value))
            EXPECT_EQ(option<bool>(c, name.c_str(), !*b), *b) << key.stringAnsi();
        else
            EXPECT_EQ(option<String>(c, name.c_str(), String(L"?")), String(std::get<std::wstring>(value)))
                << key.stringAnsi();
    }
}

} // namespace

TEST_F(ScannerDeviceFixture, CalibrationParametersByFamily)
{
    // The type of the literal decides how a value is read back: 1.0 is compared as a double and 6
    // as an int. A double attribute must therefore be written as 1.0 here, not as 1.
    const std::map<std::wstring, Value> family0{
        {L"FactoryCalDist", 1.0},         {L"FactoryCalType", std::wstring(L"CalType_0")},
        {L"FactoryCalMaxRMS", 0.1},       {L"OnsiteCalMinDist", 0.7},
        {L"OnsiteCalStepDist", 0.1},      {L"OnsiteCalNumSteps", 6},
        {L"ProjectorCalMinBeamLength", 0.7}, {L"ProjectorCalMinBrightBeams", 700},
        {L"ProjectorCalCenterBeamWindowPositionX", 0.0}, {L"ProjectorCalCenterBeamWindowPositionY", -162.5},
        {L"ProjectorCalCenterBeamWindowWidth", 200}, {L"ProjectorCalCenterBeamWindowHeight", 200},
        {L"MinProjCalibPoints", 11300},   {L"ProjectorCalCenterBeamUseWindowCenter", false},
        {L"ProjCalIrExposureAt1m", 1.0},  {L"OrvandineMinDist", 0.5},
    };
    const std::map<std::wstring, Value> family1{
        {L"FactoryCalDist", 0.6},         {L"FactoryCalType", std::wstring(L"CalType_1")},
        {L"FactoryCalMaxRMS", 0.06},      {L"FactoryCalNumPositions", 15},
        {L"FactoryCalMultiBoard", true},  {L"OnsiteCalMinDist", 0.3},
        {L"OnsiteCalStepDist", 0.1},      {L"OnsiteCalNumSteps", 6},
        {L"ProjectorCalMinBeamLength", 0.35}, {L"ProjectorCalCenterBeamWindowPositionY", -252.0},
        {L"MinProjCalibPoints", 11300},   {L"ProjectorCalCenterBeamUseWindowCenter", true},
        {L"ProjCalIrExposureAt1m", 3.0},  {L"OrvandineMinDist", 0.3},
    };
    const std::map<std::wstring, Value> family2{
        {L"FactoryCalDist", 0.5},         {L"FactoryCalType", std::wstring(L"CalType_1")},
        {L"OnsiteCalMinDist", 0.25},      {L"OnsiteCalStepDist", 0.02},
        {L"OnsiteCalNumSteps", 10},       {L"ProjectorCalMinBeamLength", 0.35},
        {L"ProjectorCalCenterBeamWindowPositionY", 166.0}, {L"MinProjCalibPoints", 10000},
        {L"ProjectorCalCenterBeamUseWindowCenter", true}, {L"ProjCalIrExposureAt1m", 1.0},
        {L"OrvandineMinDist", 0.3},
    };
    struct Case {
        const wchar_t* serial;
        const std::map<std::wstring, Value>* expected;
    };
    // Serials starting with 9 share the values of those starting with 1.
    for (const Case c : {Case{L"0A1", &family0}, Case{L"1A1", &family1}, Case{L"9A1", &family1},
                         Case{L"2A1", &family2}}) {
        // The test needs a device with empty parameters on each pass. With a shared container,
        // values left by one family could satisfy the checks of the next, and the checks for
        // absent names further down would fail.
        TestDevice& dev = device();
        dev.initDeviceTypeSpecificParameter(String(c.serial));
        expectValues(*dev.parameters(), *c.expected, String(c.serial).stringAnsi().c_str());
    }
    // Family '2' writes no RMS limit and no multi-board values; '5' writes nothing.
    TestDevice& two = device();
    two.initDeviceTypeSpecificParameter(String(L"2A1"));
    EXPECT_EQ(two.parameters()->findAttribute(String(L"FactoryCalMaxRMS")), nullptr);
    EXPECT_EQ(two.parameters()->findAttribute(String(L"FactoryCalMultiBoard")), nullptr);
    TestDevice& five = device();
    five.initDeviceTypeSpecificParameter(String(L"5A1"));
    five.initDeviceTypeSpecificParameter(String(L""));
    EXPECT_EQ(five.parameters()->customAttributeCount(), 0u);
}

TEST_F(ScannerDeviceFixture, ForcedFactoryCalibrationDistanceAndType)
{
    struct Case {
        const wchar_t* serial;
        double forcedDist;
        const wchar_t* forcedType;
        double dist;
        const wchar_t* type;
    };
    // A forced distance counts only when it is above zero: -1.0 and 0.0 leave the family's own 0.6
    // and 1.0. A forced type is taken as it stands, even CalType_7, which no family uses here.
    // Distance and type are forced independently of each other.
    const Case cases[] = {
        {L"2A1", 0.8, L"", 0.8, L"CalType_1"},       {L"1A1", -1.0, L"CalType_0", 0.6, L"CalType_0"},
        {L"0A1", 0.0, L"", 1.0, L"CalType_0"},       {L"9A1", 1.2, L"CalType_7", 1.2, L"CalType_7"},
    };
    for (const Case& c : cases) {
        // Both options are set on each pass and before the device is obtained, so no forced value
        // from the row before stays in effect.
        setOptionByName<double>(*options, String(L"FactoryCalDistForced"), c.forcedDist);
        setOptionByName<String>(*options, String(L"FactoryCalTypeForced"), String(c.forcedType));
        TestDevice& dev = device();
        // A value the family does not write keeps what the container held.
        setOptionByName<double>(*dev.parameters(), String(L"FactoryCalMaxRMS"), 0.42);
        dev.initDeviceTypeSpecificParameter(String(c.serial));
        expectValues(*dev.parameters(), {{L"FactoryCalDist", c.dist}, {L"FactoryCalType", std::wstring(c.type)}},
                     String(c.serial).stringAnsi().c_str());
        // Only this family leaves the limit alone. Those starting with 0, 1 and 9 write their own,
        // 0.1 or 0.06, over the planted 0.42.
        if (c.serial[0] == L'2') {
            EXPECT_DOUBLE_EQ(option<double>(*dev.parameters(), L"FactoryCalMaxRMS", 0.0), 0.42);
        }
    }
}

TEST_F(ScannerDeviceFixture, TrackingParametersForReplayedFamilies)
{
    struct Case {
        const char* serial;
        bool result;
        std::map<std::wstring, Value> expected;
    };
    // A false result does not mean that nothing was written: the third family still sets its
    // tracker values and only lacks the follow-camera ones.
    const Case cases[] = {
        {"0A1", true,
         {{L"FeatureSearchLevel", 2}, {L"FeatureTrackLevel", 0}, {L"FollowCameraIncreaseMinDist", -0.3},
          {L"FollowCameraIncreaseMaxDist", 2.0}, {L"FollowCameraIncrement", 0.1},
          {L"KeepBestPointPtDistance1m", 0.002}, {L"KeepBestPointValidDistanceFactor", 1.5}}},
        {"1A1", true,
         {{L"FeatureSearchLevel", 2}, {L"FeatureTrackLevel", 0}, {L"FollowCameraIncreaseMinDist", -0.1},
          {L"FollowCameraIncrement", 0.05}, {L"KeepBestPointPtDistance1m", 0.001},
          {L"colorizeDepthThreshold", 0.009}}},
        {"2A1", false, {{L"trackingKLTPyramids", 4}, {L"trackingMaxTrackError", 17.0}, {L"FeatureTrackLevel0", 0}}},
    };
    for (const Case& c : cases) {
        // A fresh container for each row, or the checks for absent names would find what an
        // earlier family wrote.
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> params(new Tamv6m2p4i30t0::AttrContainer());
        params->init();
        // Planted inputs with their own names. The 0.009 must turn up as colorizeDepthThreshold
        // for the second family and not at all for the first. The point distance ends as 0.002 for
        // the first family but as 0.001 for the second, in spite of the planted 0.002.
        setOptionByName<double>(*params, String(L"KeepBestPointPtDistance1mOV"), 0.002);
        setOptionByName<double>(*params, String(L"colorizeDepthThresholdOVO"), 0.009);
        TestDevice& dev = device();
        dev.setSerialText(c.serial);
        EXPECT_EQ(dev.initTrackingParameter(params), c.result) << c.serial;
        expectValues(*params, c.expected, c.serial);
        if (!c.result) {
            EXPECT_EQ(params->findAttribute(String(L"FollowCameraIncrement")), nullptr);
        }
        if (c.serial[0] == '0') {
            EXPECT_EQ(params->findAttribute(String(L"colorizeDepthThreshold")), nullptr);
        }
    }
}

TEST_F(ScannerDeviceFixture, LiveTrackingLevels)
{
    plugWithFactory(1.0, "12");
    ASSERT_TRUE(device().open(300, String(L""), options));
    // An opened device gets the higher search and track levels 4 and 2, where the devices above
    // that were only given a serial text get 2 and 0. The values land in the option container
    // passed to open.
    expectValues(*options, {{L"FeatureSearchLevel", 4}, {L"FeatureTrackLevel", 2}, {L"FollowCameraIncrement", 0.05}},
                 "live");
}

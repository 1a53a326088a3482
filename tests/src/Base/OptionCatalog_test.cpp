// The option catalog: one row per name, defaults inside their ranges, one
// default per option however it is first read, and the ranges applied to
// values from outside.
#include "src/Base/OptionCatalog.h"

#include "src/Base/OptionKeys.h"
#include "src/Base/OptionRange.h"
#include "src/Base/PluginOption.h"

#include "tests/support/OptionsOnly.h"

#include "TamLib/Attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwctype>
#include <set>
#include <string>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

std::wstring lowered(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

template <class T>
SmartPtr<Attribute> attributeHolding(const T& value)
{
    SmartPtr<Attr<T>> a(new CustAttr<T>());
    a->setValue(value);
    return a;
}

} // namespace

TEST(OptionCatalog, EveryNameIsOneOptionAndEveryDefaultLiesInItsRange)
{
    std::set<std::wstring> seen;
    for (const OptionCatalog::DeclaredEntry& d : OptionCatalog::kDeclared)
        EXPECT_TRUE(seen.insert(lowered(d.name)).second) << String(d.name).stringAnsi();
    for (const OptionCatalog::Entry& e : OptionCatalog::kNamed) {
        const std::string name = String(e.name).stringAnsi();
        // Unique even without regard to case: the settings file matches keys that way.
        EXPECT_TRUE(seen.insert(lowered(e.name)).second) << name << " twice (or also declared)";
        switch (e.type) {
        case OptionCatalog::ValueType::String: EXPECT_NE(e.text, nullptr) << name; break;
        case OptionCatalog::ValueType::Bool: EXPECT_TRUE(e.number == 0.0 || e.number == 1.0) << name; break;
        case OptionCatalog::ValueType::Int32:
        case OptionCatalog::ValueType::UInt32:
            EXPECT_EQ(e.number, std::trunc(e.number)) << name << " is a whole number";
            [[fallthrough]];
        case OptionCatalog::ValueType::Double:
            EXPECT_TRUE(std::isfinite(e.number)) << name;
            EXPECT_LE(e.min, e.number) << name;
            EXPECT_GE(e.max, e.number) << name;
            break;
        case OptionCatalog::ValueType::Uuid: ADD_FAILURE() << name << ": no named option is an id"; break;
        }
        // A settings file may keep every option of the catalog.
        EXPECT_TRUE(OptionKeys::isNamedOption(String(e.name))) << name;
    }
    EXPECT_GT(OptionCatalog::kNamedCount, 380u);
    EXPECT_FALSE(OptionKeys::isNamedOption(String(L"NoSuchOption")));
    EXPECT_TRUE(OptionKeys::isNamedOption(String(L"smoothradius"))) << "keys of a file match without regard to case";
}

// The options whose reading parts gave different defaults: each has one now,
// the same for every read, whichever part reads it first.
TEST(OptionCatalog, AnOptionOnceReadWithDifferingDefaultsHasOneDefault)
{
    struct IntCase {
        OptionKey<int> key;
        int expected;
    };
    struct DoubleCase {
        OptionKey<double> key;
        double expected;
    };
    struct BoolCase {
        OptionKey<bool> key;
        bool expected;
    };
    const IntCase ints[] = {{L"NumCalibrationImages", 32}, {L"ReduceSparseframes", 1}, {L"ShowDots", 0},
                            {L"MaxSmoothHistory", 15}, {L"CurrentLaserPower", 0}};
    const DoubleCase doubles[] = {{L"SmoothRadius", 0.002}, {L"PointDensityAlpha", 0.5}, {L"RgbMaxGain", 20.0}};
    const BoolCase bools[] = {{L"processFQC", false}, {L"UseAutoIRExposure", true},
                              {L"ShowManufacturingOptions", false}, {L"DonotShowCalibManualDialog", false}};

    // Without a plug-in object, every read gives the default.
    for (const IntCase& c : ints) EXPECT_EQ(pluginOption<int>(c.key), c.expected) << String(c.key.name()).stringAnsi();
    for (const DoubleCase& c : doubles) EXPECT_EQ(pluginOption<double>(c.key), c.expected);
    for (const BoolCase& c : bools) EXPECT_EQ(pluginOption<bool>(c.key), c.expected);

    // With one, the first read creates the option with that default, and the
    // store and the plug-in's accessor agree, in either order of first read.
    for (const bool storeFirst : {true, false}) {
        tracking_test::OptionsOnly services;
        Options& o = *PluginServices::opts();
        for (const IntCase& c : ints) {
            const int first = storeFirst ? getOptionValue<int>(o, c.key) : pluginOption<int>(c.key);
            EXPECT_EQ(first, c.expected) << String(c.key.name()).stringAnsi();
            EXPECT_EQ(storeFirst ? pluginOption<int>(c.key) : getOptionValue<int>(o, c.key), c.expected);
            const auto* stored = dynamic_cast<const Attr<int>*>(o.findAttribute(String(c.key.name())));
            ASSERT_NE(stored, nullptr) << "created as an int";
            EXPECT_TRUE(stored->hasFlag(AttrFlag::NamedOption));
        }
        for (const DoubleCase& c : doubles) {
            EXPECT_EQ(storeFirst ? getOptionValue<double>(o, c.key) : pluginOption<double>(c.key), c.expected);
            EXPECT_EQ(pluginOption<double>(c.key), c.expected);
        }
        for (const BoolCase& c : bools) {
            EXPECT_EQ(storeFirst ? getOptionValue<bool>(o, c.key) : pluginOption<bool>(c.key), c.expected);
            EXPECT_EQ(pluginOption<bool>(c.key), c.expected);
        }
    }
}

TEST(OptionCatalog, AStoredValueWinsAndAComputedFirstValueIsKept)
{
    tracking_test::OptionsOnly services;
    Options& o = *PluginServices::opts();
    // A declared option read by key is the declared attribute.
    o.filterRangeMax(12.5);
    EXPECT_EQ(getOptionValue<double>(o, L"filterRangeMax"), 12.5);
    EXPECT_EQ(getOptionValue<String>(o, L"UIStyle"), String(L"KyrCmd:TolvaneUI"));
    EXPECT_EQ(OptionCatalog::defaultValue(OptionKey<double>(L"filterRangeMax")), 50.0);

    EXPECT_EQ(pluginOption<double>(L"SmoothRadius"), 0.002);
    EXPECT_EQ(setPluginOptionValue<double>(L"SmoothRadius", 0.004), 0.002) << "the previous value";
    EXPECT_EQ(pluginOption<double>(L"SmoothRadius"), 0.004);

    // A first value computed by its reader is what the option is created with; later reads keep it.
    EXPECT_EQ(initialisePluginOption<String>(L"CalibrationDataConfigFile", String(L"/cal/config.xml")),
              String(L"/cal/config.xml"));
    EXPECT_EQ(initialisePluginOption<String>(L"CalibrationDataConfigFile", String(L"/other.xml")),
              String(L"/cal/config.xml"));
    EXPECT_EQ(pluginOption<String>(L"CalibrationDataConfigFile"), String(L"/cal/config.xml"));
}

TEST(OptionCatalog, ValuesFromOutsideAreRefusedOutsideTheCatalogsRange)
{
    struct Case {
        const wchar_t* name;
        SmartPtr<Attribute> value;
        bool accepted;
    };
    const Case cases[] = {
        {L"ReduceSparseframes", attributeHolding(1), true},
        {L"ReduceSparseframes", attributeHolding(0), false},      // every n-th frame: n >= 1
        {L"edgesKLTWinsize", attributeHolding(8), false},
        {L"edgesKLTWinsize", attributeHolding(21), true},
        {L"StrayPointRadius", attributeHolding(-0.01), false},
        {L"StrayPointRadius", attributeHolding(0.02), true},
        {L"SmoothRadius", attributeHolding(-0.0015), true},     // a negative radius has a meaning
        {L"SmoothRadius", attributeHolding(std::nan("")), false}, // but a double is always finite
        {L"RestartOnBrokenLimit", attributeHolding(5u), true},
        {L"trackingMaxFeatures", attributeHolding(-1), false},  // declared: its range is kept too
    };
    for (const Case& c : cases)
        EXPECT_EQ(OptionRange::refusal(String(c.name), *c.value).empty(), c.accepted)
            << String(c.name).stringAnsi() << " = " << c.value->getValueAsString().stringAnsi();
}

/*
 * Checks how the edge settings are answered: fixed defaults while no plugin runs, and values from
 * the plugin's option store once one does. The fixture starts a run and takes its store, a test
 * writes keys by name, and the values are read back through EdgeOptions, LineDetection::Parameters
 * or a new frame. A missing key is created with its default by the first read, so the order of
 * looking, reading and writing matters.
 */
#include "src/Edges/EdgeOptions.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Edges/LineDetection.h"
#include "tests/support/PluginFixture.h"
#include "tests/support/SyntheticEdges.h"

#include "TamLib/Attr.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using Kyr::Edges::EdgeOptions;

namespace {

class EdgeOptionsWithPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the run starts, because a test below needs a store in which the keys do not
        // exist yet. If an ASSERT here fails, the test body is skipped but TearDown still runs.
        PluginTest::isolateSettings("edge-options");
        m_run = std::make_unique<PluginTest::PluginRun>();
        ASSERT_EQ(m_run->initResult(), 1);
        m_options = PluginServices::opts();
        ASSERT_TRUE(m_options);
    }
    void TearDown() override
    {
        // The store reference is let go before the run that supplied it ends; the member order
        // below gives the same sequence on destruction.
        m_options.reset();
        m_run.reset();
    }
    Tamv6m2p4i30t0::Attribute* stored(const wchar_t* key) const { return m_options->findAttribute(Vek_1_1::String(key)); }
    static bool logged(int level, const std::string& part)
    {
        for (const Tamv6m2p4i30t0::LogLine& l : Tamv6m2p4i30t0::Models::logLines())
            if (l.level == level && l.text.stringAnsi().find(part) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<PluginTest::PluginRun> m_run;
    Vek_1_1::SmartPtr<Options> m_options;
};

} // namespace

TEST(EdgeOptions, DefaultsWithoutAPlugin)
{
    EXPECT_EQ(EdgeOptions::kltWinSide(), 21);
    EXPECT_EQ(EdgeOptions::kltMaxPyramidLevel(), 3);
    EXPECT_EQ(EdgeOptions::verifMinMagnitudeSobel(), 50.0);
    EXPECT_EQ(EdgeOptions::verifMaxAngleDevDeg(), 10.0);
    EXPECT_TRUE(EdgeOptions::parallelization());
    EXPECT_EQ(EdgeOptions::lineWidthCV(), 1);
    EXPECT_FALSE(EdgeOptions::showTargetNumbers());
    EXPECT_EQ(EdgeOptions::dogWeight(), 0.0);
}

// A fresh store answers the defaults and holds each key afterwards, with its type.
TEST_F(EdgeOptionsWithPlugin, FirstReadsCreateTheKeysWithTheirDefaults)
{
    // Each getter is wrapped to return double, so that int, bool and double settings share one
    // table; true reads as 1. With both flags false the stored attribute must be neither an int
    // nor a bool.
    struct Case {
        const wchar_t* key;
        std::function<double()> read;
        double value;
        bool isInt, isBool;
    };
    const Case cases[] = {
        {L"edgesKLTWinsize", [] { return EdgeOptions::kltWinSide(); }, 21, true, false},
        {L"edgesVerifMagn", [] { return EdgeOptions::verifMinMagnitudeSobel(); }, 50, false, false},
        {L"edgesVerifAngle", [] { return EdgeOptions::verifMaxAngleDevDeg(); }, 10, false, false},
        {L"edgesParallelization", [] { return EdgeOptions::parallelization(); }, 1, false, true},
        {L"edgesLineWidthCV", [] { return EdgeOptions::lineWidthCV(); }, 1, true, false},
        {L"edgesShowTargetNumbers", [] { return EdgeOptions::showTargetNumbers(); }, 0, false, true},
        {L"edgesDoGWeight", [] { return EdgeOptions::dogWeight(); }, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vek_1_1::String(c.key).stringAnsi());
        // Has to be looked up before the read, which creates the key.
        EXPECT_EQ(stored(c.key), nullptr);
        EXPECT_EQ(c.read(), c.value);
        const Tamv6m2p4i30t0::Attribute* a = stored(c.key);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(dynamic_cast<const Tamv6m2p4i30t0::Attr<int>*>(a) != nullptr, c.isInt);
        EXPECT_EQ(dynamic_cast<const Tamv6m2p4i30t0::Attr<bool>*>(a) != nullptr, c.isBool);
    }
    // The detector's settings read theirs at construction.
    const Kyr::Edges::LineDetection::Parameters p;
    EXPECT_EQ(p.cannyLow, 60.0);
    EXPECT_NE(stored(L"edgesCannyLow"), nullptr);
    EXPECT_NE(stored(L"edgesCannyRatio"), nullptr);
}

TEST_F(EdgeOptionsWithPlugin, ChangedValuesTakeEffectAtTheNextRead)
{
    setOptionByName<double>(*m_options, L"edgesCannyLow", 25.0);
    setOptionByName<double>(*m_options, L"edgesCannyRatio", 2.0);
    setOptionByName<double>(*m_options, L"edgesVerifMagn", 30.0);
    setOptionByName<double>(*m_options, L"edgesVerifAngle", 5.0);
    // The options are read at construction, so the writes have to come first. The growth magnitude
    // expected below, 120, is four times the 30 set for edgesVerifMagn, and the angle is 5 degrees
    // in radians.
    const Kyr::Edges::LineDetection::Parameters p;
    EXPECT_EQ(p.cannyLow, 25.0);
    EXPECT_EQ(p.cannyRatio, 2.0);
    EXPECT_EQ(p.growMinMagnitude, 120.0);
    EXPECT_NEAR(p.growMaxAngle, 5.0 * 0.017453292519943295, 1e-15);

    // The frame's tracking pyramid takes its border from the window option.
    setOptionByName<int>(*m_options, L"edgesKLTWinsize", 25);
    const auto frame = EdgeTest::frameOf(cv::Mat(120, 160, CV_8UC1, cv::Scalar(90)));
    cv::Size whole;
    cv::Point ofs;
    // The image is a view into a padded buffer; its offset in there is the width of the left and
    // top border, 25 pixels each for a window of 25.
    frame->undistEnhancedImg().locateROI(whole, ofs);
    EXPECT_EQ(ofs, cv::Point(25, 25));
}

// A window below 9 pixels would let the sub-pixel edge search read beyond
// the pyramid: it is refused, with a log line, and the default is used.
TEST_F(EdgeOptionsWithPlugin, NarrowFlowWindowsAreRefused)
{
    // 8 is the largest side refused, and 9 further down is the smallest accepted; zero and
    // negative sides are handled alike.
    for (const int side : {8, 3, 0, -5}) {
        setOptionByName<int>(*m_options, L"edgesKLTWinsize", side);
        Tamv6m2p4i30t0::Models::clearLog();
        EXPECT_EQ(EdgeOptions::kltWinSide(), 21) << side;
        EXPECT_TRUE(logged(3, "edgesKLTWinsize " + std::to_string(side) + " is below 9 pixels"));
    }
    setOptionByName<int>(*m_options, L"edgesKLTWinsize", 9);
    EXPECT_EQ(EdgeOptions::kltWinSide(), 9);
}

TEST_F(EdgeOptionsWithPlugin, TrackSwitchesLineTrackingOnForBothKindsOfRun)
{
    struct Case {
        bool track, file, live;
        bool fromFile, whenLive;
    };
    // Expected is track || file for runs from files and track || live for live runs: the general
    // switch turns both on, a special one just its own kind.
    const Case cases[] = {
        {false, false, false, false, false},
        {true, false, false, true, true},
        {false, true, false, true, false},
        {false, false, true, false, true},
    };
    for (const Case& c : cases) {
        // The three keys are written in each round, since the store keeps the values of the round
        // before.
        setOptionByName<bool>(*m_options, L"edgesTrack", c.track);
        setOptionByName<bool>(*m_options, L"edgesTrackFile", c.file);
        setOptionByName<bool>(*m_options, L"edgesTrackLive", c.live);
        EXPECT_EQ(EdgeOptions::enableTrackingFromFile(), c.fromFile) << c.track << c.file << c.live;
        EXPECT_EQ(EdgeOptions::enableTrackingLive(), c.whenLive) << c.track << c.file << c.live;
    }
    // The reconstruction and display defaults of a fresh store.
    EXPECT_EQ(EdgeOptions::subpixMethod(), EdgeOptions::SubpixGradient);
    EXPECT_EQ(EdgeOptions::trackMinNumLines(), 70);
    EXPECT_EQ(EdgeOptions::trackMaxNumLines(), 100);
    EXPECT_EQ(EdgeOptions::reconstrMinNumInliers(), 10);
    EXPECT_EQ(EdgeOptions::reconstrNonlinMaxAvgReprojectionError(), -1.0);
    EXPECT_TRUE(EdgeOptions::showLines());
    EXPECT_FALSE(EdgeOptions::showBadLines());
    ASSERT_NE(stored(L"edgesMaxReprojError"), nullptr) << "the first read creates the key";
}

// How the tracking records read their options: values that would make the
// routines misbehave are refused with one log line and replaced by the
// defaults; and the numbers of the matchers' targets stay apart.
#include "src/Tracking/TrackingOptions.h"

#include "tests/support/OptionsOnly.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"
#include "src/Tracking/Matcher2.h"
#include "src/Tracking/TargetNumbers.h"

#include "KyrData/ColorData.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Options reach the code under test through PluginServices, so m_services has to stay alive for
// the whole test body; the log is emptied in SetUp because refusals() counts lines in it.
class TrackingOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services = std::make_unique<tracking_test::OptionsOnly>();
        Models::clearLog();
    }
    void TearDown() override { m_services.reset(); }
    // Static, so the lambdas of the case table can call it without capturing the fixture. The type
    // is named at each call: INFINITY is a float constant and is widened to double before it is
    // stored.
    template <class T>
    static void set(const wchar_t* key, const T& value)
    {
        setOptionByName<T>(*PluginServices::opts(), String(key), value);
    }
    // The closing quote after the key belongs to the search text: without it a line about
    // "FeatureTrackLevel0" would also count for "FeatureTrackLevel". Only lines of level 1 count.
    static int refusals(const std::string& key)
    {
        int n = 0;
        for (const auto& l : Models::logLines())
            n += l.level == 1 && l.text.stringAnsi().find("Option \"" + key + "\" value") != std::string::npos &&
                 l.text.stringAnsi().find("refused") != std::string::npos;
        return n;
    }

private:
    std::unique_ptr<tracking_test::OptionsOnly> m_services;
};

} // namespace

TEST_F(TrackingOptionsTest, RefusedValuesFallBackToTheDefaultsWithOneLogLine)
{
    struct Case {
        const char* key;
        std::function<void()> setBad;
        std::function<bool()> usesDefault;
    };
    using Kyr::Tools::Feature2dLocatorPyrLK_SEQ;
    using Kyr::Tools::FeatureFinderParams;
    // Bad values stay set while the later cases run, so a later reader may be refused an earlier
    // key again. That does no harm, as each case looks at its own field and counts lines for its
    // own key.
    const Case cases[] = {
        {"FeatureSearchLevel", [] { set<int>(L"FeatureSearchLevel", 3); }, [] { return FeatureFinderParams().level == 2; }},
        {"FeatureSearchLevel", [] { set<int>(L"FeatureSearchLevel", 6); }, [] { return FeatureFinderParams().level == 2; }},
        {"FeatureTrackLevel", [] { set<int>(L"FeatureTrackLevel", -2); },
         [] { return Feature2dLocatorPyrLK_SEQ().trackLevel == 0; }},
        {"FeatureTrackLevel0", [] { set<int>(L"FeatureTrackLevel0", 5); },
         [] { return Feature2dLocatorPyrLK_SEQ().trackLevel0 == 0; }},
        {"trackingKLTWinSize", [] { set<int>(L"trackingKLTWinSize", 2); },
         [] { return Feature2dLocatorPyrLK_SEQ().winSize == 27 && Matcher2().flowWindow() == 27; }},
        {"trackingKLTPyramids", [] { set<int>(L"trackingKLTPyramids", -1); },
         [] { return Feature2dLocatorPyrLK_SEQ().pyramids == 4; }},
        {"trackingMaxFeatures", [] { set<int>(L"trackingMaxFeatures", 0); },
         [] { return FeatureFinderParams().maxFeatures == 200; }},
        {"trackingFeatureQualityLevel", [] { set<double>(L"trackingFeatureQualityLevel", std::nan("")); },
         [] { return FeatureFinderParams().qualityLevel == 0.25; }},
        {"trackingTimeStampDamping", [] { set<double>(L"trackingTimeStampDamping", INFINITY); },
         [] { return Feature2dLocatorPyrLK_SEQ().timeStampDamping == 0.7; }},
        {"trackingBackwardsCheckDist", [] { set<double>(L"trackingBackwardsCheckDist", std::nan("")); },
         [] { return Feature2dLocatorPyrLK_SEQ().backwardsCheckDist == 0.3; }},
    };
    for (const Case& c : cases) {
        Models::clearLog();
        c.setBad();
        // The readers are built inside usesDefault, after the bad value is stored, so the lines
        // must be counted after this call. At least one is asked for, not exactly one, because the
        // window size case builds two readers.
        EXPECT_TRUE(c.usesDefault()) << c.key;
        EXPECT_GE(refusals(c.key), 1) << c.key;
    }
    // Sound values are taken as they are, without a line.
    Models::clearLog();
    // This replaces the 6 left over from the table. Level 4 is taken although 3 and 6 are refused,
    // so the rule is more than an upper limit.
    set<int>(L"FeatureSearchLevel", 4);
    set<int>(L"trackingMaxFeatures", 350);
    // The smallest step above the refused 2, so it holds the lower edge of the window size.
    set<int>(L"trackingKLTWinSize", 3);
    const FeatureFinderParams p;
    EXPECT_EQ(p.level, 4);
    EXPECT_EQ(p.maxFeatures, 350);
    EXPECT_EQ(p.winSize, 3);
    EXPECT_EQ(refusals("FeatureSearchLevel") + refusals("trackingMaxFeatures") + refusals("trackingKLTWinSize"), 0);
}

TEST_F(TrackingOptionsTest, MatcherWithAnOddSearchLevelHasNoDescriptorFeatures)
{
    // Unlike FeatureSearchLevel, an odd level is kept here and reported by detectionLevel(); what
    // it changes is that the searches below find nothing.
    for (const int level : {1, -2}) {
        set<int>(L"MatcherSearchLevel", level);
        const Matcher2 m;
        EXPECT_EQ(m.detectionLevel(), level);
        SmartPtr<Sequence> s(new Sequence());
        s->init();
        SmartPtr<Frame> a(new Frame()), b(new Frame());
        for (auto* f : {&a, &b}) {
            (*f)->init();
            cv::Mat image(240, 320, CV_8UC3);
            // Random pixels from 0 to 254 (the upper bound is exclusive) give both images texture,
            // so an empty result cannot come from blank pictures.
            cv::randu(image, 0, 255);
            (*f)->colorData()->colorImg() = image;
            s->add(*f);
        }
        // The searches run on a copy, so the level must also survive copying a Matcher2.
        Matcher2 copy = m;
        EXPECT_FALSE(copy.fbmMotion(s, a, b).isValid()) << level;
        EXPECT_TRUE(copy.fbm(s, a, b).empty()) << level;
    }
}

TEST(TargetNumbers, TheTwoMatchersNeverShareANumber)
{
    // The first declarator is fully initialised before the second, which makes b == a + 1 a sound
    // test. The start value is not compared, since numbers may have been drawn earlier in the
    // process.
    const int a = TargetNumbers::nextDescriptorNumber(), b = TargetNumbers::nextDescriptorNumber();
    EXPECT_EQ(b, a + 1);
    EXPECT_GE(a, TargetNumbers::kDescriptorFirst);
    EXPECT_LE(b, TargetNumbers::kDescriptorLast);
    EXPECT_EQ(TargetNumbers::loopNumber(0), TargetNumbers::kLoopFirst);
    // The loop numbers begin above the last descriptor number, which keeps the two ranges apart
    // however many of either are drawn.
    EXPECT_GT(TargetNumbers::loopNumber(0), TargetNumbers::kDescriptorLast);
    EXPECT_EQ(TargetNumbers::loopNumber(899999), TargetNumbers::kLoopFirst + 899999);
    // 2^40 is 1099511627776, far above INT_MAX (2147483647), so the result has to stop at that
    // limit.
    EXPECT_EQ(TargetNumbers::loopNumber(std::size_t{1} << 40), INT_MAX); // no overflow into negatives
}

// The capture checks: the board-pose consistency table and the control markers.
#include "src/Infield/InfieldChecks.h"

#include "src/Base/AttrAccess.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// The index becomes both the map key and the frame's mappedKey, so the excluded sets expected
// below are simply positions in the quality list: a bad value in fifth place must come back as key
// 4.
InFieldCalibrationDataAll captureWith(const std::vector<double>& qualities)
{
    InFieldCalibrationDataAll capture;
    for (std::size_t i = 0; i < qualities.size(); ++i) {
        InFieldCalibrationDataFrame f;
        f.mappedKey = static_cast<int>(i);
        f.poseQuality = qualities[i];
        capture.frames.emplace(f.mappedKey, f);
    }
    return capture;
}

// Matches level and whole text exactly, padding and trailing spaces included. It scans every line
// held in the shared log, so a test has to clear the log before the call it wants to judge.
bool loggedAt(int level, const std::string& text)
{
    for (const auto& line : Tam::Models::logLines())
        if (line.level == level && line.text.stringAnsi() == text) return true;
    return false;
}

} // namespace

TEST(InfieldChecks, ColorBoardConsistencyTable)
{
    struct Case {
        const char* what;
        std::vector<double> qualities;
        bool passes;
        std::set<int> excluded;
        const char* failure;  // the level-1 line, when it fails
    };
    // The mean of all ten is 0.0057 / 10 = 0.00057, over the 0.0005 limit. Dropping key 4 brings
    // it to 0.0003, and nine frames of ten are enough to pass.
    const std::vector<double> nineAndOne{0.0003, 0.0003, 0.0003, 0.0003, 0.003, 0.0003, 0.0003, 0.0003, 0.0003, 0.0003};
    // Frames are dropped worst first until the mean is below 0.0005. In "two bad of four" the mean
    // goes 0.0011, 0.0008, 0.0002 as keys 1 and 3 leave, but the two frames left are too few. In
    // "tie" it falls from 0.00068 to about 0.00042 after key 8 alone, so key 9 stays.
    const Case cases[] = {
        {"all good", {0.0002, 0.0003, 0.0004}, true, {}, nullptr},
        {"one bad of ten", nineAndOne, true, {4}, nullptr},
        {"two bad of four", {0.0002, 0.002, 0.0002, 0.002}, false, {1, 3},
         "Too many poses have been filtered due to bad quality "},
        // Equal worst values: the smaller key goes first (one drop is enough).
        {"tie", {0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.003, 0.003}, true, {8}, nullptr},
        // A negative quality takes part in the mean (0.0009 alone is over the limit).
        {"negative counts", {-0.001, 0.0009, 0.0009}, true, {}, nullptr},
        // A mean of exactly the limit is not below it: frames go until none is left.
        {"at the limit", {0.0005, 0.0005}, false, {0, 1}, "Too many poses have been filtered due to bad quality "},
        {"no frames", {}, false, {}, "Too many poses have been filtered due to bad quality "},
        // Nothing can be dropped, and the mean is not within the limit.
        {"unknown quality", {std::nan(""), 0.0, -0.0001}, false, {}, "Mean value for pose quality exceeds 0.5mm."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tam::Models::clearLog();
        std::set<int> excluded{77, 78};  // old keys go first
        // The null container shows that the verdict and the excluded keys do not depend on having
        // somewhere to file the figures.
        const bool passed = InfieldChecks::colorBoardConsistency(nullptr, captureWith(c.qualities), excluded);
        EXPECT_EQ(passed, c.passes);
        EXPECT_EQ(excluded, c.excluded);
        // The null test comes first because a std::string must not be built from a null pointer;
        // passing cases make no claim about the log.
        EXPECT_TRUE(!c.failure || loggedAt(1, c.failure));
    }
}

TEST(InfieldChecks, ColorBoardConsistencyFilesItsFigures)
{
    SmartPtr<Tam::AttrContainer> results(new Tam::AttrContainer());
    results->init();
    std::set<int> excluded;
    Tam::Models::clearLog();
    const std::vector<double> q{0.0003, 0.0003, 0.0003, 0.0003, 0.003, 0.0003, 0.0003, 0.0003, 0.0003, 0.0003};
    ASSERT_TRUE(InfieldChecks::colorBoardConsistency(results, captureWith(q), excluded));
    const String before(L"NumFramesBeforeColorSystemCheck");
    const String after(L"NumFramesAfterColorSystemCheck");
    ASSERT_NE(results->findAttr<Tam::Attr<std::uint64_t>>(before), nullptr);
    EXPECT_EQ(results->findAttr<Tam::Attr<std::uint64_t>>(before)->value(), 10u);
    EXPECT_EQ(results->findAttr<Tam::Attr<std::uint64_t>>(after)->value(), 9u);
    EXPECT_NEAR(getAttrValue<double>(*results, String(L"MeanQualityColorSystemCheck"), -1.0), 0.0003, 1e-15);
    // The figures are those of the nine frames kept: with key 4 still in, the mean would read
    // 0.000570 and the deviation would not be zero.
    EXPECT_TRUE(loggedAt(1000, "    board quality stats: mean 0.000300  dev 0.000000"));
    EXPECT_TRUE(loggedAt(1000, "board quality use  9 out of 10  stats: mean 0.000300  dev: 0.000000"));

    // One frame of three dropped leaves too few; the figures are replaced.
    Tam::Models::clearLog();
    // The mean starts at 0.0033 and falls to -0.00005 once key 2 is gone, so the limit is met and
    // only the number of frames left fails the check. The set still holds key 4 from the first
    // call, which must not survive.
    EXPECT_FALSE(InfieldChecks::colorBoardConsistency(results, captureWith({0.0, -0.0001, 0.01}), excluded));
    EXPECT_EQ(excluded, (std::set<int>{2}));
    EXPECT_EQ(results->findAttr<Tam::Attr<std::uint64_t>>(after)->value(), 2u);
}

TEST(InfieldChecks, ControlMarkersAreOriginXYAndTheCodedMarker)
{
    // Shares no base class with a real detector: getControlMarkers only needs these four member
    // functions, so a local struct can stand in for it.
    struct Detector {
        int yId;
        bool hasCoded;
        // Mutable because the const getCodedMarker records the id it was asked for; -1 means it
        // was not called.
        mutable int asked = -1;
        std::pair<int, cv::Point3f> getOrigin() const { return {1, {0, 0, 0}}; }
        std::pair<int, cv::Point3f> getX() const { return {2, {0.2f, 0, 0}}; }
        std::pair<int, cv::Point3f> getY() const { return {yId, {0, 0.15f, 0}}; }
        bool getCodedMarker(int id, Vek_1_1::Vec3d<double>& position) const
        {
            asked = id;
            if (hasCoded) position = {0.05, 0.075, 0.001};
            return hasCoded;
        }
    };
    const Detector withCoded{12, true};
    const auto markers = InfieldChecks::getControlMarkers(withCoded);
    EXPECT_EQ(withCoded.asked, 7);
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[0].first, 1);
    EXPECT_EQ(markers[1].first, 2);
    // The Y marker's id is passed on as the detector reports it, 12 here, and is not assumed to
    // follow 1 and 2.
    EXPECT_EQ(markers[2].first, 12);
    EXPECT_EQ(markers[2].second, cv::Point3f(0, 0.15f, 0));
    EXPECT_EQ(markers[3].first, 7);
    EXPECT_EQ(markers[3].second, cv::Point3f(0.05f, 0.075f, 0.001f));
    // When the coded marker is not found its entry is left out, with no placeholder, so callers
    // must check the size before reading index 3.
    EXPECT_EQ(InfieldChecks::getControlMarkers(Detector{12, false}).size(), 3u);
}

// The factory capture's helpers: repeated poses, the board data's age, the
// 4 x 5 grid numbering, the status line and the F11 handler.
#include "src/FactoryCalibration/CameraCalibrationHelpers.h"

#include "src/Devices/VgOrvandine.h"
#include "tests/src/Devices/HostLogText.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/DamagedStorageTexts.h"

#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <random>

namespace {

using FactoryCalib::UniquePoses;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

// Builds a 3 x 1 column of doubles, the shape the stored poses have; the row-vector check below
// depends on that difference.
cv::Mat vec(double a, double b, double c) { return (cv::Mat_<double>(3, 1) << a, b, c); }

TEST(UniquePoses, RefusesAPoseOnlyWhenPositionAndRotationBothLieWithinOneHundredth)
{
    UniquePoses poses;
    Tam::Models::clearLog();
    // Asked before anything is stored, so there is no distance to log. The log was cleared first,
    // otherwise earlier output could hold the searched word.
    EXPECT_FALSE(poses.isPosRotDuplicate(vec(0, 0, 0.5), vec(0, 0.2, 0.3)));
    EXPECT_EQ(hostLogText().find("Posnorm"), std::string::npos) << "an empty set compares nothing";
    ASSERT_TRUE(poses.addPose(vec(0, 0, 0.5), vec(0, 0.2, 0.3)));

    struct Case {
        // Each move is applied to one axis, so its size is also the norm of the difference from
        // the stored pose.
        double dp, dr; // moves along x of the position and of the rotation vector
        bool duplicate;
    };
    // With dp 0.009 and dr 0.02 the position is within the limit but the rotation is not, so the
    // pose counts as new. The entry with -0.009 shows that the distance matters and not its sign.
    const Case cases[] = {
        {0.009, 0.02, false}, {0.02, 0.009, false}, {0.009, 0.009, true}, {-0.009, 0.009, true},
        {0.0, 0.0, true},     {0.01, 0.0, false},   {0.0, 0.01, false},  // the limits are strict
    };
    for (const Case& c : cases)
        EXPECT_EQ(poses.isPosRotDuplicate(vec(c.dp, 0, 0.5), vec(c.dr, 0.2, 0.3)), c.duplicate)
            << "dp " << c.dp << " dr " << c.dr;
    // These hold the very numbers of the stored pose, so the answer would be true if a 1 x 3 row
    // were compared with a 3 x 1 column.
    EXPECT_FALSE(poses.isPosRotDuplicate((cv::Mat_<double>(1, 3) << 0, 0, 0.5), (cv::Mat_<double>(1, 3) << 0, 0.2, 0.3)))
        << "vectors of another shape are not compared";

    // 0.005 from the stored pose with an equal rotation is a duplicate, while 0.05 two lines on is
    // far enough away to be kept. The refused attempt leaves the distances that the log check at
    // the end looks for.
    EXPECT_FALSE(poses.addPose(vec(0.005, 0, 0.5), vec(0, 0.2, 0.3)));
    EXPECT_EQ(poses.positions.size(), 1u) << "a refused pose is not stored";
    EXPECT_TRUE(poses.addPose(vec(0.05, 0, 0.5), vec(0, 0.2, 0.3)));
    EXPECT_EQ(poses.rotations.size(), 2u);
    EXPECT_NE(hostLogText().find("Posnorm=0.005000 Rotnorm=0.000000"), std::string::npos);
}

// The board file's date against an injected clock in UTC; the boxes are collected.
class BoardDate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid once the environment changes.
        if (const char* tz = std::getenv("TZ")) savedTz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The presenter captures this fixture, so it must not outlive it; TearDown puts an empty
        // one in its place. Answering Ok at once keeps the test from waiting for a user.
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool) {
            boxes.push_back(text.stringAnsi());
            return Tam::MessageBoxAnswer::Ok;
        });
    }
    void TearDown() override
    {
        Tam::setMessageBoxPresenter({});
        // A variable that was unset before is removed again rather than left empty, and tzset
        // makes the C library take up the restored zone for later tests.
        if (savedTz) ::setenv("TZ", savedTz->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // Writes a small board file and returns its path. Each call overwrites the same file, and the
    // stream closes on return, so the caller reads complete contents. A null date leaves the key
    // out altogether.
    String boardFile(const char* date)
    {
        const auto path = scratch / "calibParams.yml";
        std::ofstream out(path);
        out << "%YAML:1.0\n---\nboard_width: 4\n";
        if (date) out << "creation_date: \"" << date << "\"\n";
        return String(path.c_str());
    }
    // A clock stopped at noon UTC plus the given seconds. timegm reads the fields as UTC whatever
    // TZ says, and the lambda holds the time point by value, so every call gives the same instant.
    static KyrTime::WallClock at(int year, int month, int day, int seconds)
    {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        t.tm_sec = seconds;
        const auto point = std::chrono::system_clock::from_time_t(timegm(&t));
        return [point] { return point; };
    }

    scratch_test::ScratchFolder scratch{"board-date"};
    std::vector<std::string> boxes;
    std::optional<std::string> savedTz;
};

TEST_F(BoardDate, WarnsOfMissingUnreadableAndOldDatesOnly)
{
    const std::string missing = "Could not read calibration board data timestamp. Please check the file ";
    const std::string old = "Calibration board data is more than three months old. Data was last updated at ";
    struct Case {
        const char* date; // null: no "creation_date"
        KyrTime::WallClock now;
        std::string box;  // empty: no box
        const char* ending = "";
    };
    // 12/31/19 is 31 December 2019; 93 days later is 2 April 2020. The board
    // date takes the clock's time of day, so ages come in whole days (in UTC).
    const Case cases[] = {
        {nullptr, at(2020, 1, 1, 0), missing, " if it is up to date."},
        {"12/31/19", at(2020, 1, 10, 0), ""},
        {"12/31/19", at(2020, 4, 2, 0), ""},                   // exactly 8035200 s
        {"12/31/19", at(2020, 4, 2, 59), ""},                  // seconds of the clock count on both sides
        {"12/31/19", at(2020, 4, 3, 0), old, "Update the calibration board data as soon as possible in order to avoid quality loss!"},
        {"2019-12-31", at(2020, 1, 1, 0), missing, ". Is it up to date?"},
        {"12/31/2019", at(2020, 6, 1, 0), ""},                 // counted from 2000: the year 4019
    };
    for (const Case& c : cases) {
        boxes.clear();
        Tam::Models::clearLog();
        const String file = boardFile(c.date);
        FactoryCalib::readDateFromCalibParams(file, c.now);
        const std::string label = c.date ? c.date : "(none)";
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty()) << label << ": " << (boxes.empty() ? "" : boxes[0]);
            continue;
        }
        // Asserted rather than expected, because the lines below index the first box.
        ASSERT_EQ(boxes.size(), 1u) << label;
        // rfind with start position 0 can match at the beginning alone, so this tests for a
        // prefix.
        EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
        EXPECT_TRUE(boxes[0].ends_with(c.ending)) << boxes[0];
        // The two warnings carry different details: the one about age quotes the date, the other
        // quotes the path.
        if (c.box == old) {
            EXPECT_NE(boxes[0].find("updated at 12/31/19! \n\n"), std::string::npos) << boxes[0];
        } else {
            EXPECT_NE(boxes[0].find(file.stringAnsi()), std::string::npos) << "names the file";
        }
        EXPECT_NE(hostLogText().find("[5] " + boxes[0]), std::string::npos) << "and logs it";
    }
    boxes.clear();
    FactoryCalib::readDateFromCalibParams(String((scratch / "absent.yml").c_str()), at(2020, 1, 1, 0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(missing, 0), 0u) << "a file that does not exist has no date";
}

std::vector<Tam::CircularMarker> gridMarkers(const std::vector<cv::Point2f>& centres)
{
    std::vector<Tam::CircularMarker> markers;
    for (const cv::Point2f& c : centres) {
        Tam::CircularMarker m;
        m.ellipse = cv::RotatedRect(c, cv::Size2f(8, 8), 0);
        // An id outside the 101 to 120 that numbering assigns, so a marker left alone can be told
        // from a numbered one.
        m.id = 7;
        markers.push_back(m);
    }
    return markers;
}

TEST(GridMarkerIds, NumbersTheFourByFiveGridRowByRowAndLeavesOtherListsAlone)
{
    // The asymmetric grid of 4 x 5: row i, column j at ((2 j + i mod 2) s, i s), shuffled.
    const float s = 25.f;
    // With s = 25, row 0 starts at (200, 150) and row 1 at (225, 175); neighbours in a row are 50
    // apart.
    std::vector<cv::Point2f> centres;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) centres.emplace_back(200.f + (2 * j + i % 2) * s, 150.f + i * s);
    // The fixed seed repeats the same order on each run, and the shuffle keeps input order from
    // passing for grid order.
    std::shuffle(centres.begin(), centres.end(), std::mt19937(3));
    std::vector<Tam::CircularMarker> markers = gridMarkers(centres);
    ASSERT_TRUE(FactoryCalib::assignGridMarkerIds(markers));

    std::map<int, cv::Point2f> byId;
    for (const Tam::CircularMarker& m : markers) byId[m.id] = m.correctedCenter();
    // Repeated ids would collapse in the map. Twenty keys running from 101 to 120 therefore mean
    // that each id was given exactly once.
    ASSERT_EQ(byId.size(), 20u);
    EXPECT_EQ(byId.begin()->first, 101);
    EXPECT_EQ(byId.rbegin()->first, 120);
    // Each run of four ids is one row of the grid: 2 s between neighbours,
    // s (diagonally, s * sqrt(2)) between the rows' first circles.
    for (int row = 0; row < 5; ++row) {
        // For row 1 this compares ids 106 to 108 with 105 to 107. Distances alone are checked, so
        // numbering from the opposite corner would pass as well.
        for (int j = 1; j < 4; ++j)
            EXPECT_NEAR(cv::norm(byId[101 + 4 * row + j] - byId[100 + 4 * row + j]), 2 * s, 0.01) << row << " " << j;
        if (row > 0) {
            EXPECT_NEAR(cv::norm(byId[101 + 4 * row] - byId[97 + 4 * row]), s * std::sqrt(2.f), 0.01) << row;
        }
    }

    // One circle short of the full grid, with ids still at 7, so a partial numbering before the
    // refusal would show.
    std::vector<Tam::CircularMarker> fewer = gridMarkers({centres.begin(), centres.begin() + 19});
    EXPECT_FALSE(FactoryCalib::assignGridMarkerIds(fewer));
    for (const Tam::CircularMarker& m : fewer) EXPECT_EQ(m.id, 7) << "no marker changes";
    std::vector<Tam::CircularMarker> none;
    EXPECT_FALSE(FactoryCalib::assignGridMarkerIds(none));
}

TEST(CamCalibMessage, LogsTheStatusLineWithBothCounts)
{
    Tam::Models::clearLog();
    FactoryCalib::updateCamCalibMessage(String(L"Looking for Pattern. Please wait."), 3, 32);
    FactoryCalib::updateCamCalibMessage(String(L""), 0, 32);
    const std::string log = hostLogText();
    EXPECT_NE(log.find("[5] message: Frame 3/32\nLooking for Pattern. Please wait.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[5] message: Frame 0/32\n\n"), std::string::npos) << "an empty text keeps the line feed";
}

TEST(UseFrameHandler, SetsTheDevicesUseFrameFlag)
{
    VgOrvandine device;
    ASSERT_FALSE(device.useFrameRequested());
    Tam::Models::clearLog();
    // The handler receives the device through its second argument, an untyped user pointer in the
    // manner of C callbacks.
    FactoryCalib::useFrameCB(0, &device);
    EXPECT_TRUE(device.useFrameRequested());
    EXPECT_NE(hostLogText().find("[5]  Button pressed - use frame"), std::string::npos);
}

} // namespace

// A damaged board file (one OpenCV's reader crashed or hung on among them) is
// refused before it is parsed: it has no date.
TEST_F(BoardDate, ADamagedFileHasNoDate)
{
    for (const KyrTestSupport::DamagedText& t : KyrTestSupport::damagedStorageTexts()) {
        boxes.clear();
        const std::filesystem::path path = KyrTestSupport::writeDamaged(scratch.path(), t);
        FactoryCalib::readDateFromCalibParams(String(path.c_str()), at(2020, 1, 1, 0));
        ASSERT_EQ(boxes.size(), 1u) << t.what;
        // Compares the whole text with the helper's message for this path, so a damaged file must
        // give exactly the missing-date warning.
        EXPECT_EQ(boxes[0], FactoryCalib::missingBoardDateText(String(path.c_str())).stringAnsi()) << t.what;
    }
}

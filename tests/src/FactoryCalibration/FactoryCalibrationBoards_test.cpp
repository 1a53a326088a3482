// The station's boards (which files are read, in which order, from which
// folder, and the one-circle-grid rule) and the blob detector's settings.
#include "src/FactoryCalibration/FactoryCalibrationBoards.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgCalibrationFileBase.h"

#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/Captures.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using FactoryCalibrationHelpers::loadBoards;
using Vek_1_1::String;

// Goes through the wide form of the path, the form in which the tests also hand their literals to
// String.
String text(const fs::path& p) { return String(p.wstring()); }

// Gives each test its own scratch folder, options and calibration files object. The tests write
// board files with writeBoard(), load them with loadBoards() and compare the ids.
class StationBoards : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path config = m_folder.path() / "calibrationConfig.xml";
        ASSERT_EQ(m_files.init(String(L"DEV"), text(config), false), 0);
        // The root is set between two init calls on the same configuration file, and the input
        // path is asked for only after the second. A fatal failure in one of these steps keeps the
        // test body from running.
        ASSERT_EQ(m_files.setRootPathPermanent(text(m_folder.path() / "root")), 0);
        ASSERT_EQ(m_files.init(String(L"DEV"), text(config), false), 0);
        m_input = m_files.getInputPath().path() / "Boards";
        fs::create_directories(m_input);
    }

    // board_<number>.cpd in `folder` holding layout `layout` (1 to 5; 2 has the circle grid).
    void writeBoard(const fs::path& folder, int number, int layout)
    {
        // Accepts a folder that already exists, so a test can write several boards into the same
        // one.
        fs::create_directories(folder);
        char name[32];
        // Two digits are the least, not the most: 1 gives board_01.cpd and 100 gives
        // board_100.cpd.
        std::snprintf(name, sizeof name, "board_%02d.cpd", number);
        // Layouts count from 1 and the vector from 0. at() throws for a number outside the list,
        // including 0, which wraps to a huge index.
        sim::writeBoardFile((folder / name).string(), m_layouts.at(static_cast<std::size_t>(layout - 1)));
    }

    // Keeps the order of the list, so one comparison checks both which boards were loaded and in
    // which order.
    std::vector<int> ids(const FactoryCalibrationHelpers::BoardList& boards) const
    {
        std::vector<int> out;
        for (const auto& b : boards)
            out.push_back(b->boardID());
        return out;
    }

    // Members are destroyed in reverse order, so the folder outlives the options and the files
    // object declared after it.
    scratch_test::ScratchFolder m_folder{"factory-boards"};
    tracking_test::OptionsOnly m_options;
    VgCalibrationFileBase m_files;
    fs::path m_input;
    const std::vector<sim::BoardLayout> m_layouts = sim::multiBoardLayouts();
};

TEST_F(StationBoards, NumbersOneToNinetyEightInOrderPastGaps)
{
    // Board 3 is written before board 1 and there is no board 2, so the expected order {1, 3}
    // cannot come from the order of creation, and a search that stopped at the first gap would
    // miss 3.
    writeBoard(m_input, 3, 3);
    writeBoard(m_input, 1, 1);
    // Layouts 4 and 5 are used nowhere else in this test, so a wrongly read file 99 or 100 would
    // show up as an extra board.
    writeBoard(m_input, 99, 4);
    writeBoard(m_input, 100, 5);
    FactoryCalibrationHelpers::BoardList boards;
    const std::vector<String> files = loadBoards(boards, m_files);
    EXPECT_EQ(ids(boards), (std::vector<int>{1, 3}));
    ASSERT_EQ(files.size(), 2u);
    // The returned names are absolute paths, one per loaded board and in the same order.
    EXPECT_EQ(fs::path(files[0].wstr()), fs::absolute(m_input / "board_01.cpd"));
    EXPECT_EQ(fs::path(files[1].wstr()), fs::absolute(m_input / "board_03.cpd"));
}

TEST_F(StationBoards, NinetyNineAndAboveAreNeverRead)
{
    writeBoard(m_input, 99, 1);
    writeBoard(m_input, 100, 3);
    FactoryCalibrationHelpers::BoardList boards;
    // With nothing in the accepted range the result is simply empty, in the returned names as well
    // as in the list.
    EXPECT_TRUE(loadBoards(boards, m_files).empty());
    EXPECT_TRUE(boards.empty());
}

TEST_F(StationBoards, AtMostOneCircleGridBoard)
{
    // Of these three layouts only the second has a circle grid, so this set keeps the rule.
    writeBoard(m_input, 1, 1);
    writeBoard(m_input, 2, 2);
    writeBoard(m_input, 3, 3);
    FactoryCalibrationHelpers::BoardList boards;
    EXPECT_EQ(loadBoards(boards, m_files).size(), 3u);
    EXPECT_EQ(ids(boards), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(boards[1]->hasCircleGridMarker());

    writeBoard(m_input, 4, 2); // a second circle-grid board
    FactoryCalibrationHelpers::BoardList again;
    // The whole load is refused. Neither the first circle-grid board nor the plain boards 1 and 3
    // survive, although each file can be read.
    EXPECT_TRUE(loadBoards(again, m_files).empty());
    EXPECT_TRUE(again.empty());
}

TEST_F(StationBoards, AnUnreadableBoardFileIsLeftOut)
{
    writeBoard(m_input, 1, 1);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // loadBoards runs.
    std::ofstream(m_input / "board_02.cpd") << "not a board\n";
    writeBoard(m_input, 5, 5);
    FactoryCalibrationHelpers::BoardList boards;
    // Unlike a second circle grid, an unreadable file costs only itself: boards 1 and 5 are still
    // loaded.
    EXPECT_EQ(loadBoards(boards, m_files).size(), 2u);
    EXPECT_EQ(ids(boards), (std::vector<int>{1, 5}));
}

TEST_F(StationBoards, FolderBesideTheRecordingAndTheOverride)
{
    // Each of the three folders gets a different board (1, 3 or 5), so the id tells which folder
    // was read. The recording itself is never written; its path alone decides.
    const fs::path recording = m_folder.path() / "replay" / "camCalib.qvr";
    const fs::path override = m_folder.path() / "override";
    writeBoard(m_input, 1, 1);
    writeBoard(recording.parent_path() / "Boards", 3, 3);
    writeBoard(override, 5, 5);
    setPluginOptionValue<String>(L"CameraCalibrationFile", text(recording));

    FactoryCalibrationHelpers::BoardList beside;
    loadBoards(beside, m_files);
    EXPECT_EQ(ids(beside), (std::vector<int>{3}));

    // The recording option is still set here, so this also shows that the override goes before the
    // folder beside the recording.
    setPluginOptionValue<String>(L"OverrideFactoryCalibrationBoards", text(override) + String(L"/"));
    FactoryCalibrationHelpers::BoardList overridden;
    loadBoards(overridden, m_files);
    EXPECT_EQ(ids(overridden), (std::vector<int>{5}));

    // Without a trailing separator the names would run into the folder's: refused.
    setPluginOptionValue<String>(L"OverrideFactoryCalibrationBoards", text(override));
    FactoryCalibrationHelpers::BoardList refused;
    // The file name is appended directly, so the path would end in "overrideboard_05.cpd". The
    // refusal does not fall back to the boards beside the recording either.
    EXPECT_TRUE(loadBoards(refused, m_files).empty());
    EXPECT_TRUE(refused.empty());
}

TEST_F(StationBoards, SecondFormTakesAPatternWithOneInteger)
{
    writeBoard(m_input, 2, 2);
    writeBoard(m_input, 4, 4);
    // This form takes the folder as text with its separator and a printf pattern, and returns the
    // boards themselves instead of filling a list.
    const String folder = text(m_input) + String(L"/");
    EXPECT_EQ(ids(loadBoards(folder, String(L"board_%02d.cpd"))), (std::vector<int>{2, 4}));
    // No conversion, a string, two integers, a %n that writes through its argument, and a lone
    // percent sign. Formatting one integer with a pattern that expects something else is undefined
    // behaviour, so these must yield nothing.
    for (const wchar_t* bad : {L"board.cpd", L"board_%s.cpd", L"board_%02d_%02d.cpd", L"board_%n.cpd", L"board_%"})
        EXPECT_TRUE(loadBoards(folder, String(bad)).empty()) << String(bad);
    // A doubled percent sign prints one and takes no argument, so the name sought is like
    // board_%_02.cpd, which no file here has.
    EXPECT_EQ(ids(loadBoards(folder, String(L"board_%%_%02d.cpd"))), std::vector<int>{});
}

TEST(BlobDetectorSettings, TheFactoryTableOverTheLibraryDefaults)
{
    // An untouched record to compare with, so that the test need not repeat the library's own
    // values.
    const Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params defaults;
    {
        // Each block has its own options object, so the first starts without the three options and
        // the second is free to set them.
        tracking_test::OptionsOnly options;
        Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params p;
        FactoryCalibrationHelpers::initBlobDetectorParams(p);
        EXPECT_EQ(p.thresholdStep, 10);
        EXPECT_EQ(p.minThreshold, 10);
        EXPECT_EQ(p.maxThreshold, 220);
        EXPECT_EQ(p.minRepeatability, 2u);
        EXPECT_EQ(p.minDistBetweenBlobs, 1.0f);
        EXPECT_TRUE(p.filterByColor);
        EXPECT_EQ(p.blobColor, 0);
        EXPECT_EQ(p.minArea, 50.0f);
        EXPECT_EQ(p.maxArea, 10000.0f);
        EXPECT_EQ(p.minContrast, 60.0);
        EXPECT_EQ(p.whiteCircleId, 0);
        EXPECT_EQ(p.blackCircleId, 1);
        EXPECT_EQ(p.codeReadRadii, 1);
        EXPECT_TRUE(p.readCodes);
        EXPECT_EQ(p.scale, 1.0);
        // Everything else as the library has it.
        EXPECT_EQ(p.filterByArea, defaults.filterByArea);
        EXPECT_EQ(p.filterByCircularity, defaults.filterByCircularity);
        EXPECT_EQ(p.minCircularity, defaults.minCircularity);
        EXPECT_EQ(p.filterByInertia, defaults.filterByInertia);
        EXPECT_EQ(p.minInertiaRatio, defaults.minInertiaRatio);
        EXPECT_EQ(p.filterByConvexity, defaults.filterByConvexity);
        EXPECT_EQ(p.minConvexity, defaults.minConvexity);
        EXPECT_EQ(p.maxFitResidual, defaults.maxFitResidual);
        EXPECT_EQ(p.refineEdges, defaults.refineEdges);
        // The options now exist with their defaults: a later read keeps them.
        EXPECT_EQ(getOptionByName<double>(*PluginServices::opts(), L"BlobDist", 9.0), 1.0);
        EXPECT_EQ(getOptionByName<int>(*PluginServices::opts(), L"WhiteCircleID", 9), 0);
        EXPECT_EQ(getOptionByName<int>(*PluginServices::opts(), L"BlackCircleID", 9), 1);
        // A detector can be built from the record.
        EXPECT_NO_THROW(Tamv6m2p4i30t0::VgOrvandineBlobDetector{p});
    }
    {
        tracking_test::OptionsOnly options;
        // 2.75 has an exact float form, so the comparison below can be exact although the option
        // is a double and the field a float.
        setPluginOptionValue<double>(L"BlobDist", 2.75);
        setPluginOptionValue<int>(L"WhiteCircleID", 3);
        setPluginOptionValue<int>(L"BlackCircleID", 4);
        Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params p;
        FactoryCalibrationHelpers::initBlobDetectorParams(p);
        EXPECT_EQ(p.minDistBetweenBlobs, 2.75f);
        EXPECT_EQ(p.whiteCircleId, 3);
        EXPECT_EQ(p.blackCircleId, 4);
    }
}

} // namespace

// The calibration object's board model: the circle-grid model, the board
// coordinate file with its measured and additional markers, the refusal of
// malformed files, the frame around the grid and the result models before
// a run.
#include "src/Calibration/Calibration.h"

#include "tests/support/ScratchFolder.h"
#include "tests/support/DamagedStorageTexts.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using scratch_test::ScratchFolder;

// Searches everything in the log, so a caller that wants the lines of one load clears the log
// first.
int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tamv6m2p4i30t0::Models::logLines())
        n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

// An empty log gives an empty string, so a search in it fails the expectation instead of reading a
// line that is not there.
std::string lastLogLine()
{
    const auto lines = Tamv6m2p4i30t0::Models::logLines();
    return lines.empty() ? std::string() : lines.back().text.stringAnsi();
}

// Writes `text` as a YAML board file.
std::string writeFile(const ScratchFolder& folder, const std::string& name, const std::string& text)
{
    const std::string path = (folder.path() / name).string();
    std::ofstream(path) << "%YAML:1.0\n---\n" << text;
    return path;
}

// Gives the text of an OpenCV matrix node. The shape is not compared with the number of values,
// which lets a test state any rows and cols. std::to_string prints six decimals, enough for the
// board values here, which have at most four.
std::string matrix(const char* key, int rows, int cols, const std::vector<double>& data, const char* dt = "d")
{
    std::string s = std::string(key) + ": !!opencv-matrix\n   rows: " + std::to_string(rows) +
                    "\n   cols: " + std::to_string(cols) + "\n   dt: " + dt + "\n   data: [ ";
    for (std::size_t i = 0; i < data.size(); ++i)
        s += (i ? ", " : "") + std::to_string(data[i]);
    return s + " ]\n";
}

const char* kGrid35 = "board_width: 3\nboard_height: 5\nboard_scale: 0.04\nboard_type: 1\n";

std::vector<cv::Point3f> positions(const Calibration& c, int markerClass)
{
    std::vector<cv::Point3f> out;
    for (const auto& m : c.markers().at(markerClass))
        out.push_back(m.position);
    return out;
}

// The 3 x 5 model at 0.04 m shifted by `shift` (metres) at index `at` (-1: none).
std::vector<double> measured35(int at, double shift)
{
    std::vector<double> data;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            const int k = i * 3 + j;
            // The circles of a row are two units apart and odd rows start one unit further right.
            // Index 7 is row 2, column 1, so its model x is 2 * 0.04 = 0.08. Unshifted markers are
            // off by (1, -1, 0.2) mm, about 1.43 mm, well inside the 5 mm limit.
            data.insert(data.end(), {(2 * j + i % 2) * 0.04 + (k == at ? shift : 0.001), i * 0.04 - 0.001, 0.0002});
        }
    return data;
}

} // namespace

// With no measured matrix in the file, the positions must follow from width, height and scale
// alone.
TEST(CalibrationBoard, GridModelFromAFileWithoutMatrices)
{
    ScratchFolder folder("calib_board_grid");
    Calibration c;
    ASSERT_TRUE(c.initFromFile(writeFile(folder, "b.yml", kGrid35).c_str()));
    EXPECT_EQ(c.boardSize(), cv::Size(3, 5));
    EXPECT_FLOAT_EQ(c.boardScale(), 0.04f);
    const std::vector<cv::Point3f> grid = positions(c, 0);
    ASSERT_EQ(grid.size(), 15u);
    // Covers both kinds of row: index 4 is row 1, column 1, so x = (2 + 1) * 0.04 = 0.12 and y =
    // 0.04. Index 6 is back at x = 0, as row 2 is even.
    const std::vector<cv::Point3f> expected{{0, 0, 0},    {0.08f, 0, 0},    {0.16f, 0, 0},
                                            {0.04f, 0.04f, 0}, {0.12f, 0.04f, 0}, {0.2f, 0.04f, 0},
                                            {0, 0.08f, 0}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(grid[k].x, expected[k].x, 1e-7) << k;
        EXPECT_NEAR(grid[k].y, expected[k].y, 1e-7) << k;
        EXPECT_EQ(grid[k].z, 0.f);
    }
    EXPECT_NEAR(grid[14].x, 0.16f, 1e-7); // row 4, column 2
    EXPECT_NEAR(grid[14].y, 0.16f, 1e-7);
    // Ids are the grid indices, counted row by row, and a freshly loaded marker carries the weight
    // -1.
    for (std::size_t k = 0; k < grid.size(); ++k) {
        EXPECT_EQ(c.markers().at(0)[k].id, static_cast<int>(k));
        EXPECT_EQ(c.markers().at(0)[k].current.weight, -1.f);
    }
    // A successful load creates class 1 even when it stays empty. The refusal tests rely on this:
    // there class 1 must not exist at all.
    ASSERT_EQ(c.markers().count(1), 1u);
    EXPECT_TRUE(c.markers().at(1).empty());
}

// Both matrices go into one file, and the class 1 expectations are the same in each case, so the
// additional markers must load whatever becomes of the exact ones.
TEST(CalibrationBoard, MeasuredAndAdditionalCoordinates)
{
    ScratchFolder folder("calib_board_measured");
    struct Case {
        const char* what;
        std::vector<double> exact;
        int rows;
        int cols;
        bool replaced;     // every class-0 position from the file
        int replacedUpTo;  // else: positions before this index from the file
    };
    const std::vector<double> all = measured35(-1, 0);
    std::vector<double> fourCols;
    // Puts a 7.0 behind each triple. A reader that stepped by three values instead of by the
    // column count would take it for a coordinate.
    for (std::size_t k = 0; k < 45; k += 3)
        fourCols.insert(fourCols.end(), {all[k], all[k + 1], all[k + 2], 7.0});
    // The last two cases differ in kind. A wrong number of rows drops the matrix entirely, while a
    // marker too far from the model ends the replacement there: indices 0 to 6 come from the file,
    // 7 to 14 from the model.
    const std::vector<Case> cases{
        {"all within 5 mm", all, 15, 3, true, 15},
        {"four columns, the fourth ignored", fourCols, 15, 4, true, 15},
        {"one row short: ignored", std::vector<double>(all.begin(), all.end() - 3), 14, 3,
         false, 0},
        {"6 mm off at index 7", measured35(7, 0.006), 15, 3, false, 7},
    };
    for (const Case& tc : cases) {
        const std::string text = std::string(kGrid35) + matrix("exactBoardCoordinates", tc.rows, tc.cols, tc.exact) +
                                 matrix("additionalBoardCoordinates", 2, 3, {-0.05, -0.05, 0, 0.3, 0.25, 0.001});
        // Cleared for each case, so the count of warnings below belongs to this load.
        Tamv6m2p4i30t0::Models::clearLog();
        Calibration c;
        ASSERT_TRUE(c.initFromFile(writeFile(folder, "b.yml", text).c_str())) << tc.what;
        const std::vector<cv::Point3f> grid = positions(c, 0);
        ASSERT_EQ(grid.size(), 15u);
        std::vector<cv::Point3f> model;
        Calibration::patternToPoints(model, {3, 5}, 0.04f);
        const int upTo = tc.replaced ? 15 : tc.replacedUpTo;
        for (int k = 0; k < 15; ++k) {
            // Start of marker k in the flat data: for k = 7 that is 21 with three columns and 28
            // with four.
            const std::size_t row = static_cast<std::size_t>(k * tc.cols);
            const cv::Point3f want = k < upTo ? cv::Point3f(static_cast<float>(tc.exact[row]),
                                                            static_cast<float>(tc.exact[row + 1]),
                                                            static_cast<float>(tc.exact[row + 2]))
                                              : model[static_cast<std::size_t>(k)];
            EXPECT_EQ(grid[static_cast<std::size_t>(k)], want) << tc.what << " index " << k;
        }
        // Marker 7 is off by (6, -1, 0.2) mm, a distance of about 6.09 mm, so the logged figure
        // begins with 6.0 and the warning must appear exactly once.
        if (std::string(tc.what).find("6 mm") != std::string::npos) {
            EXPECT_EQ(logLinesWith(L" marker 7 differs 6.0"), 1) << lastLogLine();
        }
        const std::vector<cv::Point3f> additional = positions(c, 1);
        ASSERT_EQ(additional.size(), 2u) << tc.what;
        EXPECT_EQ(additional[1], cv::Point3f(0.3f, 0.25f, 0.001f));
        // Ids count from 0 again within class 1: the second additional marker has id 1.
        EXPECT_EQ(c.markers().at(1)[1].markerClass, 1);
        EXPECT_EQ(c.markers().at(1)[1].id, 1);
    }
}

TEST(CalibrationBoard, RefinedPatternResults)
{
    Calibration c;
    c.setCalibrationMarkerByBoard(7, {3, 5}, 0.04f); // class 0 is built whatever the int
    EXPECT_EQ(c.markers().count(7), 0u);
    ASSERT_EQ(c.markers().at(0).size(), 15u);
    std::vector<cv::Point3f> model;
    Calibration::patternToPoints(model, {3, 5}, 0.04f);
    // One point short of 15 is refused with -1 before any marker changes.
    EXPECT_EQ(c.setRefinedCalibrationPattern(std::vector<cv::Point3f>(14)), -1);
    EXPECT_EQ(positions(c, 0), model);
    std::vector<cv::Point3f> off = model;
    // 5.1 mm is just over the 5 mm limit, while the 4 mm at index 0 is within it.
    off[3].z += 0.0051f;
    off[0].x += 0.004f;
    EXPECT_EQ(c.setRefinedCalibrationPattern(off), -2);
    // The -2 result is not a full refusal: index 0, ahead of the bad marker, has already taken its
    // new position, while index 3 keeps the model's.
    EXPECT_EQ(positions(c, 0)[0], off[0]);
    EXPECT_EQ(positions(c, 0)[3], model[3]);
    EXPECT_EQ(c.setRefinedCalibrationPattern(model), 0);
}

TEST(CalibrationBoard, PatternCornersSpanWidthAndHeightGridUnitsFromMinusOneUnit)
{
    struct Case {
        cv::Size size;
        float scale;
        double right, bottom; // w s and h s
    };
    const Case cases[] = {
        {{3, 5}, 0.04f, 0.12, 0.20},
        {{4, 11}, 0.02f, 0.08, 0.22},
        {{1, 1}, 0.5f, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        // The corners come back in double from a float scale. 0.04f misses 0.04 by about 1e-9,
        // which the tolerance of 1e-7 below absorbs.
        const std::vector<cv::Vec3d> corners =
            Calibration::getPatternCorners(c.size, c.scale, Calibration::Pattern::AsymmetricCircleGrid);
        EXPECT_EQ(corners, Calibration::getPatternCorners(c.size, c.scale, Calibration::Pattern::Frame))
            << "the pattern does not matter";
        ASSERT_EQ(corners.size(), 4u);
        const double s = c.scale;
        // The order goes round the board from the corner at minus one unit. For 3 x 5 at 0.04 that
        // is (-0.04, -0.04), (0.12, -0.04), (0.12, 0.20), (-0.04, 0.20).
        const cv::Vec3d expected[4] = {{-s, -s, 0}, {c.right, -s, 0}, {c.right, c.bottom, 0}, {-s, c.bottom, 0}};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(corners[k][i], expected[k][i], 1e-7) << c.size << " corner " << k;
    }
}

// Each case loads one bad file into an object that already holds a 4 x 11 board. No case describes
// such a board, so any value taken from the file would show in the size or in the 44 markers.
TEST(CalibrationBoard, MalformedFilesAreRefusedWhole)
{
    ScratchFolder folder("calib_board_bad");
    struct Case {
        const char* what;
        std::string text;
        const char* key;
        int line; // of the key, counting the two header lines
    };
    const std::string good = std::string(kGrid35);
    // Where width and height are both too small, as for the 1 x 1 board, the width is the key
    // named. The scale 4e-224 is above zero as a double but becomes 0 as a float, so testing the
    // double alone would let it through.
    const std::vector<Case> cases{
        {"two columns", good + matrix("exactBoardCoordinates", 15, 2, std::vector<double>(30, 0.0)),
         "exactBoardCoordinates", 7},
        {"integer matrix", good + matrix("additionalBoardCoordinates", 1, 3, {1, 2, 3}, "i"),
         "additionalBoardCoordinates", 7},
        {"a text for a matrix", good + "additionalBoardCoordinates: \"none\"\n", "additionalBoardCoordinates", 7},
        {"a real width", "board_width: 3.5\nboard_height: 5\nboard_scale: 0.04\n", "board_width", 3},
        {"a text height", "board_width: 3\nboard_height: five\nboard_scale: 0.04\n", "board_height", 4},
        {"a text scale", "board_width: 3\nboard_height: 5\nboard_scale: \"wide\"\n", "board_scale", 5},
        {"a text type", "board_width: 3\nboard_height: 5\nboard_scale: 0.04\nboard_type: \"a\"\n", "board_type", 6},
        {"a negative width", "board_width: -3\nboard_height: 5\nboard_scale: 0.04\n", "board_width", 3},
        {"width 0", "board_width: 0\nboard_height: 5\nboard_scale: 0.04\n", "board_width", 3},
        {"a 1x1 board", "board_width: 1\nboard_height: 1\nboard_scale: 0.04\n", "board_width", 3},
        {"one row", "board_width: 3\nboard_height: 1\nboard_scale: 0.04\n", "board_height", 4},
        {"too many circles", "board_width: 1000\nboard_height: 1000\nboard_scale: 0.04\n", "board_height", 4},
        {"scale 0", "board_width: 3\nboard_height: 5\nboard_scale: 0.\n", "board_scale", 5},
        {"a negative scale", "board_width: 3\nboard_height: 5\nboard_scale: -0.04\n", "board_scale", 5},
        {"an integer scale 0", "board_width: 3\nboard_height: 5\nboard_scale: 0\n", "board_scale", 5},
        {"a scale 0 as a float (found by fuzzing)", "board_width: 3\nboard_height: 5\nboard_scale: 4e-224\n", "board_scale", 5},
        {"a scale of 100 m", "board_width: 3\nboard_height: 5\nboard_scale: 100.\n", "board_scale", 5},
    };
    for (const Case& tc : cases) {
        Calibration c;
        c.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
        // Without this a load that logged nothing could pass on the message of the case before.
        Tamv6m2p4i30t0::Models::clearLog();
        const std::string path = writeFile(folder, "bad.yml", tc.text);
        EXPECT_FALSE(c.initFromFile(path.c_str())) << tc.what;
        // Nothing half-loaded: the earlier model stands.
        EXPECT_EQ(c.boardSize(), cv::Size(4, 11)) << tc.what;
        EXPECT_EQ(c.markers().at(0).size(), 44u) << tc.what;
        // setCalibrationMarkerByBoard builds class 0 alone, so a class 1 here could come from the
        // refused file only.
        EXPECT_EQ(c.markers().count(1), 0u) << tc.what;
        const std::string line = lastLogLine();
        EXPECT_NE(line.find(path), std::string::npos) << tc.what << ": " << line;
        EXPECT_NE(line.find("line " + std::to_string(tc.line) + ":"), std::string::npos) << tc.what << ": " << line;
        EXPECT_NE(line.find(tc.key), std::string::npos) << tc.what << ": " << line;
    }
    // A file cut short, or written without its grid: the missing key is named.
    for (const auto& [text, key] : {std::pair{std::string(kGrid35).substr(0, 30), "board_scale"},
                                    std::pair{std::string("board_height: 5\nboard_scale: 0.04\n"), "board_width"},
                                    std::pair{std::string("board_type: 1\n"), "board_width"}}) {
        // The first text is cut after 30 characters: 15 for the width line and 15 for the height
        // line without its line break, so the scale is gone. Where several keys are missing, as
        // with board_type alone, the width is named.
        Calibration c;
        c.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
        const std::string path = writeFile(folder, "cut.yml", text);
        EXPECT_FALSE(c.initFromFile(path.c_str())) << text;
        EXPECT_EQ(c.markers().at(0).size(), 44u) << text;
        EXPECT_NE(lastLogLine().find("'" + path + "': \"" + key + "\" is missing"), std::string::npos) << lastLogLine();
    }
    // Not finite (".nan" in YAML), unreadable YAML and a missing file.
    Calibration c;
    // One object goes through all the refusals that follow, and the size and marker count at the
    // end show that none of them touched it.
    c.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
    // The single row would not fit the 15 circles either. A wrong row count alone is merely
    // ignored, as the measured-coordinates test shows, but a value that is not finite refuses the
    // file.
    EXPECT_FALSE(c.initFromFile(writeFile(folder, "nan.yml", good + "exactBoardCoordinates: !!opencv-matrix\n   rows: 1\n"
                                                                    "   cols: 3\n   dt: d\n   data: [ .nan, 0., 0. ]\n")
                                    .c_str()));
    EXPECT_NE(lastLogLine().find("not finite"), std::string::npos) << lastLogLine();
    // The bracket is never closed, so the parser itself gives up. Here the message has to name the
    // file, not a key.
    EXPECT_FALSE(c.initFromFile(writeFile(folder, "broken.yml", "board_width: [3\n").c_str()));
    EXPECT_NE(lastLogLine().find("broken.yml"), std::string::npos) << lastLogLine();
    EXPECT_FALSE(c.initFromFile((folder.path() / "missing.yml").string().c_str()));
    EXPECT_NE(lastLogLine().find("cannot open board coordinate file"), std::string::npos);
    // A null path is refused like a bad file.
    EXPECT_FALSE(c.initFromFile(nullptr));
    EXPECT_EQ(c.boardSize(), cv::Size(4, 11));
    EXPECT_EQ(c.markers().at(0).size(), 44u);
}

TEST(CalibrationBoard, XmlFilesAndTheirLines)
{
    ScratchFolder folder("calib_board_xml");
    const std::string path = (folder.path() / "b.xml").string();
    // The file has no board_type and must still load, so that key is optional.
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<board_width>3</board_width>\n"
                           "<board_height>5</board_height>\n<board_scale>0.04</board_scale>\n</opencv_storage>\n";
    Calibration c;
    ASSERT_TRUE(c.initFromFile(path.c_str()));
    EXPECT_EQ(c.markers().at(0).size(), 15u);
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<board_width>3</board_width>\n"
                           "<board_height>\"x\"</board_height>\n</opencv_storage>\n";
    EXPECT_FALSE(c.initFromFile(path.c_str()));
    EXPECT_NE(lastLogLine().find("line 4:"), std::string::npos) << lastLogLine();
}

TEST(CalibrationBoard, ResultModelsBeforeAnyRun)
{
    Calibration c;
    EXPECT_EQ(c.getSingleCameraCalibrationWithoutTableCorrection(), nullptr);
    // No camera matrix yet: no camera model.
    EXPECT_EQ(c.getSingleCameraCalibration(), nullptr);
    const auto table = c.getTableBasedCalibration();
    EXPECT_TRUE(table.isNeutral());
    EXPECT_EQ(table.getMeshGridParams().z, 15u); // the option's default
    // With a starting camera and an image size the model carries them and the empty table.
    const cv::Matx33d K(1100, 0, 640, 0, 1100, 512, 0, 0, 1);
    // The starting camera is needed first: without a camera matrix the call above returned null.
    c.setInitCam(cv::Mat(K), cv::Mat(cv::Vec<double, 5>(-0.1, 0.06, 0, 0, 0)));
    // cv::Mat takes rows before columns, so this image is 1280 wide and 1024 high, the order
    // cv::Size gives below.
    c.setImage(cv::Mat(1024, 1280, CV_8UC1, cv::Scalar(128)));
    const auto a = c.getSingleCameraCalibration();
    const auto b = c.getSingleCameraCalibration();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b); // distinct objects ...
    cv::Mat Ka, Da, Kb, Db;
    a->getBestFitCVModel(Ka, Da);
    b->getBestFitCVModel(Kb, Db);
    EXPECT_EQ(cv::norm(Ka - cv::Mat(K)), 0.0); // ... with equal content
    EXPECT_EQ(cv::norm(Ka - Kb) + cv::norm(Da - Db), 0.0);
    EXPECT_EQ(a->imageSize(), cv::Size(1280, 1024));
    // The returned base pointer must really be the table-carrying model. Before a run its table is
    // neutral but has the default mesh size.
    const auto* full = dynamic_cast<const Tamv6m2p4i30t0::SingleCameraCalibration_01*>(a.get());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->majorVersion(), 1);
    EXPECT_TRUE(full->table().isNeutral());
    EXPECT_EQ(full->table().getMeshGridParams().z, 15u);
    // A copy of the object shares nothing it could change in the original.
    Calibration copy = c;
    copy.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
    EXPECT_EQ(c.markers().count(0), 0u);
}

// Damaged texts (those OpenCV's reader crashed or hung on among them) are
// refused naming the file before they are parsed; the earlier model stands.
TEST(CalibrationBoard, DamagedFilesAreRefusedBeforeTheyAreParsed)
{
    ScratchFolder folder("calib_board_damaged");
    for (const KyrTestSupport::DamagedText& t : KyrTestSupport::damagedStorageTexts()) {
        Calibration c;
        // A board of 44 markers stands in the object before each damaged file, so partial loading
        // would be seen.
        c.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
        const std::string path = KyrTestSupport::writeDamaged(folder.path(), t).string();
        EXPECT_FALSE(c.initFromFile(path.c_str())) << t.what;
        EXPECT_EQ(c.boardSize(), cv::Size(4, 11)) << t.what;
        EXPECT_EQ(c.markers().at(0).size(), 44u) << t.what;
        EXPECT_EQ(c.markers().count(1), 0u) << t.what;
        // Damaged content is reported as "cannot read", unlike the "cannot open" of a missing
        // file, and the full path must be in the message.
        EXPECT_NE(lastLogLine().find("cannot read board coordinate file '" + path + "'"), std::string::npos)
            << t.what << ": " << lastLogLine();
    }
}

// The input files of the calibration world in the system's formats, read
// back with the formats' own readers (OpenCV's file storage, the file
// library's container files) and checked against what the formats promise.
#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/BoardLayout.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/DoePattern.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/QualityRoom.h"
#include "sim/world/SceneFile.h"
#include "tests/support/ScratchFolder.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"
#include "VekCamCal/RingMarkerCode.h"

#include <gtest/gtest.h>

#include <opencv2/core/persistence.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

namespace {

using namespace sim;
namespace Tam = Tamv6m2p4i30t0;

cv::Mat matrixOf(const cv::FileStorage& fs, const char* key)
{
    cv::Mat m;
    fs[key] >> m;
    return m;
}

template <class T>
T attrValue(const Tam::AttrContainer& c, const char* name)
{
    const auto* a = c.findAttr<Tam::Attr<T>>(Vek_1_1::String::fromUtf8(name));
    if (!a)
        throw std::runtime_error(std::string("no attribute of that type: ") + name);
    return a->value();
}

} // namespace

// The circle-grid board coordinate file: the grid of the board's model, the
// additional circles, the grid's size and unit, the measuring date.
TEST(CalibrationFiles, BoardCoordinateFileHoldsTheGridModelAndItsDate)
{
    scratch_test::ScratchFolder scratch("simcal-files");
    const std::string path = (scratch.path() / "calibParams.yml").string();
    GridBoardConfig config;
    config.printError = 0.0003; // measured positions off the model by up to 0.3 mm
    writeBoardFile(path, circleGridBoard(config), {boardDate("2024-01-15")});

    cv::FileStorage fs(path, cv::FileStorage::READ);
    ASSERT_TRUE(fs.isOpened());
    EXPECT_EQ(static_cast<int>(fs["board_width"]), 4);
    EXPECT_EQ(static_cast<int>(fs["board_height"]), 11);
    EXPECT_DOUBLE_EQ(static_cast<double>(fs["board_scale"]), 0.02);
    EXPECT_EQ(static_cast<int>(fs["ch_20_width"]), 1280);
    EXPECT_EQ(static_cast<std::string>(fs["creation_date"]), "01/15/24");
    const cv::Mat exact = matrixOf(fs, "exactBoardCoordinates");
    ASSERT_EQ(exact.rows, 44);
    ASSERT_GE(exact.cols, 3);
    ASSERT_EQ(exact.type(), CV_64F);
    // Row k = i w + j lies near the model point ((2 j + i mod 2) s, i s, 0).
    double largest = 0;
    for (int k = 0; k < 44; ++k) {
        const int i = k / 4, j = k % 4;
        const double dx = exact.at<double>(k, 0) - (2 * j + i % 2) * 0.02, dy = exact.at<double>(k, 1) - i * 0.02;
        largest = std::max(largest, std::hypot(dx, dy));
        EXPECT_EQ(exact.at<double>(k, 2), 0.0);
    }
    EXPECT_LE(largest, 0.0003 + 1e-12);
    EXPECT_GT(largest, 0.0001);
    EXPECT_EQ(matrixOf(fs, "additionalBoardCoordinates").rows, 4);

    EXPECT_THROW(writeBoardFile(path, circleGridBoard(), {"2024-01-15"}), std::invalid_argument);
    EXPECT_THROW(boardDate("15.01.2024"), std::invalid_argument);
    EXPECT_THROW(writeBoardFile((scratch.path() / "missing" / "x.yml").string(), circleGridBoard()), std::runtime_error);
}

// The coded boards of the multi-board capture as "board_%02d.cpd" files: an
// integer board id, rows of (id, x, y, z), codes unique over all boards and
// valid in the ring-marker scheme, one board with the 4 x 5 grid (101..120).
TEST(CalibrationFiles, CodedBoardFilesDescribeTheMultiBoardSet)
{
    scratch_test::ScratchFolder scratch("simcal-files");
    std::set<int> codes;
    int grids = 0;
    for (const BoardLayout& board : multiBoardLayouts()) {
        const std::string path = (scratch.path() / ("board_0" + std::to_string(board.id) + ".cpd")).string();
        writeBoardFile(path, board);
        cv::FileStorage fs(path, cv::FileStorage::READ);
        ASSERT_TRUE(fs["boardID"].isInt());
        EXPECT_EQ(static_cast<int>(fs["boardID"]), board.id);
        const cv::Mat coded = matrixOf(fs, "codedMarkerCoordinates");
        ASSERT_EQ(coded.cols, 4);
        ASSERT_GE(coded.rows, 4);
        for (int r = 0; r < coded.rows; ++r) {
            const int code = static_cast<int>(coded.at<double>(r, 0));
            EXPECT_TRUE(Tam::RingMarkerCode::isValid(code)) << code;
            EXPECT_TRUE(codes.insert(code).second) << "code " << code << " on two boards";
            EXPECT_GE(coded.at<double>(r, 1), 0.0);
            EXPECT_LE(coded.at<double>(r, 1), 0.40);
        }
        const cv::Mat grid = matrixOf(fs, "circleGridMarkerCoordinates");
        if (!grid.empty()) {
            ++grids;
            ASSERT_EQ(grid.rows, 20);
            for (int r = 0; r < 20; ++r)
                EXPECT_EQ(grid.at<double>(r, 0), 101 + r);
            // Grid order: row i, column j at x0 + (2 j + i mod 2) s, y0 + i s.
            const double s = grid.at<double>(1, 1) - grid.at<double>(0, 1);
            EXPECT_NEAR(grid.at<double>(4, 1) - grid.at<double>(0, 1), s / 2, 1e-12);
            EXPECT_NEAR(grid.at<double>(4, 2) - grid.at<double>(0, 2), s / 2, 1e-12);
        }
        // A plain circle on each of the 15 inner crossings of the 6 x 4 marker cells clear of the grid.
        EXPECT_EQ(matrixOf(fs, "additionalMarkerCoordinates").rows, grid.empty() ? 15 : 12);
        EXPECT_TRUE(fs["exactBoardCoordinates"].empty()); // a coded board is no grid board
    }
    EXPECT_EQ(grids, 1);
}

// The in-field board: its frame markers and the control marker (the y
// marker's id less 5), and more than 60 % of it bare paper as a frontal
// image shows it.
TEST(CalibrationFiles, InfieldBoardDefinesItsFrameAndControlMarker)
{
    scratch_test::ScratchFolder scratch("simcal-files");
    const BoardLayout board = infieldBoard(3);
    const std::string path = (scratch.path() / "InfieldBoard.cpd").string();
    writeBoardFile(path, board);
    cv::FileStorage fs(path, cv::FileStorage::READ);
    const cv::Mat frame = matrixOf(fs, "coordinateSystemDefinition");
    ASSERT_EQ(frame.rows, 3);
    ASSERT_EQ(frame.type(), CV_32S);
    const cv::Mat coded = matrixOf(fs, "codedMarkerCoordinates");
    std::map<int, cv::Point2d> byId;
    for (int r = 0; r < coded.rows; ++r)
        byId[static_cast<int>(coded.at<double>(r, 0))] = {coded.at<double>(r, 1), coded.at<double>(r, 2)};
    const int origin = frame.at<int>(0), x = frame.at<int>(1), y = frame.at<int>(2);
    ASSERT_TRUE(byId.count(origin) && byId.count(x) && byId.count(y));
    EXPECT_EQ(byId[origin], cv::Point2d(0, 0));     // the board's frame is the one its markers define
    EXPECT_GT(byId[x].x, 0.2);
    EXPECT_EQ(byId[x].y, 0.0);
    EXPECT_GT(byId[y].y, 0.1);
    ASSERT_TRUE(byId.count(y - 5));
    EXPECT_TRUE(Tam::RingMarkerCode::isValid(y - 5)); // a coded marker
    EXPECT_EQ(coded.rows, 40);
    EXPECT_EQ(static_cast<int>(fs["boardID"]), 3);

    // Paper share: the board 0.4 m before the colour camera, frontal.
    const RigTruth truth = makeRigTruth();
    const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
    const cv::Vec3d camera = truth.rig.color->center();
    const Pose pose{cv::Matx33d::eye(), camera + cv::Vec3d(0, 0, 0.4) - centre};
    const PlanarRenderer renderer(truth.rig.color, 2);
    const cv::Mat reflectance = renderer.render({{&board, pose}}, Pose{}, 0.0f);
    const double boardPixels = cv::countNonZero(reflectance > 0.01);
    const double paper = cv::countNonZero(reflectance > 0.5 * (board.paper + board.ink));
    EXPECT_GT(paper / boardPixels, 0.6);
}

// The DOE design file: N x 4 [bright, X, Y, W], point-symmetric about the
// central beam, the bright beams a 25 px lattice turned by 6 degrees, no two
// beams closer than the minimum spacing.
TEST(CalibrationFiles, DoeFilesHoldThePointSymmetricDesign)
{
    scratch_test::ScratchFolder scratch("simcal-files");
    for (auto [size, beams, spacing] : {std::tuple{DoeConfig::Size::Full, 11665, 8.0}, std::tuple{DoeConfig::Size::Reduced, 1225, 20.0}}) {
        const DoePattern doe = makeDoePattern({size, 1});
        const std::string path = (scratch.path() / "doe.yml").string();
        doe.writeDoeFile(path);
        cv::FileStorage fs(path, cv::FileStorage::READ);
        const cv::Mat m = matrixOf(fs, "doe");
        ASSERT_EQ(m.rows, beams);
        ASSERT_EQ(m.cols, 4);
        std::vector<cv::Point2d> p(static_cast<std::size_t>(beams));
        std::vector<bool> bright(p.size());
        for (int k = 0; k < beams; ++k) {
            p[static_cast<std::size_t>(k)] = {1000.0 * m.at<double>(k, 1) / m.at<double>(k, 3),
                                              -1000.0 * m.at<double>(k, 2) / m.at<double>(k, 3)};
            bright[static_cast<std::size_t>(k)] = m.at<double>(k, 0) > 0.5;
        }
        const int centre = (beams - 1) / 2;
        EXPECT_EQ(p[static_cast<std::size_t>(centre)], cv::Point2d(0, 0));
        EXPECT_TRUE(bright[static_cast<std::size_t>(centre)]);
        for (int k = 0; k < beams; ++k) {
            const std::size_t a = static_cast<std::size_t>(k), b = static_cast<std::size_t>(beams - 1 - k);
            ASSERT_EQ(p[a], -p[b]) << k;
            ASSERT_EQ(bright[a], bright[b]) << k;
        }
        // The central beam's four nearest bright neighbours: 25 px along (1, -tan 6) and (tan 6, 1).
        std::vector<cv::Point2d> near;
        double closest = 1e9;
        for (std::size_t k = 0; k < p.size(); ++k) {
            for (std::size_t j = k + 1; j < p.size(); ++j)
                closest = std::min(closest, cv::norm(p[k] - p[j]));
            if (bright[k] && k != static_cast<std::size_t>(centre) && cv::norm(p[k]) < 30)
                near.push_back(p[k]);
        }
        EXPECT_GE(closest, spacing - 1e-9);
        ASSERT_EQ(near.size(), 4u);
        for (const cv::Point2d& q : near) {
            EXPECT_NEAR(cv::norm(q), 25.0, 1e-9);
            const double angle = std::atan2(q.y, q.x) * 180 / std::numbers::pi;
            EXPECT_NEAR(std::remainder(angle + 6.0, 90.0), 0.0, 1e-6) << angle;
        }
        EXPECT_GE(doe.brightCount(), size == DoeConfig::Size::Full ? 1000 : 90);
    }
}

// The quality check's files: the marker-distance file with the room's true
// distances, the tolerance file and the plane file as container files the
// file library reads.
TEST(CalibrationFiles, QualityCheckFilesDescribeTheRoom)
{
    scratch_test::ScratchFolder scratch("simcal-files");
    const QualityRoom room = makeQualityRoom(3);
    writeSceneFile((scratch.path() / "room.scene").string(), room.scene);
    const Scene scene = readSceneFile((scratch.path() / "room.scene").string());
    std::map<std::string, cv::Vec3d> centres;
    for (const RingMarker& m : scene.markers())
        centres[markerName(m.code)] = m.centre;
    ASSERT_EQ(centres.size(), 16u);

    const auto files = writeQualityCheckFiles(scratch.path(), "ORVANDINE_02123456", room, "2024-01-15");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename(), "ORVANDINE_0.mdf");
    EXPECT_EQ(files[1].filename(), "ORVANDINE_0.tol");
    EXPECT_EQ(files[2].filename(), "ORVANDINE_0.fqc");
    EXPECT_EQ(qualityCheckDeviceName("ORVANDINE_1B000042"), "ORVANDINE_1");
    EXPECT_EQ(qualityCheckDeviceName("OTHER"), "");

    std::ifstream mdf(files[0]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(mdf, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "# Marker definition file");
    EXPECT_EQ(lines[1], "# Date: 2024-01-15");
    EXPECT_EQ(lines[2], "# Sensor: ORVANDINE_02123456");
    EXPECT_EQ(lines[3], "# Marker;Marker;Nominal[m];Actual[m]");
    for (std::size_t k = 4; k < lines.size(); ++k) {
        std::stringstream row(lines[k]);
        std::string a, b, nominal, actual;
        std::getline(row, a, ';');
        std::getline(row, b, ';');
        std::getline(row, nominal, ';');
        std::getline(row, actual, ';');
        ASSERT_TRUE(centres.count(a) && centres.count(b)) << lines[k];
        const double d = std::stod(nominal);
        EXPECT_NEAR(d, cv::norm(centres[a] - centres[b]), 0.5e-5) << lines[k];
        EXPECT_GE(d, 0.5);
        EXPECT_LE(d, 2.0);
        EXPECT_EQ(actual, "0.00000");
    }

    Vek_1_1::SmartPtr<Tam::AttrContainer> tol(new Tam::AttrContainer());
    tol->init();
    std::string message;
    ASSERT_EQ(KyrFile::read(*tol, Vek_1_1::String(files[1].wstring()), &message), 0) << message;
    EXPECT_EQ(attrValue<double>(*tol, "maxDistError"), 0.0012);
    EXPECT_EQ(attrValue<double>(*tol, "maxDistErrorOVXCertificate"), 0.001);
    EXPECT_EQ(attrValue<double>(*tol, "maxRMSPlane"), 0.001);
    EXPECT_EQ(attrValue<int>(*tol, "minFrames"), 160);
    EXPECT_EQ(attrValue<int>(*tol, "maxFrames"), 220);
    EXPECT_EQ(attrValue<int>(*tol, "pointsCountMin"), 1000);

    Vek_1_1::SmartPtr<Tam::AttrContainer> planes(new Tam::AttrContainer());
    planes->init();
    ASSERT_EQ(KyrFile::read(*planes, Vek_1_1::String(files[2].wstring()), &message), 0) << message;
    const auto fields = planes->fields();
    ASSERT_EQ(fields.size(), 4u);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Tam::AttrContainer& plane = *fields[k].container;
        EXPECT_EQ(plane.getName().stringAnsi(), "Wall_" + std::to_string(k + 1));
        const std::vector<Vek_1_1::String> polygon = attrValue<std::vector<Vek_1_1::String>>(plane, "polygon");
        ASSERT_EQ(polygon.size(), 4u);
        for (const Vek_1_1::String& name : polygon)
            EXPECT_TRUE(centres.count(name.stringAnsi())) << name.stringAnsi();
        // The four corners span a rectangle on one wall: equal diagonals, at least 0.5 m long.
        const double diagonal = cv::norm(centres[polygon[0].stringAnsi()] - centres[polygon[2].stringAnsi()]);
        EXPECT_NEAR(diagonal, cv::norm(centres[polygon[1].stringAnsi()] - centres[polygon[3].stringAnsi()]), 1e-9);
        EXPECT_GT(diagonal, 0.5);
        EXPECT_EQ(attrValue<double>(plane, "brush"), 0.07);
        EXPECT_EQ(attrValue<double>(plane, "border"), 0.1);
    }
}

// Board layouts refuse what cannot be printed.
TEST(CalibrationFiles, BoardLayoutsRefuseImpossibleMarks)
{
    BoardLayout board;
    board.outline = cv::Rect2d(0, 0, 0.1, 0.1);
    board.add({BoardMark::Kind::Circle, BoardMark::Role::Grid, 0, {0.05, 0.05}, 0.01, 0.0});
    const BoardMark bad[] = {
        {BoardMark::Kind::Circle, BoardMark::Role::Grid, 1, {0.055, 0.05}, 0.01, 0.0}, // overlaps
        {BoardMark::Kind::Circle, BoardMark::Role::Grid, 0, {0.02, 0.02}, 0.005, 0.0}, // repeated id
        {BoardMark::Kind::Circle, BoardMark::Role::Grid, 2, {0.095, 0.02}, 0.01, 0.0}, // leaves the outline
        {BoardMark::Kind::Ring, BoardMark::Role::Coded, 1001, {0.02, 0.02}, 0.002, 0.0}, // not a ring code
        {BoardMark::Kind::Circle, BoardMark::Role::Grid, 3, {0.02, 0.02}, 0.0, 0.0},    // no radius
    };
    for (const BoardMark& m : bad)
        EXPECT_THROW(board.add(m), std::invalid_argument) << m.id;
    EXPECT_EQ(board.marks().size(), 1u);
    GridBoardConfig tight;
    tight.radius = 0.015;
    EXPECT_THROW(circleGridBoard(tight), std::invalid_argument);
}

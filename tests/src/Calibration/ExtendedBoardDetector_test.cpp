// The coded-marker board detector: its board description files (a table
// of files and what they give), the choice of a board's markers among the
// markers of an image, the pose with and without enough markers, and on
// rendered images of the calibration world's coded boards the markers it
// picks and the pose it finds, scored against the simulator's truth.
#include "src/Calibration/ExtendedBoardDetector.h"

#include "tests/support/ScratchFolder.h"
#include "tests/support/DamagedStorageTexts.h"

#include "TamLib/Models.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"
#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/Captures.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/persistence.hpp>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using scratch_test::ScratchFolder;

// Counts the log lines that contain the text, a line with several hits counting once. The log is
// shared through Tam::Models and keeps growing until clearLog is called, so a caller that wants an
// exact count has to clear it first; the others can only ask for at least one.
int logLinesWith(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines())
        n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

// Builds a matrix of doubles with one row per inner list. All inner lists must have the same
// length, because OpenCV refuses to append a row of another width.
cv::Mat rows(std::initializer_list<std::initializer_list<double>> values)
{
    cv::Mat m;
    // A vector turned into a cv::Mat is a single column that only refers to the vector's data; the
    // transpose makes it a row, and push_back copies it while the temporary vector is still alive.
    for (const auto& r : values)
        m.push_back(cv::Mat(std::vector<double>(r)).t());
    return m;
}

// One accepted board file: a writer for its keys, and what the detector must answer after loading
// it.
struct FileCase {
    const char* what;
    std::function<void(cv::FileStorage&)> write;
    int result;
    std::map<int, cv::Point3d> points; // the board afterwards
    // The highest id among the coded and grid markers plus one, which is also the id the first
    // additional marker gets. Additional markers do not raise it: ids up to 1005 with three
    // additional markers give 1006, not 1009.
    int uncodedStart;
    bool grid;
};

// Writes each case to a file of its own, loads it into a new detector and compares the whole
// board, so no case depends on markers left by an earlier one.
TEST(ExtendedBoardDetector, BoardFiles)
{
    ScratchFolder folder("boards");
    // In the last case marker 1 at (1, 1, 5) becomes the origin. Marker 2 lies 2 along the file's
    // y, which becomes the x axis, so it lands on (2, 0, 0). Marker 3 lies 1 along the file's -x,
    // which becomes y. Marker 4 is offset by (-1, 1, 0) in the file and so lands on (1, 1, 0).
    const FileCase cases[] = {
        {"two coded and two grid markers", [](cv::FileStorage& fs) {
             fs << "boardID" << 3 << "codedMarkerCoordinates" << rows({{1001, 0, 0, 0}, {1002, 1, 0, 0}})
                << "circleGridMarkerCoordinates" << rows({{1, 0, 1, 0}, {2, 1, 1, 0}});
         }, 0, {{1, {0, 1, 0}}, {2, {1, 1, 0}}, {1001, {0, 0, 0}}, {1002, {1, 0, 0}}}, 1003, true},
        {"additional markers after the highest id, 1001.9 read as 1001", [&](cv::FileStorage& fs) {
             // The highest id here is 1005, so the additional rows become 1006, 1007 and 1008 in
             // row order. They have three columns, x, y and z, because their ids are not taken
             // from the file.
             fs << "boardID" << 4 << "codedMarkerCoordinates" << rows({{1001.9, 0, 0, 0}, {1002, 0.1, 0, 0}, {1005, 0, 0.1, 0}})
                << "circleGridMarkerCoordinates" << rows({{1, 0.2, 0, 0}, {2, 0.2, 0.1, 0}})
                << "additionalMarkerCoordinates" << rows({{0.3, 0, 0}, {0.3, 0.1, 0}, {0.3, 0.2, 0}});
         }, 0, {{1, {0.2, 0, 0}}, {2, {0.2, 0.1, 0}}, {1001, {0, 0, 0}}, {1002, {0.1, 0, 0}}, {1005, {0, 0.1, 0}},
                {1006, {0.3, 0, 0}}, {1007, {0.3, 0.1, 0}}, {1008, {0.3, 0.2, 0}}}, 1006, true},
        {"a grid id replaces a coded one; wider matrices are read in part", [](cv::FileStorage& fs) {
             // Id 8 is in both lists: the grid position (2, 0, 0) replaces the coded (1, 0, 0),
             // leaving four markers instead of five. The fifth column of nines is ignored, and the
             // highest id 10 gives a start of 11.
             fs << "boardID" << 5 << "codedMarkerCoordinates" << rows({{7, 0, 0, 0, 9}, {8, 1, 0, 0, 9}, {9, 0, 1, 0, 9}, {10, 1, 1, 0, 9}})
                << "circleGridMarkerCoordinates" << rows({{8, 2, 0, 0}});
         }, 0, {{7, {0, 0, 0}}, {8, {2, 0, 0}}, {9, {0, 1, 0}}, {10, {1, 1, 0}}}, 11, true},
        {"a frame definition of two rows changes nothing", [&](cv::FileStorage& fs) {
             // A definition without exactly three entries is no error: the load still returns 0
             // and the coordinates stay as the file has them.
             fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1, 1, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {4, 2, 2, 0}})
                << "coordinateSystemDefinition" << cv::Mat(std::vector<int>{1, 2});
         }, 0, {{1, {1, 1, 0}}, {2, {3, 1, 0}}, {3, {1, 2, 0}}, {4, {2, 2, 0}}}, 5, false},
        {"four rows neither", [&](cv::FileStorage& fs) {
             fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1, 1, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {4, 2, 2, 0}})
                << "coordinateSystemDefinition" << cv::Mat(std::vector<int>{1, 2, 3, 4});
         }, 0, {{1, {1, 1, 0}}, {2, {3, 1, 0}}, {3, {1, 2, 0}}, {4, {2, 2, 0}}}, 5, false},
        {"three rows: origin, x axis, xy plane", [&](cv::FileStorage& fs) {
             // Board turned 90 degrees about z and lifted: marker 2 on +y of the file, marker 3 on -x.
             fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1, 1, 1, 5}, {2, 1, 3, 5}, {3, 0, 1, 5}, {4, 0, 2, 5}})
                << "coordinateSystemDefinition" << cv::Mat(std::vector<int>{1, 2, 3});
         }, 0, {{1, {0, 0, 0}}, {2, {2, 0, 0}}, {3, {0, 1, 0}}, {4, {1, 1, 0}}}, 5, false},
    };
    int index = 0;
    for (const FileCase& c : cases) {
        const std::string path = (folder.path() / ("board" + std::to_string(index++) + ".cpd")).string();
        {
            // The storage lives only in this block; its destructor finishes the file, which must
            // be complete before loadFromFile reads it.
            cv::FileStorage fs(path, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
            c.write(fs);
        }
        ExtendedBoardDetector d;
        EXPECT_EQ(d.loadFromFile(Vek_1_1::String(path.c_str())), c.result) << c.what;
        const auto board = d.getBoard();
        // Equal sizes together with the check that each expected id is present rule out extra
        // markers too. Both are assertions that end the test, since at() below would throw for an
        // absent id.
        ASSERT_EQ(board.size(), c.points.size()) << c.what;
        for (const auto& [id, p] : c.points) {
            ASSERT_TRUE(board.count(id)) << c.what << " id " << id;
            EXPECT_LT(cv::norm(board.at(id) - p), 1e-12) << c.what << " id " << id;
        }
        EXPECT_EQ(d.getUncodedMarkerStartId(), c.uncodedStart) << c.what;
        EXPECT_EQ(d.hasCircleGridMarker(), c.grid) << c.what;
    }

    ExtendedBoardDetector missing;
    // A file that does not exist gives -1 and a log line. The log was not cleared in this test,
    // hence the lower bound instead of an exact count.
    EXPECT_EQ(missing.loadFromFile(Vek_1_1::String((folder.path() / "none.cpd").string().c_str())), -1);
    EXPECT_GE(logLinesWith(L"cannot open board coordinate file"), 1);
}

// A detector of four coded markers (1001 to 1004), a grid marker 7 and one
// additional marker (id 1005).
Vek_1_1::SmartPtr<ExtendedBoardDetector> smallBoard(const ScratchFolder& folder)
{
    // The highest coded or grid id is 1004, so the additional marker gets 1005 and the board holds
    // six markers. Tests below rely on both numbers.
    const std::string path = (folder.path() / "small.cpd").string();
    {
        cv::FileStorage fs(path, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
        fs << "boardID" << 9 << "codedMarkerCoordinates"
           << rows({{1001, 0, 0, 0}, {1002, 0.1, 0, 0}, {1003, 0, 0.1, 0}, {1004, 0.1, 0.1, 0}})
           << "circleGridMarkerCoordinates" << rows({{7, 0.05, 0.05, 0}}) << "additionalMarkerCoordinates" << rows({{0.2, 0, 0}});
    }
    Vek_1_1::SmartPtr<ExtendedBoardDetector> d(new ExtendedBoardDetector);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. Callers that depend on the load check the board
    // themselves.
    EXPECT_EQ(d->loadFromFile(Vek_1_1::String(path.c_str())), 0);
    return d;
}

// A detected marker without rotation. The defaults describe a usable one: its validity is not
// negative, and its size gives an area value of 20 x pi x 20 = 1256.6.
Tam::CircularMarker markerAt(int id, cv::Point2f centre, cv::Size2f size = {20, 20}, double validity = 0.4)
{
    Tam::CircularMarker m;
    m.ellipse = cv::RotatedRect(centre, size, 0.f);
    m.id = id;
    m.validity = validity;
    return m;
}

TEST(ExtendedBoardDetector, PicksTheBoardsMarkers)
{
    ScratchFolder folder("boards");
    const auto d = smallBoard(folder);
    // Makes sure that 1005 in the list below really is the additional marker's id; otherwise its
    // rejection would prove nothing.
    ASSERT_EQ(d->getUncodedMarkerStartId(), 1005);
    const std::vector<Tam::CircularMarker> list = {
        markerAt(1001, {10, 10}), markerAt(1005, {20, 20}), // 1005 is the additional marker's id: never taken
        markerAt(2001, {30, 30}),                           // another board's code
        markerAt(7, {40, 40}),   markerAt(1002, {50, 50}), markerAt(1002, {60, 60}), // the later 1002 wins
    };
    // Six markers go in and three come out: 1005 and 2001 are dropped, and the two markers of id
    // 1002 fill one entry, so the result counts ids rather than accepted list entries.
    EXPECT_EQ(d->detect(list, nullptr), 3);
    const auto found = d->getDetectedMarker();
    EXPECT_EQ(found.count(1001) + found.count(1002) + found.count(7), 3u);
    EXPECT_FLOAT_EQ(found.at(1002).ellipse.center.x, 60.f);
    // The copy is made by assignment and must carry the detection as well as the board.
    ExtendedBoardDetector copy;
    copy = *d;
    EXPECT_EQ(copy.getDetectedMarker().size(), 3u);
    EXPECT_EQ(copy.getBoard().size(), 6u);
    // Each detection starts anew: an empty list gives 0 and clears the markers of the previous
    // call.
    EXPECT_EQ(d->detect({}, nullptr), 0);
    EXPECT_TRUE(d->getDetectedMarker().empty());
    EXPECT_EQ(copy.boardID(), 9);

    // The area value: width x pi x height of the full axes. 10 x 15 gives 471.24, 20 x 30 gives 1884.96.
    struct AreaCase {
        double minimum;
        cv::Size2f size;
        bool kept;
    };
    // The sizes are full axes, so the value compared is four times the ellipse's area: 10 x 15
    // covers 117.8 px but counts as 471.24. Minimums just below and just above that number pin the
    // formula, as 1884.9 and 1885.0 do for 20 x 30. Minimums of -1 and 0 let even a 1 x 1 marker
    // through.
    for (const AreaCase& a : {AreaCase{-1, {10, 15}, true}, AreaCase{0, {1, 1}, true}, AreaCase{500, {10, 15}, false},
                              AreaCase{471.2, {10, 15}, true}, AreaCase{471.3, {10, 15}, false},
                              AreaCase{1884.9, {20, 30}, true}, AreaCase{1885.0, {20, 30}, false}}) {
        d->setMinCodedMarkerArea(a.minimum);
        EXPECT_EQ(d->detect({markerAt(1003, {5, 5}, a.size)}, nullptr), a.kept ? 1 : 0) << a.minimum << " " << a.size;
    }
    d->setMinCodedMarkerArea(1.0);
    // A NaN width makes the area value NaN, which is neither below nor above any minimum. Such a
    // marker must be dropped, so the test has to be one that NaN fails, not one that merely
    // rejects smaller values.
    EXPECT_EQ(d->detect({markerAt(1003, {5, 5}, {std::nanf(""), 10})}, nullptr), 0);
}

// Works up from three markers to four with one unusable and then four usable ones, on the same
// detector and the same output matrices, so the failed attempts can be seen to leave the outputs
// alone.
TEST(ExtendedBoardDetector, NoPoseWithoutFourUsableMarkers)
{
    ScratchFolder folder("boards");
    const auto d = smallBoard(folder);
    // A pinhole camera without distortion, with a focal length of 1000 px and its centre at (640,
    // 512), so the expected pixels can be worked out by hand.
    auto camera = std::make_shared<Tam::CameraSensorSimpleCV>(cv::Matx33d(1000, 0, 640, 0, 1000, 512, 0, 0, 1), cv::noArray());
    // The board 1 m away, square to the camera: markers 0.1 m apart lie 100 px apart.
    auto at = [](double x, double y) { return cv::Point2f(static_cast<float>(640 + 1000 * x), static_cast<float>(512 + 1000 * y)); };
    // The nines are markers for "not written": a refused pose must leave them in place. The clone
    // is needed because copying a cv::Mat shares its data, and the two vectors would otherwise be
    // one.
    cv::Mat rvec = (cv::Mat_<double>(3, 1) << 9, 9, 9), tvec = rvec.clone();
    d->detect({markerAt(1001, at(0, 0)), markerAt(1002, at(0.1, 0)), markerAt(1003, at(0, 0.1))}, nullptr);
    EXPECT_FALSE(d->getOrientation(camera, rvec, tvec));
    EXPECT_EQ(rvec.at<double>(0), 9.0);
    // Four markers, one of them of negative validity: three usable, no pose (and no throw).
    d->detect({markerAt(1001, at(0, 0)), markerAt(1002, at(0.1, 0)), markerAt(1003, at(0, 0.1)),
              markerAt(1004, at(0.1, 0.1), {20, 20}, -1.0)},
             nullptr);
    // The detection holds four markers here, but the negative validity removes one from the solve.
    // Counting must therefore happen after that filter, not on the detected list.
    EXPECT_FALSE(d->getOrientation(camera, rvec, tvec));
    EXPECT_FALSE(d->poseValid());
    EXPECT_EQ(tvec.at<double>(2), 9.0);
    // All four usable: the board 1 m ahead.
    d->detect({markerAt(1001, at(0, 0)), markerAt(1002, at(0.1, 0)), markerAt(1003, at(0, 0.1)), markerAt(1004, at(0.1, 0.1))},
             nullptr);
    // The checks below read the pose just found, so the test stops here if there is none.
    ASSERT_TRUE(d->getOrientation(camera, rvec, tvec));
    EXPECT_NEAR(tvec.at<double>(2), 1.0, 1e-3);
    // Marker 1004 sits at (0.1, 0.1, 0) on the board. With the board square to the camera and its
    // origin on the optical axis, its x in camera coordinates is the same 0.1 m.
    EXPECT_NEAR(d->cameraCoordinates(1004).x, 0.1, 1e-3);
    // An id that is not on the board has no place.
    EXPECT_TRUE(std::isnan(d->cameraCoordinates(4711).z));
    EXPECT_EQ(d->updateCameraModel(nullptr), 0);
}

// Board 2 of the multi-board wall (ring markers, the 4 x 5 grid, plain
// circles) beside board 1, tilted, rendered through the infrared camera's
// true lens (at the origin), found by the circle blob detector.
struct RenderedBoards {
    // Runs parallel to poses. Entry 0 is the board the test loads and scores; entry 1 is the
    // neighbour, whose codes must not be picked.
    std::vector<sim::BoardLayout> layouts;
    std::vector<sim::Pose> poses; // board to camera
    std::shared_ptr<Tam::CameraSensorSimpleCV> camera;
    std::vector<Tam::CircularMarker> found;
};

// Renders both boards into one grey image and runs the blob detector on it. The truth poses are
// returned with the detections, so the caller can score against them.
RenderedBoards renderBoards(double tiltDeg, std::uint64_t seed)
{
    RenderedBoards r;
    const sim::RigTruth truth = sim::makeRigTruth();
    cv::Mat K, D;
    // The same fitted lens model renders the image and later solves the pose, so no difference
    // between camera models enters the pose error.
    truth.rig.ir0->getBestFitCVModel(K, D);
    r.camera = std::make_shared<Tam::CameraSensorSimpleCV>(K, D, cv::noArray(), cv::noArray(), truth.rig.ir0->imageSize());
    const std::vector<sim::BoardLayout> all = sim::multiBoardLayouts();
    r.layouts = {all[1], all[0]};
    const cv::Matx33d R = sim::axisAngle({0.3, 1, 0}, tiltDeg * std::numbers::pi / 180.0);
    const cv::Vec3d centre(0.2, 0.15, 0);
    // Subtracting R * centre puts the board point (0.2, 0.15, 0) on the optical axis 0.75 m ahead,
    // whatever the tilt. For the second board the point (0.65, 0.15, 0) goes to that same place,
    // so it lies in the same plane, shifted by 0.45 m towards the first board's -x.
    r.poses = {{R, cv::Vec3d(0.0, 0.0, 0.75) - R * centre}, {R, cv::Vec3d(0.0, 0.0, 0.75) - R * (centre + cv::Vec3d(0.45, 0, 0))}};
    const sim::PlanarRenderer renderer(r.camera);
    sim::GreyExposure exposure;
    exposure.seed = seed;
    const cv::Mat image = sim::exposeGrey(renderer.render({{&r.layouts[0], r.poses[0]}, {&r.layouts[1], r.poses[1]}}, sim::Pose{}), exposure);
    Tam::VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 5;
    p.minThreshold = 20;
    p.maxThreshold = 200;
    p.minArea = 50;
    p.maxArea = 1e5f;
    Tam::VgOrvandineBlobDetector(p).detect(image, r.found);
    return r;
}

// Angle of the rotation between two orientations, from trace = 1 + 2 cos(angle): equal matrices
// give a trace of 3 and 0 degrees, a trace of 1 gives 90 degrees.
double angleDeg(const cv::Matx33d& a, const cv::Matx33d& b)
{
    // Rounding can push the cosine slightly past 1 for nearly equal matrices, where acos would
    // return NaN; the clamp keeps it in range.
    return std::acos(std::clamp((cv::trace(a * b.t()) - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// Takes the boards square on and tilted by 40 degrees through the whole chain: render, find blobs,
// pick the board's markers, solve the pose. The order matters, since getOrientation works on the
// markers of the last detect call.
TEST(ExtendedBoardDetector, RenderedBoardsMarkersAndPose)
{
    ScratchFolder folder("boards");
    for (double tilt : {0.0, 40.0}) {
        const RenderedBoards r = renderBoards(tilt, 3);
        const std::string path = (folder.path() / "board_02.cpd").string();
        sim::writeBoardFile(path, r.layouts[0]);
        ExtendedBoardDetector d;
        ASSERT_EQ(d.loadFromFile(Vek_1_1::String(path.c_str())), 0);
        EXPECT_TRUE(d.hasCircleGridMarker());

        // Exactly the coded markers of board 2 that the camera sees whole.
        std::set<int> expected;
        // Only the first board is passed, so a code of the neighbour among the picked markers
        // makes the sets differ. Grid markers and plain circles are left out of the expectation by
        // their role.
        for (const sim::MarkImage& m : sim::observeMarks(*r.camera, {&r.layouts[0], r.poses[0]}, sim::Pose{}))
            if (m.seen && m.role == sim::BoardMark::Role::Coded)
                expected.insert(m.id);
        // Keeps the comparison meaningful: a view that shows few or no coded markers would
        // otherwise pass with nearly empty sets.
        ASSERT_GE(expected.size(), 15u);
        d.detect(r.found, nullptr);
        std::set<int> picked;
        for (const auto& [id, m] : d.getDetectedMarker())
            picked.insert(id);
        EXPECT_EQ(picked, expected) << "tilt " << tilt;

        // The pose, raw centres (the same solver without correction) against corrected.
        std::vector<cv::Point3d> object;
        // Filled in one loop with the object points, so that entry i of both lists belongs to the
        // same marker, as solvePnP requires.
        std::vector<cv::Point2d> image;
        for (const auto& [id, m] : d.getDetectedMarker()) {
            object.push_back(d.getBoard().at(id));
            image.emplace_back(m.ellipse.center.x, m.ellipse.center.y);
        }
        cv::Mat rawR, rawT;
        ASSERT_TRUE(r.camera->solvePnP(object, image, rawR, rawT));
        cv::Mat rvec, tvec;
        ASSERT_TRUE(d.getOrientation(r.camera, rvec, tvec));
        cv::Matx33d R, Rraw;
        cv::Rodrigues(rvec, R);
        cv::Rodrigues(rawR, Rraw);
        const sim::Pose& truth = r.poses[0];
        // Poses are in metres; the factor 1000 gives the error in millimetres.
        const double deg = angleDeg(R, truth.R), mm = 1000 * cv::norm(cv::Vec3d(tvec) - truth.t);
        const double rawDeg = angleDeg(Rraw, truth.R), rawMm = 1000 * cv::norm(cv::Vec3d(rawT) - truth.t);
        std::printf("tilt %.0f: %zu markers; pose off %.4f deg %.4f mm corrected, %.4f deg %.4f mm raw\n", tilt,
                    picked.size(), deg, mm, rawDeg, rawMm);
        EXPECT_LT(deg, 0.05);
        EXPECT_LT(mm, 0.1);
        // The centre of a tilted circle's image is not the image of its centre, and that shift is
        // what the correction removes. Square on, perspective causes no such shift, so an
        // improvement over the raw centres is demanded only for the tilted view.
        if (tilt > 0) {
            EXPECT_LT(mm, rawMm);
        }
        // Read again after the pose was found: the markers the detector holds must now carry a
        // correction, in the square view too.
        for (const auto& [id, m] : d.getDetectedMarker())
            EXPECT_GT(cv::norm(m.correction), 0.0) << id;
        EXPECT_GE(logLinesWith(L" marker 1"), 1);
    }
}

} // namespace

// What a detector holds of its board and detection.
struct Held {
    std::map<int, cv::Point3d> board;
    int id, uncodedStart;
    bool grid;
    std::size_t detected;
    // Compares member by member, the coordinates exactly and without tolerance: a refused file
    // must not even recompute them. Of the detection only the number of markers is compared.
    bool operator==(const Held&) const = default;
};

Held heldBy(const ExtendedBoardDetector& d)
{
    return {d.getBoard(), d.boardID(), d.getUncodedMarkerStartId(), d.hasCircleGridMarker(),
            d.getDetectedMarker().size()};
}

// Files refused for their keys, most of them after part of the file was
// read: what the detector held before stands whole, a board loaded before
// (with the detection made with it) as well as a new detector's nothing.
TEST(ExtendedBoardDetector, RefusedBoardFilesLeaveWhatWasHeldBefore)
{
    ScratchFolder folder("boards_refused");
    const Vek_1_1::SmartPtr<ExtendedBoardDetector> loaded = smallBoard(folder);
    // Gives the loaded detector a detection of two markers, so that a refused file which clears it
    // would show in the comparison.
    ASSERT_EQ(loaded->detect({markerAt(1001, {10, 10}), markerAt(7, {40, 40})}, nullptr), 2);
    const Held before = heldBy(*loaded);
    const Held nothing = heldBy(ExtendedBoardDetector());
    // Four markers are just enough for a board, so a case built on them is refused for its own
    // defect and not for its marker count.
    const auto four = [] { return rows({{1, 1, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {4, 2, 2, 0}}); };
    const struct {
        const char* what;
        std::function<void(cv::FileStorage&)> write;
        const wchar_t* log; // a line the refusal logs, or null
        bool tooFew;        // refused for its marker count, which counts the markers held too
    } cases[] = {
        {"no boardID", [&](cv::FileStorage& fs) { fs << "codedMarkerCoordinates" << four(); }, nullptr, false},
        {"boardID not an integer", [&](cv::FileStorage& fs) { fs << "boardID" << 1.5 << "codedMarkerCoordinates" << four(); },
         nullptr, false},
        {"boardID a text", [&](cv::FileStorage& fs) { fs << "boardID" << "six" << "codedMarkerCoordinates" << four(); },
         nullptr, false},
        {"no coded and no grid markers", [](cv::FileStorage& fs) {
             // Four additional markers are in the file, yet the logged count is 0: they have no
             // ids of their own and do not count towards the four needed.
             fs << "boardID" << 6 << "additionalMarkerCoordinates" << rows({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
         }, L" insufficient number of identfiable marker (0)", true},
        {"three markers in all", [](cv::FileStorage& fs) {
             // Coded and grid markers are counted together: 2 + 1 = 3, one short of the minimum.
             fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1001, 0, 0, 0}, {1002, 1, 0, 0}})
                << "circleGridMarkerCoordinates" << rows({{1, 0, 1, 0}});
         }, L" insufficient number of identfiable marker (3)", true},
        {"coded coordinates of three columns", [](cv::FileStorage& fs) {
             fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1, 0, 0}, {2, 1, 0}, {3, 0, 1}, {4, 1, 1}});
         }, L"\"codedMarkerCoordinates\" needs 4 or more columns of doubles", false},
        {"coded coordinates of integers", [](cv::FileStorage& fs) {
             fs << "boardID" << 6 << "codedMarkerCoordinates" << cv::Mat(4, 4, CV_32S, cv::Scalar(1));
         }, L"\"codedMarkerCoordinates\" needs 4 or more columns of doubles", false},
        {"coded coordinates a text", [](cv::FileStorage& fs) { fs << "boardID" << 6 << "codedMarkerCoordinates" << "none"; },
         L"\"codedMarkerCoordinates\" is not a matrix", false},
        {"a marker id beyond the integers (found by fuzzing)", [](cv::FileStorage& fs) {
             // 1e15 is far beyond the largest 32-bit integer, 2147483647, so it cannot be
             // converted to an id. A fraction such as 1001.9 is still accepted and cut off.
             fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1e15, 0, 0, 0}, {2, 1, 0, 0}, {3, 0, 1, 0}, {4, 1, 1, 0}});
         }, L"holds a marker id that is no integer", false},
        {"grid coordinates of three columns after good coded ones", [&](cv::FileStorage& fs) {
             // The coded markers are good, so this refusal comes after usable data; none of those
             // four markers may be left in the detector.
             fs << "boardID" << 6 << "codedMarkerCoordinates" << four() << "circleGridMarkerCoordinates" << rows({{5, 0, 0}});
         }, L"\"circleGridMarkerCoordinates\" needs 4 or more columns of doubles", false},
        {"a grid marker id that is not finite", [&](cv::FileStorage& fs) {
             fs << "boardID" << 6 << "codedMarkerCoordinates" << four()
                << "circleGridMarkerCoordinates" << rows({{std::nan(""), 0, 0, 0}});
         }, L"holds a marker id that is no integer", false},
        {"additional coordinates of two columns", [&](cv::FileStorage& fs) {
             fs << "boardID" << 6 << "codedMarkerCoordinates" << four() << "additionalMarkerCoordinates" << rows({{0, 0}});
         }, L"\"additionalMarkerCoordinates\" needs 3 or more columns of doubles", false},
        {"a frame definition of doubles", [&](cv::FileStorage& fs) {
             fs << "boardID" << 6 << "codedMarkerCoordinates" << four()
                << "coordinateSystemDefinition" << cv::Mat(std::vector<double>{1, 2, 3});
         }, L"\"coordinateSystemDefinition\" needs 32-bit integers", false},
        {"a frame marker that is not on the board", [&](cv::FileStorage& fs) {
             fs << "boardID" << 6 << "codedMarkerCoordinates" << four()
                << "coordinateSystemDefinition" << cv::Mat(std::vector<int>{1, 2, 9});
         }, L"are not three board markers off one line", false},
        {"three frame markers on one line", [&](cv::FileStorage& fs) {
             // Markers 1, 2 and 3 all have y = 1 and z = 0. They fix an x axis but no xy plane, so
             // no frame can be built from them.
             fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1, 1, 1, 0}, {2, 3, 1, 0}, {3, 2, 1, 0}, {4, 2, 2, 0}})
                << "coordinateSystemDefinition" << cv::Mat(std::vector<int>{1, 2, 3});
         }, L"are not three board markers off one line", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string path = (folder.path() / ("refused" + std::to_string(index++) + ".cpd")).string();
        {
            cv::FileStorage fs(path, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
            c.write(fs);
        }
        const Vek_1_1::String file(path.c_str());
        // Cleared for each case, so that exactly one matching line can be demanded from the single
        // load that follows.
        Tam::Models::clearLog();
        ExtendedBoardDetector fresh;
        EXPECT_EQ(fresh.loadFromFile(file), -1) << c.what;
        if (c.log) {
            EXPECT_EQ(logLinesWith(c.log), 1) << c.what;
        }
        EXPECT_TRUE(heldBy(fresh) == nothing) << c.what;
        // The loaded detector already holds six markers, which count towards the minimum, so these
        // files would not be refused there for having too few.
        if (c.tooFew)
            continue;
        // The same detector goes through all these cases without being reloaded, so a change left
        // by one refusal would also show in the cases after it.
        EXPECT_EQ(loaded->loadFromFile(file), -1) << c.what;
        EXPECT_TRUE(heldBy(*loaded) == before) << c.what;
    }

    // The markers held count: three more make a board of enough markers.
    const std::string three = (folder.path() / "three.cpd").string();
    {
        cv::FileStorage fs(three, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
        fs << "boardID" << 6 << "codedMarkerCoordinates" << rows({{1, 0, 0, 0}, {2, 1, 0, 0}, {3, 0, 1, 0}});
    }
    // Loading adds to the markers held instead of replacing them: ids 1, 2 and 3 are new beside
    // the six present, which makes nine. The board id, however, is taken from the new file.
    EXPECT_EQ(loaded->loadFromFile(Vek_1_1::String(three.c_str())), 0);
    EXPECT_EQ(loaded->getBoard().size(), before.board.size() + 3);
    EXPECT_EQ(loaded->boardID(), 6);
}

// Damaged texts (those OpenCV's reader crashed or hung on among them) are
// refused before they are parsed; the board read before stands.
TEST(ExtendedBoardDetector, DamagedBoardFilesAreRefusedBeforeTheyAreParsed)
{
    ScratchFolder folder("boards_damaged");
    const Vek_1_1::SmartPtr<ExtendedBoardDetector> d = smallBoard(folder);
    const std::map<int, cv::Point3d> before = d->getBoard();
    // smallBoard reports a failed load without stopping the test; this stops it, since an empty
    // board would make the comparisons below say nothing.
    ASSERT_EQ(before.size(), 6u);
    for (const KyrTestSupport::DamagedText& t : KyrTestSupport::damagedStorageTexts()) {
        // Without this the lines logged for earlier texts would add up and the exact count below
        // would fail from the second text on.
        Tam::Models::clearLog();
        const std::string path = KyrTestSupport::writeDamaged(folder.path(), t).string();
        EXPECT_EQ(d->loadFromFile(Vek_1_1::String(path.c_str())), -1) << t.what;
        EXPECT_EQ(d->getBoard(), before) << t.what;
        EXPECT_EQ(d->boardID(), 9) << t.what;
        // A damaged text logs the same message as a file that cannot be opened, so the log line
        // alone does not tell the two apart.
        EXPECT_EQ(logLinesWith(L"cannot open board coordinate file"), 1) << t.what;
    }
}

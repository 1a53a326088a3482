// The plane-fit visitor's passes (known answers per mode) and the frame
// distance statistics of a 64 x 48 frame grid against the nominal wall
// z = 0.5: the table line matches the statistics computed here from the
// generated distances; the scan is cut, measured, exaggerated and coloured;
// frames without enough nominal points stay untouched.
#include "tests/support/ScratchFolder.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Production/FrameStatistics.h"
#include "src/Production/PlaneFitVisitor.h"

#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Production::PlaneFitVisitor;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// r = 7 and flags = 2 are marks of an untouched point: a removed point reads flags 1, and a
// coloured one gets a new r, so the tests can tell the three apart.
Tam::ScanPoint at(float x, float y, float z)
{
    Tam::ScanPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.r = 7;
    p.flags = 2;
    return p;
}

// A loaded scan of rows x cols points (row by row).
SmartPtr<Tam::ScanDataInterf> grid(std::vector<Tam::ScanPoint> points, int rows, int cols)
{
    SmartPtr<Tam::ScanDataInterf> data(new Tam::ScanDataInterf(std::move(points), rows, cols));
    data->load(-1);
    return data;
}

// Runs one pass over the scan. Plane, box and matrix stay in the visitor between calls, so the
// passes build on each other: Exaggerate needs the distances that Measure left in the matrix.
void walk(Tam::ScanDataInterf& data, PlaneFitVisitor& v, int mode)
{
    v.setMode(mode);
    data.runScanPtVisitor(v, Tam::ScanDataInterf::AllPoints);
}

// Takes the column before the row, the reverse of grid's rows and cols. A failed read is reported
// but does not stop the test.
Tam::ScanPoint read(const Tam::ScanDataInterf& data, int col, int row)
{
    Tam::ScanPoint p;
    EXPECT_TRUE(data.readPoint(col, row, p));
    return p;
}

// The four passes run on one scan and one matrix, so their order matters: each block of checks
// starts from what the pass before it left behind.
TEST(PlaneFitVisitor, EachModeOnKnownPoints)
{
    // The plane z = 1 (normal (0, 0, -1), offset 1): distance 1 - z.
    const SmartPtr<Tam::ScanDataInterf> data =
        grid({at(0, 0, 1.0f - 0.0199f), at(0, 0, 1.0f - 0.0201f), at(0, 0, 0), at(0.1f, 0, 1.02f)}, 1, 4);
    // Starts empty; Measure gives it its type and size, one float for each scan point. The visitor
    // holds a pointer to it, so it must outlive the visitor's passes.
    cv::Mat matrix;
    PlaneFitVisitor v(&matrix);
    v.setPlane(0, 0, 1);
    // Wide enough for all four points, z = 1.02 included, so that Crop removes none and the later
    // removal is due to distance alone.
    v.setBoundingBox({-1, -1, -1}, {1, 1, 2});
    walk(*data, v, PlaneFitVisitor::Crop);
    EXPECT_EQ(read(*data, 1, 0).z, 1.0f - 0.0201f) << "inside the box";
    walk(*data, v, PlaneFitVisitor::Measure);
    ASSERT_EQ(matrix.type(), CV_32F);
    ASSERT_EQ(matrix.size(), cv::Size(4, 1));
    EXPECT_NEAR(matrix.at<float>(0, 0), 0.0199f, 1e-6);
    EXPECT_EQ(matrix.at<float>(0, 1), PlaneFitVisitor::kNoDistance) << "0.0201 m away: removed, not measured";
    const Tam::ScanPoint removed = read(*data, 1, 0);
    // Removal keeps the cell, so the grid keeps its shape: the point moves to the origin and is
    // marked with b = 255 and flags = 1.
    EXPECT_EQ(removed.x + removed.y + removed.z, 0.0f);
    EXPECT_EQ(removed.b, 255);
    EXPECT_EQ(removed.flags, 1);
    EXPECT_EQ(matrix.at<float>(0, 2), PlaneFitVisitor::kNoDistance) << "the origin is never measured";
    // The sign tells the side of the plane, and the limit applies to the size. As a float, 1.02 is
    // about 1.01999998, so this distance stays just below 0.02 m.
    EXPECT_NEAR(matrix.at<float>(0, 3), -0.02f, 1e-6) << "z = 1.02 lies 0.02 m on the other side";
    EXPECT_EQ(read(*data, 3, 0).z, 1.02f) << "within the limit it stays";

    walk(*data, v, PlaneFitVisitor::Exaggerate);
    // The point moves along the normal: 0.0199 m becomes 0.2189 m, which puts z at about 0.7811.
    EXPECT_NEAR(1.0 - read(*data, 0, 0).z, 11 * 0.0199, 1e-6) << "eleven times its distance";
    EXPECT_EQ(read(*data, 2, 0).z, 0.0f) << "the origin stays";
    EXPECT_EQ(read(*data, 1, 0).z, 0.0f) << "a cell without distance leaves its point";

    cv::Mat colours(1, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    // Colour reads its input from the same matrix, so the distances are replaced by a three-byte
    // image of equal size. The channels go to r, g and b in that order.
    matrix = colours;
    walk(*data, v, PlaneFitVisitor::Colour);
    const Tam::ScanPoint coloured = read(*data, 0, 0);
    EXPECT_EQ(coloured.r, 10);
    EXPECT_EQ(coloured.g, 20);
    EXPECT_EQ(coloured.b, 30);
    EXPECT_EQ(coloured.flags, 2) << "the fourth colour byte is kept";

    // The initial box is empty: a crop removes every point.
    const SmartPtr<Tam::ScanDataInterf> other = grid({at(0, 0, 1), at(1, 1, 1)}, 1, 2);
    cv::Mat m2;
    PlaneFitVisitor fresh(&m2);
    walk(*other, fresh, PlaneFitVisitor::Crop);
    EXPECT_EQ(read(*other, 0, 0).z, 0.0f);
    EXPECT_EQ(read(*other, 1, 0).z, 0.0f);
}

// Builds a reference folder for the nominal points, a target and one frame below the model root.
// Each test adds the markers and walls it needs before it calls colorizeFrame.
class FrameAgainstWall : public ::testing::Test {
protected:
    void SetUp() override
    {
        reference = Tam::Videogrammetry::getFolder<Tam::Transform>(
            SmartPtr<Tam::Object>(Tam::Models::instance().theRoot()), String(Production::kReferenceObjectName), true);
        target = SmartPtr<Tam::Object>(Tam::Videogrammetry::getFolder<Tam::Transform>(
            SmartPtr<Tam::Object>(Tam::Models::instance().theRoot()), String(L"Target"), true));
        frame = SmartPtr<Tam::Frame>(new Tam::Frame());
        frame->init();
        // The index is the first column of the table line, hence the "10" in the expected text.
        frame->index(10);
        frame->position(0, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        // The model root outlives a test; folders left on it would carry their points into the
        // next one.
        Tam::Models::instance().theRoot()->rmChild(reference.get(), Tam::ChildFlag::Quiet);
        Tam::Models::instance().theRoot()->rmChild(target.get(), Tam::ChildFlag::Quiet);
    }
    void point(const wchar_t* name, Vec3d<double> p)
    {
        SmartPtr<Tam::Point3d> q(new Tam::Point3d());
        q->init();
        q->setName(String(name));
        q->setPosition(p);
        reference->addChild(q, Tam::ChildFlag::Quiet);
    }
    // Two rows of four at x = -0.3, -0.1, 0.1, 0.3, all on z = 0.5. For i = 5 that gives (-0.1,
    // 0.2, 0.5). The name table holds eight entries, so count must not exceed 8.
    void markers(int count)
    {
        const wchar_t* names[] = {L"Marker_001001", L"Marker_001002", L"Marker_001003", L"Marker_001004",
                                  L"Marker_001005", L"Marker_001006", L"Marker_001007", L"Marker_001008"};
        for (int i = 0; i < count; ++i) point(names[i], {-0.3 + 0.2 * (i % 4), i < 4 ? -0.2 : 0.2, 0.5});
    }
    // The depths alternate between 0.45 and 0.55 so that the corners span a box with room on both
    // sides of the plane z = 0.5.
    void walls()
    {
        point(L"Wall_1", {-0.4, -0.3, 0.45});
        point(L"Wall_2", {0.4, -0.3, 0.55});
        point(L"Wall_3", {0.4, 0.3, 0.45});
        point(L"Wall_4", {-0.4, 0.3, 0.55});
    }

    SmartPtr<Tam::Transform> reference;
    SmartPtr<Tam::Object> target;
    SmartPtr<Tam::Frame> frame;
    scratch_test::ScratchFolder folder{"fqc-frame"};
};

TEST_F(FrameAgainstWall, StatisticsMatchTheGeneratedDistances)
{
    markers(8);
    walls();
    // 64 x 48 grid inside the box at distances uniform in +-15 mm from z = 0.5,
    // every 50th point an outlier 25 mm off, the last column outside the box.
    constexpr int rows = 48, cols = 64;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> offset(-0.015, 0.015);
    std::vector<Tam::ScanPoint> points;
    std::vector<double> inliers;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const float x = c == cols - 1 ? 0.5f : static_cast<float>(-0.3 + 0.6 * c / cols);
            const float y = static_cast<float>(-0.25 + 0.5 * r / rows);
            const int i = r * cols + c;
            // The first outlier is i = 7, row 0, column 7, which is read back below. At z = 0.475
            // it is still inside the box, so only its distance can remove it.
            const double d = i % 50 == 7 ? 0.025 : offset(random);
            const float z = static_cast<float>(0.5 - d);
            points.push_back(at(x, y, z));
            // The distance the visitor measures, from the stored float position.
            if (c != cols - 1 && i % 50 != 7) inliers.push_back(0.5 - static_cast<double>(z));
        }
    // grid takes its points by value, so the vector here keeps the original positions for the
    // comparison at the end.
    SmartPtr<Tam::ScanDataInterf> data = grid(points, rows, cols);
    frame->setScanDataInterf(data);

    const auto file = folder.path() / "table.txt";
    std::FILE* table = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(table);
    Production::FrameDistanceStatistics s;
    ASSERT_TRUE(Production::colorizeFrame(target, frame, table, &s));
    // Closing flushes the buffered line; the file is read back below.
    std::fclose(table);

    // Independent statistics: population mean and standard deviation.
    const double mean = std::accumulate(inliers.begin(), inliers.end(), 0.0) / inliers.size();
    double var = 0;
    for (double d : inliers) var += (d - mean) * (d - mean);
    const double stddev = std::sqrt(var / inliers.size());
    const double lo = *std::min_element(inliers.begin(), inliers.end());
    const double hi = *std::max_element(inliers.begin(), inliers.end());
    EXPECT_NEAR(s.min, lo, 1e-6);
    EXPECT_NEAR(s.max, hi, 1e-6);
    // Twice the tolerance, because the range carries the errors of both min and max.
    EXPECT_NEAR(s.range, hi - lo, 2e-6);
    EXPECT_NEAR(s.mean, mean, 1e-6);
    EXPECT_NEAR(s.stddev, stddev, 1e-6);
    char expected[256];
    std::snprintf(expected, sizeof expected, "10\t0.00\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\n", lo, hi, hi - lo, mean, stddev);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line + "\n", expected);

    // The scan afterwards: the outside column and the outliers removed, the
    // rest at eleven times its distance and coloured by it.
    const Tam::ScanPoint outside = read(*data, cols - 1, 0);
    EXPECT_EQ(outside.x, 0.0f);
    const Tam::ScanPoint outlier = read(*data, 7, 0);
    EXPECT_EQ(outlier.z, 0.0f);
    const Tam::ScanPoint kept = read(*data, 0, 0);
    // Point 0 is neither an outlier nor in the last column. The tolerance is wider because
    // rounding in the distance grows elevenfold too.
    EXPECT_NEAR(0.5 - kept.z, 11 * (0.5 - points[0].z), 1e-5);
}

TEST_F(FrameAgainstWall, TooFewNominalPointsLeaveTheScanAlone)
{
    struct Case {
        const char* name;
        int markerPoints;
        bool wallPoints;
    };
    for (const Case& c : {Case{"two marker points", 2, true}, Case{"no wall points", 8, false}}) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for both cases, so the first case's points have to go: its walls would
        // otherwise still be there for "no wall points".
        for (const SmartPtr<Tam::Object>& child : reference->children()) reference->rmChild(child.get(), Tam::ChildFlag::Quiet);
        markers(c.markerPoints);
        if (c.wallPoints) walls();
        // Both points lie 0.01 m from the wall, within the limit. An exaggerating pass would move
        // them to about 0.39 and 0.61, so unchanged values show that none ran.
        const std::vector<Tam::ScanPoint> points = {at(0, 0, 0.49f), at(0.1f, 0, 0.51f)};
        SmartPtr<Tam::ScanDataInterf> data = grid(points, 1, 2);
        frame->setScanDataInterf(data);
        EXPECT_FALSE(Production::colorizeFrame(target, frame, nullptr));
        EXPECT_EQ(read(*data, 0, 0).z, 0.49f);
        EXPECT_EQ(read(*data, 1, 0).z, 0.51f);
    }
    EXPECT_FALSE(Production::colorizeFrame(nullptr, frame, nullptr));
}

TEST_F(FrameAgainstWall, TheNominalPlaneOfMarkersOnZHalf)
{
    markers(8);
    walls();
    // Points on the plane itself measure 0 whatever their x and y.
    SmartPtr<Tam::ScanDataInterf> data = grid({at(-0.2f, 0.1f, 0.5f), at(0.3f, -0.2f, 0.5f)}, 1, 2);
    frame->setScanDataInterf(data);
    Production::FrameDistanceStatistics s;
    ASSERT_TRUE(Production::colorizeFrame(target, frame, nullptr, &s));
    EXPECT_NEAR(s.min, 0.0, 1e-7);
    EXPECT_NEAR(s.max, 0.0, 1e-7);
    // Both lookups get the target, although the points hang in the reference folder beside it.
    // Markers and walls share that folder, so the counts 8 and 4 also show that the two kinds are
    // kept apart.
    EXPECT_EQ(Production::getNominalMarkerPoints(target).size(), 8u);
    EXPECT_EQ(Production::getNominalWallPoints(target).size(), 4u);
}

} // namespace

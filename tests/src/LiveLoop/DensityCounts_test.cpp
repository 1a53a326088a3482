// The density counts near a spot, read once per cell within a pass.
#include "src/LiveLoop/DensityCounts.h"

#include "tests/src/LiveLoop/DrawingScene.h"

#include <gtest/gtest.h>

using namespace drawing_test;

namespace {

using P = Vek_1_1::Vec3d<double>;

// Cells of 2 cm: (0,0,0) holds 7, (1,0,0) 30, (3,0,0) 90.
void fill(Tam::Sequence& sequence)
{
    Tam::Sequence::Grid& grid = sequence.getPointDensityGrid();
    // The cell size goes in before the first count, because the grid refuses a new size once it
    // holds a cell.
    grid.setCellSize(0.02);
    grid.count(Tam::VoxelKey{0, 0, 0}) = 7;
    grid.count(Tam::VoxelKey{1, 0, 0}) = 30;
    grid.count(Tam::VoxelKey{3, 0, 0}) = 90;
}

TEST(DensityCounts, LargestCountOfTheBlockAroundThePointsCell)
{
    DrawingScene scene;
    fill(*scene.sequence);
    struct Case {
        P world;
        unsigned expected;
        const char* what;
    };
    // Coordinates are floored to cells, not truncated: 0.045 / 0.02 = 2.25 gives cell 2, and
    // -0.015 / 0.02 = -0.75 gives cell -1. Truncation would put the latter in cell 0, whose block
    // reaches the 30 in cell 1.
    const Case cases[] = {
        {{0.005, 0.005, 0.005}, 30, "own cell 7, its neighbour 30"},
        {{0.045, 0.0, 0.0}, 90, "cell 2 sees 1 and 3"},
        {{-0.015, 0.019, 0.019}, 7, "cell (-1,0,0) sees only (0,0,0)"},
        {{0.105, 0.0, 0.0}, 0, "cell 5: no cell within one step"},
        {{0.005, 0.045, 0.0}, 0, "two cells off in y"},
    };
    Tam::DensityCounts counts;
    for (const Case& c : cases) EXPECT_EQ(counts.maxNear(*scene.sequence, c.world), c.expected) << c.what;
    // The same cases again with a pass open: their blocks overlap, so later lookups meet cells
    // that earlier ones have already read, and the answers must not change.
    const Tam::DensityPass pass(counts, *scene.sequence);
    for (const Case& c : cases) EXPECT_EQ(counts.maxNear(*scene.sequence, c.world), c.expected) << c.what << " (pass)";
}

TEST(DensityCounts, APassKeepsItsFirstLookAndTheNextPassReadsAgain)
{
    DrawingScene scene;
    fill(*scene.sequence);
    Tam::DensityCounts counts;
    // Both points lie in cell (0,0,0), so they ask for the same block.
    const P nearOrigin(0.005, 0.005, 0.005), sameCell(0.015, 0.001, 0.019);
    {
        const Tam::DensityPass pass(counts, *scene.sequence);
        EXPECT_EQ(counts.maxNear(*scene.sequence, nearOrigin), 30u);
        // Written after the first look: (0,1,0) belongs to the block already read, (6,0,0) does
        // not.
        scene.sequence->getPointDensityGrid().count(Tam::VoxelKey{0, 1, 0}) = 60;
        scene.sequence->getPointDensityGrid().count(Tam::VoxelKey{6, 0, 0}) = 50;
        EXPECT_EQ(counts.maxNear(*scene.sequence, sameCell), 30u) << "the block was looked at in this pass";
        // This point is in cell (1,1,0). Its block holds (0,1,0), remembered as empty despite the
        // 60 now in the grid, so the 30 of (1,0,0) is the largest.
        EXPECT_EQ(counts.maxNear(*scene.sequence, P(0.025, 0.025, 0.0)), 30u) << "(0, 1, 0) too, as 0";
        EXPECT_EQ(counts.maxNear(*scene.sequence, P(0.105, 0.005, 0.005)), 50u) << "cells new to the pass";
    }
    EXPECT_EQ(counts.maxNear(*scene.sequence, sameCell), 60u) << "outside a pass";
    const Tam::DensityPass next(counts, *scene.sequence);
    EXPECT_EQ(counts.maxNear(*scene.sequence, nearOrigin), 60u);
}

// Many dots in few cells: the sparse colouring, which reads each cell once,
// paints what the spots drawn one by one, each reading the grid, paint.
TEST(DensityCounts, SparseColouringPaintsWhatSpotsDrawnOneByOnePaint)
{
    DrawingScene scene;
    scene.sequence->flags(0x2 | 0x4);
    scene.set<double>(L"PointDensityAlpha", 1.0);
    scene.set<int>(L"PointGridCircleRadius", 2);
    const cv::Mat grey(200, 200, CV_8UC3, cv::Scalar(90, 90, 90));
    const SmartPtr<Tam::Frame> frame = scene.addFrame(grey, 1);
    cv::Mat dots(0, 5, CV_32F);
    std::vector<cv::Vec3d> counted;
    for (int y = 10; y < 190; y += 9)
        for (int x = 10; x < 190; x += 9) {
            const float row[5] = {float(x), float(y), float(x * 0.001), float(y * 0.001), 1.f};
            // push_back copies the row, so the header over the local array need not outlive this
            // iteration.
            dots.push_back(cv::Mat(1, 5, CV_32F, const_cast<float*>(row)));
            if ((x + y) % 4 == 0) counted.emplace_back(x * 0.001, y * 0.001, 1.0);
        }
    frame->depthData()->sparse(dots);
    Tam::Sequence::Grid& grid = scene.sequence->getPointDensityGrid();
    grid.setCellSize(0.02);
    unsigned n = 3;
    // 113 is prime, so n never becomes 0; the values (21, 34, 12, 84, 23, 48, 110, ...) fall on
    // both sides of the threshold of 100 used below. Points sharing a cell overwrite each other,
    // and the last one counts.
    for (const cv::Vec3d& p : counted) grid.count(P(p[0], p[1], p[2])) = (n = n * 7 % 113);

    LiveFrameDrawing drawing(scene.options());
    const LiveDrawInputs in = scene.inputs(1.0);
    cv::Mat coloured = grey.clone();
    drawing.colorizePointDensity(in, frame.get(), coloured);

    cv::Mat oneByOne = grey.clone();
    // (20 mm / 2 mm) squared = 100 points per cell.
    const unsigned threshold = 100; // 2 cm cells at the default 2 mm spacing
    for (int r = 0; r < dots.rows; ++r) {
        const float* d = dots.ptr<float>(r);
        drawing.drawCircleForDensityAroundPoint(in, oneByOne, int(d[0]), int(d[1]), *frame, {d[2], d[3], d[4]},
                                                threshold, 4);
    }
    // Without this check, two pictures left blank would pass the comparison below.
    EXPECT_GT(cv::norm(coloured, grey, cv::NORM_L1), 0.0) << "spots were drawn";
    EXPECT_EQ(cv::norm(coloured, oneByOne, cv::NORM_INF), 0.0);
}

} // namespace

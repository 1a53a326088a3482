// The point density grid: cell keys, neighbours, and counting one frame of
// scan points per update.
#include "src/DataStructures/PointDensityGrid.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/VoxelGrid.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

using Grid = VoxelGrid<unsigned int, Vec3d<double>>;

TEST(VoxelGrid, CellKeysFloorTowardsMinusInfinity)
{
    const Grid grid(Vec3d<double>(0, 0, 0), 0.05);
    struct Case {
        Vec3d<double> point;
        VoxelKey key;
    };
    for (const Case& c : {Case{{0.049, 0, 0}, {0, 0, 0}}, Case{{-0.001, 0, 0}, {-1, 0, 0}}, Case{{0.05, 0, 0}, {1, 0, 0}},
                          Case{{0, -0.075, 0.1}, {0, -2, 2}}})
        EXPECT_EQ(grid.key(c.point), c.key) << c.point.x << " " << c.point.y << " " << c.point.z;
    const Grid shifted(Vec3d<double>(1, 1, 1), 0.5);
    EXPECT_EQ(shifted.key(Vec3d<double>(0.9, 1.0, 1.6)), (VoxelKey{-1, 0, 1}));
}

TEST(VoxelGrid, NeighboursOfExistingCellsOnly)
{
    Grid grid;
    EXPECT_DOUBLE_EQ(grid.cellSize(), 0.25);
    std::vector<unsigned> out;
    ++grid.count(VoxelKey{0, 0, 0});
    grid.neighbours(VoxelKey{0, 0, 0}, out, false);
    EXPECT_TRUE(out.empty());
    grid.neighbours(VoxelKey{0, 0, 0}, out, true);
    EXPECT_EQ(out, (std::vector<unsigned>{1}));

    grid.count(VoxelKey{1, 1, 1}) = 5;
    grid.count(VoxelKey{-1, 0, 0}) = 3;
    grid.count(VoxelKey{2, 0, 0}) = 9;  // outside the block
    out.clear();
    grid.neighbours(VoxelKey{0, 0, 0}, out, false);
    EXPECT_EQ(out, (std::vector<unsigned>{3, 5}));  // x = -1 comes first
    EXPECT_EQ(grid.countIfPresent(VoxelKey{7, 7, 7}), 0u);
    EXPECT_EQ(grid.cellCount(), 4u);

    EXPECT_FALSE(grid.setCellSize(0.1));
    EXPECT_DOUBLE_EQ(grid.cellSize(), 0.25);
    grid.clear();
    EXPECT_TRUE(grid.setCellSize(0.1));
    Grid copy;
    copy = grid;
    EXPECT_DOUBLE_EQ(copy.cellSize(), 0.1);
}

class DensityGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequence = SmartPtr<Sequence>(new Sequence());
        sequence->init();
    }
    // A frame at the identity pose with `points` loaded scan points along x.
    SmartPtr<Frame> addFrame(std::uint32_t flags, const std::vector<ScanPoint>& points)
    {
        SmartPtr<Frame> f(new Frame());
        f->init();
        f->index(sequence->frames()->size() + 1);
        f->flags(flags);
        SmartPtr<ScanDataInterf> data(new ScanDataInterf(points));
        data->load(-1);
        f->setScanDataInterf(data);
        EXPECT_TRUE(sequence->add(f));
        return f;
    }
    static std::vector<ScanPoint> pointsAt(std::initializer_list<float> xs)
    {
        std::vector<ScanPoint> out;
        for (float x : xs) {
            ScanPoint p;
            p.x = x;
            out.push_back(p);
        }
        return out;
    }
    unsigned count(double x) { return sequence->getPointDensityGrid().countIfPresent(sequence->getPointDensityGrid().key(Vec3d<double>(x, 0, 0))); }

    SmartPtr<Sequence> sequence;
};

TEST_F(DensityGridTest, EachFrameIsCountedOnceNewestFirst)
{
    const auto older = addFrame(DenseScan, pointsAt({0.01f, 0.02f}));
    const auto newer = addFrame(SparseScan, pointsAt({-0.001f}));
    const auto plain = addFrame(PoseValid, pointsAt({0.3f}));
    sequence->updatePointDensityGrid();
    EXPECT_TRUE(newer->flags() & InDensityGrid);
    EXPECT_FALSE(older->flags() & InDensityGrid);
    EXPECT_EQ(count(-0.001), 1u);
    EXPECT_EQ(count(0.01), 0u);
    sequence->updatePointDensityGrid();
    EXPECT_EQ(count(0.01), 2u);
    sequence->updatePointDensityGrid();  // nothing left
    EXPECT_EQ(count(0.01), 2u);
    EXPECT_EQ(count(0.3), 0u);
    EXPECT_FALSE(plain->flags() & InDensityGrid);
    EXPECT_EQ(sequence->pointDensityGridLockDepth(), 0);
}

TEST_F(DensityGridTest, FrameWithoutLoadedPointsIsMarkedButNotCounted)
{
    const auto f = addFrame(DenseScan, pointsAt({0.01f}));
    f->getScanDataInterf()->unload();
    sequence->updatePointDensityGrid();
    EXPECT_TRUE(f->flags() & InDensityGrid);
    EXPECT_EQ(sequence->getPointDensityGrid().cellCount(), 0u);
}

TEST_F(DensityGridTest, PointsAreTakenThroughTheFramePose)
{
    const auto f = addFrame(DenseScan, pointsAt({0.0f}));
    f->position(1.0, 2.0, 3.0, 0.0, 0.0, 0.0);
    sequence->updatePointDensityGrid();
    const Vec3d<double> expected = f->from(Vec3d<double>(0, 0, 0));
    auto& grid = sequence->getPointDensityGrid();
    EXPECT_EQ(grid.countIfPresent(grid.key(expected)), 1u);
}

TEST_F(DensityGridTest, FunctorOnAWorkerAndReadersUnderTheLock)
{
    for (int i = 0; i < 20; ++i) addFrame(DenseScan, pointsAt({0.01f, 0.2f, 0.4f}));
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) UpdatePointDensityGridFunctor(sequence).call();
    });
    unsigned seen = 0;
    while (seen < 20) {
        sequence->aquirePointDensityGridLock();
        seen = count(0.2);
        sequence->releasePointDensityGridLock();
    }
    worker.join();
    EXPECT_EQ(count(0.4), 20u);
    UpdatePointDensityGridFunctor(SmartPtr<Sequence>()).call();
}

} // namespace

// The merged scan of many frames' sparse scans: its grid, its coordinates,
// which frames take part and what becomes of them.
#include "tests/support/CreatorFixture.h"
#include "tests/src/Processing/DotFrames.h"

#include "src/Base/SharedHelpers.h"
#include "src/Processing/MergeScansCreator.h"
#include "src/Processing/SimpleSparseScanCreator.h"

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace creator_test;
using namespace Tamv6m2p4i30t0;

class MergeScans : public CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        setCamera(320, 240, 300.0);
    }

    // A frame whose sparse scan (one column) holds `n` points at distinct places.
    SmartPtr<Frame> scanFrame(int n, const Pose& pose, std::uint32_t index)
    {
        SmartPtr<Frame> f = addFrame(pose, PoseValid | SparseScan, index);
        SmartPtr<ScanDataXYZ> scan = FrameBasedScanCreator::newScan(L"Tolvane", n, 1, false);
        for (int i = 0; i < n; ++i) {
            ScanPoint p;
            p.x = 0.01f * static_cast<float>(i);
            p.y = 0.001f * static_cast<float>(index);
            p.z = 1.0f;
            p.r = static_cast<std::uint8_t>(i);
            p.g = static_cast<std::uint8_t>(index);
            p.flags = static_cast<std::uint8_t>(i % 2); // colour and reflectance records both
            scan->getScanDataInterf()->writePoint(0, i, p);
        }
        f->setPointSet(scan);
        return f;
    }
};

TEST_F(MergeScans, OneRowPerContributingFrameInTheFirstFramesCoordinates)
{
    const Pose first = lookingFrom({0, 0, 0}, 0.0), second = lookingFrom({0.2, 0, 0}, 0.3), third = lookingFrom({0, 0.1, 0.1});
    const SmartPtr<Frame> a = scanFrame(10, first, 1), b = scanFrame(25, second, 2), c = scanFrame(30, third, 3);
    const SmartPtr<Frame> bystander = addFrame(lookingFrom({1, 0, 0}), PoseValid, 4); // no sparse scan
    SmartPtr<MergeScansCreator> merge(new MergeScansCreator(sequence, {a, b, bystander, c}));
    merge->start(true);

    // The folder holds the bystander and the merged frame instead of the three.
    Frames* frames = sequence->frames();
    ASSERT_EQ(frames->size(), 2u);
    Frame* merged = frames->get(1u);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(frames->get(0u), bystander.get());
    EXPECT_EQ(merged->index(), MergeScansCreator::kMergedFrameIndex);
    EXPECT_EQ(merged->flags(), static_cast<std::uint32_t>(PoseValid | MergedScan));
    EXPECT_EQ(merged->getTrafoOut(), a->getTrafoOut());
    EXPECT_EQ(dynamic_cast<Attr<std::uint32_t>*>(merged->getAttribute(BaseToken::Layer))->value(),
              static_cast<std::uint32_t>(Models::instance().context(-1)->getLayerManager()->getID(String(ObjNames::key(0)))));
    const SmartPtr<ScanDataXYZ> scan = merged->getPointSet();
    EXPECT_EQ(scan->name(), String(L"TolvaneKZN"));
    EXPECT_TRUE(scan->normalsAvailable());
    ASSERT_EQ(scan->sizeRows(), 3);
    ASSERT_EQ(scan->sizeCols(), 30);

    const SmartPtr<ScanDataInterf> grid = merged->getScanDataInterf();
    const int counts[] = {10, 25, 30};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 30; ++col) {
            ScanPoint p;
            ASSERT_TRUE(grid->readPoint(col, row, p));
            if (col >= counts[row]) {
                EXPECT_TRUE(isFiller(p)) << row << "," << col;
                continue;
            }
            EXPECT_EQ(p.r, col);                 // the source record's colour bytes ...
            EXPECT_EQ(p.flags, col % 2);         // ... and flag byte
            if (row == 0) {                      // the first frame's points keep their coordinates
                EXPECT_FLOAT_EQ(float(p.x), 0.01f * static_cast<float>(col));
                EXPECT_FLOAT_EQ(float(p.z), 1.0f);
            }
        }
    }
    // The second frame stands at (0.2, 0, 0) turned 0.3 rad about y; the
    // first (the merged frame) at the origin unturned. Its point (0.01 col,
    // 0.002, 1) lies at (0.2 + 0.01 col cos 0.3 + sin 0.3, 0.002,
    // cos 0.3 - 0.01 col sin 0.3) in the merged frame.
    for (const auto& [col, x, z] : {std::tuple{0, 0.495520207, 0.955336489}, std::tuple{24, 0.724800964, 0.884411640}}) {
        ScanPoint p;
        ASSERT_TRUE(grid->readPoint(col, 1, p));
        EXPECT_NEAR(float(p.x), x, 1e-6) << col;
        EXPECT_NEAR(float(p.y), 0.002, 1e-6) << col;
        EXPECT_NEAR(float(p.z), z, 1e-6) << col;
    }
    // The merged frames keep their points until the saving step lets them go.
    EXPECT_EQ(merge->mergedAway().size(), 3u);
    for (const auto& f : {a, b, c}) EXPECT_TRUE(f->hasValidData());
    merge->unloadMergedScans();
    for (const auto& f : {a, b, c}) EXPECT_FALSE(f->hasValidData());
    EXPECT_EQ(merge->frames().size(), 4u);
    // Reflectance of the written records only: the least a colour (1, 1, 0) of frame 1, the greatest
    // the intensity 28 + 3 * 256 of frame 3; the fillers' blue does not count.
    EXPECT_EQ(scan->reflStat().min, 8);
    EXPECT_EQ(scan->reflStat().max, 28 + 3 * 256);
    EXPECT_GT(scan->distStat().max, 1.0);
}

TEST_F(MergeScans, DotsOfAFrameWithoutLoadedScanAreColouredFromItsImage)
{
    setSensor(pinhole(320, 240, 300.0));
    SmartPtr<Frame> f = addFrame(lookingFrom({0, 0, 0}), PoseValid | SparseScan, 1);
    f->depthData()->sparse(surfaceDots(plane({0, 0, 1}, 1.0), 320, 240, 300.0, 40));
    f->colorData()->colorImg() = gradientImage(320, 240);
    const cv::Mat dots = f->depthData()->sparse();
    SmartPtr<MergeScansCreator> merge(new MergeScansCreator(sequence, {f}));
    merge->start(true);
    Frame* merged = sequence->frames()->get(0u);
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(merged->getPointSet()->sizeCols(), dots.rows);
    ScanPoint p;
    merged->getScanDataInterf()->readPoint(3, 0, p);
    EXPECT_FLOAT_EQ(float(p.x), dots.at<float>(3, 2));
    EXPECT_EQ(p.b, std::lrint(dots.at<float>(3, 0)) % 256);
    EXPECT_EQ(p.g, std::lrint(dots.at<float>(3, 1)) % 256);
    EXPECT_EQ(p.flags, 1);
}

TEST_F(MergeScans, NothingChangesWithoutAContributingFrame)
{
    const SmartPtr<Frame> plain = addFrame(lookingFrom({0, 0, 0}), PoseValid, 1);
    SmartPtr<Frame> empty = addFrame(lookingFrom({0, 0, 0}), PoseValid | SparseScan, 2); // flag, but no points
    for (const std::vector<SmartPtr<Frame>>& given : {std::vector<SmartPtr<Frame>>{plain, empty},
                                                      std::vector<SmartPtr<Frame>>{}}) {
        SmartPtr<MergeScansCreator> merge(new MergeScansCreator(sequence, given));
        merge->start(true);
        EXPECT_EQ(sequence->frames()->size(), 2u);
    }
    SmartPtr<MergeScansCreator> orphan(new MergeScansCreator(SmartPtr<Sequence>(), {plain}));
    orphan->start(true);
    EXPECT_EQ(sequence->frames()->size(), 2u);
    EXPECT_EQ(logged(L"No frame with a sparse scan to merge"), 1);
}

TEST_F(MergeScans, SparseScansOfARecordingBecomeOne)
{
    setSensor(pinhole(320, 240, 300.0));
    std::vector<SmartPtr<Frame>> frames;
    for (std::uint32_t i = 1; i <= 5; ++i) {
        SmartPtr<Frame> f = addFrame(lookingFrom({0.01 * i, 0, 0}), PoseValid, i);
        f->depthData()->sparse(surfaceDots(plane({0, 0, 1}, 1.0 + 0.01 * i), 320, 240, 300.0, 30, i));
        f->colorData()->colorImg() = gradientImage(320, 240);
        SmartPtr<SimpleSparseScanCreator>(new SimpleSparseScanCreator(sequence, {f}, 0))->start(true);
        frames.push_back(f);
    }
    std::vector<SmartPtr<Frame>> sparse = sequence->frames()->fields([](Frame* f) { return (f->flags() & SparseScan) != 0; });
    ASSERT_EQ(sparse.size(), 5u);
    SmartPtr<MergeScansCreator>(new MergeScansCreator(sequence, sparse))->start(true);
    ASSERT_EQ(sequence->frames()->size(), 1u);
    const Frame* merged = sequence->frames()->get(0u);
    EXPECT_EQ(merged->getPointSet()->sizeRows(), 5);
    // Every point lies on its frame's plane, seen from the first frame: frame
    // i looks along +z from (0.01 i, 0, 0), its plane is world z = 1 + 0.01 i,
    // and the merged frame (frame 1's pose) is the world moved by 0.01 along x.
    const std::vector<ScanPoint> records = scanRecords(*merged);
    const int cols = merged->getPointSet()->sizeCols();
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < frames[static_cast<std::size_t>(row)]->depthData()->sparse().rows; ++col) {
            const ScanPoint& p = records[static_cast<std::size_t>(row * cols + col)];
            ASSERT_NEAR(p.z, 1.0 + 0.01 * (row + 1), 1e-5);
        }
}

// Five frames 1 cm apart see a plane tilted 30 degrees about x, with dots
// about a centimetre apart: merged, the points get the plane's normal on the
// scanners' side, (0, -sin 30, -cos 30), up to the 16-bit code's steps (well
// under a degree), the fit being exact on dots without noise. Points at the
// plane's rim with neighbours nearly in a line may tilt: a few in a hundred.
TEST_F(MergeScans, EveryPointGetsItsSurfacesNormalTurnedToItsScanner)
{
    setSensor(pinhole(320, 240, 300.0));
    const cv::Vec3d n(0.0, 0.5, std::sqrt(0.75));
    std::vector<SmartPtr<Frame>> frames;
    for (std::uint32_t i = 1; i <= 5; ++i) {
        SmartPtr<Frame> f = addFrame(lookingFrom({0.01 * i, 0, 0}), PoseValid | SparseScan, i);
        // The plane n . X = 1 in the world, in frame i's coordinates (moved by 0.01 i along x).
        f->depthData()->sparse(surfaceDots(plane(n, 1.0), 320, 240, 300.0, 3, i));
        f->colorData()->colorImg() = gradientImage(320, 240);
        frames.push_back(f);
    }
    SmartPtr<MergeScansCreator>(new MergeScansCreator(sequence, frames))->start(true);
    const Frame* merged = sequence->frames()->get(0u);
    ASSERT_NE(merged, nullptr);
    const std::vector<ScanPoint> records = scanRecords(*merged);
    const cv::Vec3d facing = -n;
    std::vector<double> degrees;
    for (const ScanPoint& p : records) {
        if (isFiller(p)) continue;
        const Vek_1_1::Vec3d<double> normal = unpackNormal16(p.normal);
        const double cosine = normal.x * facing[0] + normal.y * facing[1] + normal.z * facing[2];
        degrees.push_back(std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / CV_PI);
    }
    ASSERT_GT(degrees.size(), 5u * 5000u);
    std::sort(degrees.begin(), degrees.end());
    EXPECT_LT(degrees[degrees.size() / 2], 0.5) << "median, degrees";
    EXPECT_LT(degrees[degrees.size() * 97 / 100], 1.5) << "97th percentile, degrees";
    EXPECT_LT(degrees.back(), 90.0) << "none turned away from its scanner";
}

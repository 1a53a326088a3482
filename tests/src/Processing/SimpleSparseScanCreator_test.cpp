// The scan of one scanner frame from its dots: the one-column sparse scan and
// the interpolated grid, their filters, limits and place in the project.
#include "tests/support/CreatorFixture.h"
#include "tests/src/Processing/DotFrames.h"

#include "src/Processing/SimpleSparseScanCreator.h"

#include "TamLib/LayerManager.h"

#include <cmath>

using namespace creator_test;
using namespace Tamv6m2p4i30t0;

// Fixture for one-frame scans. A test builds a frame with dotFrame, hands it to run, and then
// reads flags, hide type and scan back from that same frame, which the creator changes in place.
class SimpleSparse : public CreatorFixture {
protected:
    static constexpr int kWidth = 320, kHeight = 240;
    // In pixels. Camera, sensor and the dots of surfaceDots all use this value, so a point and its
    // pixel belong together: column = x / z * 300 + 160.
    static constexpr double kFocal = 300.0;

    void SetUp() override
    {
        CreatorFixture::SetUp();
        setCamera(kWidth, kHeight, kFocal);
        setSensor(pinhole(kWidth, kHeight, kFocal));
    }

    // Frames that share a test get different indices. The gradient image encodes each pixel's own
    // position in its colour, which lets a test tell from a record's colour which pixel it was
    // read from.
    SmartPtr<Frame> dotFrame(const cv::Mat& dots, std::uint32_t flags = PoseValid, std::uint32_t index = 1)
    {
        SmartPtr<Frame> f = addFrame(lookingFrom({0, 0, 0}), flags, index);
        f->depthData()->sparse(dots);
        f->colorData()->colorImg() = gradientImage(kWidth, kHeight);
        return f;
    }

    // Takes the sequence as an argument so that a test can pass an empty one; the overload below
    // uses the fixture's. Callers read the frame right after this returns, so the scan has to be
    // complete when start(true) comes back.
    static void run(const SmartPtr<Frame>& f, std::uint32_t kind, SmartPtr<Sequence> s)
    {
        SmartPtr<SimpleSparseScanCreator> c(new SimpleSparseScanCreator(std::move(s), {f}, kind));
        c->start(true);
    }
    void run(const SmartPtr<Frame>& f, std::uint32_t kind = SimpleSparseScanCreator::ScanKindSparse)
    {
        run(f, kind, sequence);
    }
};

TEST_F(SimpleSparse, TenDotsMakeAOneColumnScanOfTheDotsNineMakeNone)
{
    const cv::Mat all = surfaceDots(plane(cv::normalize(cv::Vec3d(0.3, 0, -1)), -1.0), kWidth, kHeight, kFocal, 20);
    ASSERT_GT(all.rows, 100);
    const SmartPtr<Frame> nine = dotFrame(all.rowRange(0, 9).clone(), PoseValid, 1);
    run(nine);
    // Too few dots is decided before the frame is touched: neither its flags nor its hide type
    // change, unlike a frame whose dots are all refused by the distance limit.
    EXPECT_EQ(nine->flags(), static_cast<std::uint32_t>(PoseValid));
    EXPECT_EQ(nine->ObjectHideType(), 0);
    EXPECT_EQ(nine->getScanDataInterf(), nullptr);

    const SmartPtr<Frame> f = dotFrame(all, PoseValid, 2);
    run(f);
    EXPECT_EQ(f->flags(), static_cast<std::uint32_t>(PoseValid | SparseScan));
    EXPECT_EQ(f->ObjectHideType(), 1);
    const SmartPtr<ScanDataXYZ> scan = f->getPointSet();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->name(), String(L"Tolvane"));
    EXPECT_EQ(scan->sizeRows(), all.rows);
    EXPECT_EQ(scan->sizeCols(), 1);
    EXPECT_TRUE(scan->normalsAvailable());
    EXPECT_EQ(scan->getUuid(), f->id());
    EXPECT_EQ(sequence->frames()->get(f->id()), f.get());
    const std::vector<ScanPoint> records = scanRecords(*f);
    double minD = 1e9, maxD = 0;
    int minR = 1 << 30, maxR = 0;
    for (int i = 0; i < all.rows; ++i) {
        const ScanPoint& p = records[static_cast<std::size_t>(i)];
        ASSERT_EQ(float(p.z), all.at<float>(i, 4)) << i; // frame coordinates, dot order
        // Green and blue hold the row and column modulo 256, so a dot at column 300 must show blue
        // 44.
        const long x = std::lrint(all.at<float>(i, 0)), y = std::lrint(all.at<float>(i, 1));
        EXPECT_EQ(p.r, 7);
        EXPECT_EQ(p.g, y % 256);
        EXPECT_EQ(p.b, x % 256);
        EXPECT_EQ(p.flags, 1);
        EXPECT_NE(p.normal, 0); // a tilted plane: the normal is not (0, 0, 1)
        const double d = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
        minD = std::min(minD, d);
        maxD = std::max(maxD, d);
        minR = std::min(minR, p.reflectance());
        maxR = std::max(maxR, p.reflectance());
    }
    // The expected extremes are distances from the frame's origin, not depths, recomputed from the
    // stored records.
    EXPECT_NEAR(scan->distStat().min, minD, 1e-4);
    EXPECT_NEAR(scan->distStat().max, maxD, 1e-4);
    EXPECT_EQ(scan->reflStat().min, minR);
    EXPECT_EQ(scan->reflStat().max, maxR);
}

TEST_F(SimpleSparse, OnlyDotsWithinTheDistanceLimitCount)
{
    sequence->filterMaxDistance(2.0);
    // The plane lies at depth 1, and even an image corner is only about 1.2 from the camera, so
    // the limit of 2 refuses none but the three dots altered below.
    cv::Mat dots = surfaceDots(plane({0, 0, 1}, 1.0), kWidth, kHeight, kFocal, 20);
    dots.at<float>(0, 2) = dots.at<float>(0, 3) = dots.at<float>(0, 4) = 0.0f; // at the origin
    dots.at<float>(1, 4) = 2.0f;                                                // exactly at the limit
    dots.at<float>(2, 4) = 3.0f;
    const SmartPtr<Frame> f = dotFrame(dots);
    run(f);
    const std::vector<ScanPoint> records = scanRecords(*f);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(dots.rows - 3));
    // Rows 0 to 2 are dropped without leaving gaps, so the first record comes from row 3.
    EXPECT_EQ(float(records[0].z), dots.at<float>(3, 4));

    // Every dot refused: no scan, but the frame is hidden already.
    sequence->filterMaxDistance(0.5);
    const SmartPtr<Frame> far = dotFrame(surfaceDots(plane({0, 0, 1}, 1.0), kWidth, kHeight, kFocal, 20), PoseValid, 2);
    run(far);
    EXPECT_EQ(far->ObjectHideType(), 1);
    EXPECT_FALSE(far->flags() & SparseScan);
    EXPECT_EQ(far->getScanDataInterf(), nullptr);

    // No valid pose, or no sequence: nothing.
    const SmartPtr<Frame> lost = dotFrame(dots, 0, 3);
    // Without PoseValid the run ends before the step that hides the frame.
    run(lost);
    run(far, SimpleSparseScanCreator::ScanKindSparse, SmartPtr<Sequence>());
    EXPECT_EQ(lost->ObjectHideType(), 0);
}

TEST_F(SimpleSparse, AtMost65535DotsInIndexOrderAndNoNormalsWhenSwitchedOff)
{
    setOption<bool>(L"CalcSparseNormals", false);
    // More rows than the 65535 that a scan may take, so the last 4465 must be cut.
    cv::Mat dots(70000, 9, CV_32F, cv::Scalar(0));
    for (int i = 0; i < dots.rows; ++i) {
        dots.at<float>(i, 0) = static_cast<float>(i % kWidth);
        dots.at<float>(i, 1) = static_cast<float>((i / kWidth) % kHeight);
        // Depth grows with the row index, which makes it a label: a record's z tells which row it
        // came from.
        dots.at<float>(i, 4) = 1.0f + 1e-5f * static_cast<float>(i);
    }
    const SmartPtr<Frame> f = dotFrame(dots);
    // Built by hand rather than through run, because the option has to change between construction
    // and start.
    SmartPtr<SimpleSparseScanCreator> c(new SimpleSparseScanCreator(sequence, {f}, SimpleSparseScanCreator::ScanKindSparse));
    setOption<bool>(L"CalcSparseNormals", true); // the creator keeps what it read when it was built
    EXPECT_FALSE(c->calcNormals());
    c->start(true);
    const SmartPtr<ScanDataXYZ> scan = f->getPointSet();
    ASSERT_EQ(scan->sizeRows(), 65535);
    EXPECT_FALSE(scan->normalsAvailable());
    const std::vector<ScanPoint> records = scanRecords(*f);
    // The last record is row 65534, so the surplus is cut from the end and the dots are not
    // thinned out evenly.
    EXPECT_EQ(float(records.back().z), dots.at<float>(65534, 4));
    for (const ScanPoint& p : records) ASSERT_EQ(p.normal, 0);
}

TEST_F(SimpleSparse, InterpolatedKindCoversTheColourImage)
{
    // Dots on the left half only: the right half has no depth.
    const Surface leftHalf = [](const cv::Vec3d& ray) { return ray[0] < 0 ? 0.8 : 0.0; };
    // One dot every 8 pixels, far sparser than the grid, so most cells read below have to be
    // interpolated.
    const SmartPtr<Frame> f = dotFrame(surfaceDots(leftHalf, kWidth, kHeight, kFocal, 8));
    run(f, SimpleSparseScanCreator::ScanKindInterpolated);
    EXPECT_EQ(f->flags(), static_cast<std::uint32_t>(PoseValid | MultiSparseScan));
    const SmartPtr<ScanDataXYZ> scan = f->getPointSet();
    ASSERT_EQ(scan->sizeRows(), kHeight);
    ASSERT_EQ(scan->sizeCols(), kWidth);
    EXPECT_TRUE(scan->normalsAvailable());
    const LayerManager* layers = Models::instance().context(-1)->getLayerManager();
    // The frame's layer attribute holds a numeric id, so the name is looked up in the layer
    // manager before comparing.
    EXPECT_EQ(dynamic_cast<Attr<std::uint32_t>*>(f->getAttribute(BaseToken::Layer))->value(),
              static_cast<std::uint32_t>(layers->getID(String(L"InterpolatedScans"))));
    const SmartPtr<ScanDataInterf> grid = f->getScanDataInterf();
    int measured = 0;
    // Within the dotted area, less its hull's ragged edge.
    for (int r = 10; r < kHeight - 10; r += 7)
        for (int c = 10; c < kWidth - 10; c += 7) {
            ScanPoint p;
            ASSERT_TRUE(grid->readPoint(c, r, p));
            if (isFiller(p)) {
                // Half the width is 160; the last dot column may lie up to one 8 pixel step short
                // of it, so fillers are accepted from column 152 on.
                EXPECT_GE(c, kWidth / 2 - 8) << c << "," << r; // only where there are no dots
                continue;
            }
            ++measured;
            EXPECT_LT(c, kWidth / 2 + 1);
            EXPECT_NEAR(float(p.z), 0.8, 1e-5);
            // Projects the point back into the image. For column 100 at depth 0.8, x is -0.16, and
            // -0.16 / 0.8 * 300 + 160 gives 100 again.
            EXPECT_NEAR(float(p.x) / float(p.z) * kFocal + kWidth / 2.0, c, 0.5); // row r at scan row r
            EXPECT_NEAR(float(p.y) / float(p.z) * kFocal + kHeight / 2.0, r, 0.5);
            EXPECT_EQ(p.b, c % 256);
            EXPECT_EQ(p.g, r % 256);
            EXPECT_EQ(p.normal, 0x2000); // (0, 0, -1): facing the camera
        }
    // The loops visit 32 rows and, up to column 160, 22 columns, 704 cells in all; the bound keeps
    // the test from passing on a grid of fillers.
    EXPECT_GT(measured, 500);
    // Cells without depth must stay out of the statistics, since a filler at the origin would pull
    // the minimum to 0.
    EXPECT_GT(scan->distStat().min, 0.79);
}

// The host's scan-point store: the organised grid of a scan, its point set,
// the walk with a transform and with write access, and the statistics and
// memory figures the scan writers rely on.
#include "TamLib/AppInterface.h"
#include "TamLib/ScanDataXYZ.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

ScanPoint pointAt(float x, float y, float z, std::uint8_t flags = 0)
{
    ScanPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.flags = flags;
    return p;
}

// Records what a walk hands over, and optionally paints the stored records.
class Recorder : public ScanPtVisitor {
public:
    Recorder() : ScanPtVisitor(0, -1) {}
    int visit(const ScanPoint& point) override
    {
        seen.push_back(point);
        if (ScanPoint* record = pointRecord()) record->g = 77;
        return stopAfter > 0 && static_cast<int>(seen.size()) >= stopAfter;
    }
    std::vector<ScanPoint> seen;
    int stopAfter = 0;
};

} // namespace

TEST(ScanPointStore, GridIsAddressedByColumnAndRowAndWalkedRowByRow)
{
    SmartPtr<ScanDataXYZ> scan(new ScanDataXYZ(Vek_1_1::String(L"Tolvane"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    scan->setSize(2, 3); // before an interface exists: kept for the block interface
    EXPECT_EQ(scan->numPoints(), 6);
    scan->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataBlockInterf(*scan)));
    const SmartPtr<ScanDataInterf> grid = scan->getScanDataInterf();
    EXPECT_EQ(grid->getPointSet(), scan.get());
    ASSERT_EQ(grid->rows(), 2);
    ASSERT_EQ(grid->cols(), 3);
    EXPECT_TRUE(grid->isLoaded());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(grid->writePoint(c, r, pointAt(static_cast<float>(c), static_cast<float>(r), 1)));
    for (auto [c, r] : {std::pair{3, 0}, std::pair{0, 2}, std::pair{-1, 0}, std::pair{0, -1}}) {
        ScanPoint p;
        EXPECT_FALSE(grid->readPoint(c, r, p)) << c << "," << r;
        EXPECT_FALSE(grid->writePoint(c, r, p)) << c << "," << r;
    }
    ScanPoint p;
    ASSERT_TRUE(grid->readPoint(2, 1, p));
    EXPECT_EQ(float(p.x), 2.0f);
    EXPECT_EQ(float(p.y), 1.0f);

    Recorder walk;
    EXPECT_EQ(grid->runScanPtVisitor(walk, ScanDataInterf::AllPoints), 0);
    ASSERT_EQ(walk.seen.size(), 6u);
    EXPECT_EQ(float(walk.seen[3].x), 0.0f); // row 1 starts after the three columns of row 0
    EXPECT_EQ(float(walk.seen[3].y), 1.0f);
    EXPECT_EQ(grid->runScanPtVisitor(walk, 2), -1);

    // Resizing through the point set reaches the installed grid.
    scan->setSize(4, 1);
    EXPECT_EQ(grid->rows(), 4);
    EXPECT_EQ(scan->sizeCols(), 1);
    ASSERT_TRUE(grid->readPoint(0, 3, p));
    EXPECT_EQ(float(p.z), 0.0f);

    // An interface that outlives its point set no longer names it.
    scan.reset();
    EXPECT_EQ(grid->getPointSet(), nullptr);
}

TEST(ScanPointStore, StoredScansReloadButUnstoredPointsAreGoneAfterAnUnload)
{
    ScanDataInterf stored(std::vector<ScanPoint>{pointAt(1, 0, 0), pointAt(2, 0, 0), pointAt(3, 0, 0)});
    EXPECT_FALSE(stored.isLoaded());
    ASSERT_EQ(stored.load(2), 0);
    EXPECT_EQ(stored.rows(), 2);
    EXPECT_EQ(stored.cols(), 1);
    stored.unload();
    EXPECT_EQ(stored.numLoadedPoints(), 0u);
    ASSERT_EQ(stored.load(-1), 0);
    EXPECT_EQ(stored.rows(), 3);

    ScanDataXYZ header(Vek_1_1::String(L""), 1.0);
    header.setSize(1, 5);
    SmartPtr<ScanDataInterf> fresh(new ScanDataBlockInterf(header));
    EXPECT_EQ(fresh->load(-1), 0); // loaded already: kept
    EXPECT_EQ(fresh->numLoadedPoints(), 5u);
    fresh->unload();
    EXPECT_EQ(fresh->load(-1), 27); // nothing stored, nothing loaded
    EXPECT_FALSE(fresh->isLoaded());
}

TEST(ScanPointStore, WalkMapsPositionsButWritesGoToTheStoredRecord)
{
    ScanDataInterf data(std::vector<ScanPoint>{pointAt(1, 2, 3, 5), pointAt(-1, 0, 0.5f, 6)});
    ASSERT_EQ(data.load(-1), 0);
    Vek_1_1::Mat4d<double> trafo = Vek_1_1::Mat4d<double>::identity();
    trafo(0, 0) = 0;
    trafo(0, 1) = -1;
    trafo(1, 0) = 1;
    trafo(1, 1) = 0; // 90 degrees about z
    trafo[12] = 10;

    Recorder reader;
    reader.setTrafoToGlobal(trafo);
    data.runScanPtVisitor(reader, ScanDataInterf::AllPoints);
    ASSERT_EQ(reader.seen.size(), 2u);
    EXPECT_FLOAT_EQ(float(reader.seen[0].x), 8.0f);
    EXPECT_FLOAT_EQ(float(reader.seen[0].y), 1.0f);
    EXPECT_FLOAT_EQ(float(reader.seen[0].z), 3.0f);
    ScanPoint p;
    ASSERT_TRUE(data.readPoint(0, 0, p));
    EXPECT_EQ(p.g, 0); // without the point information nothing is written

    Recorder writer;
    writer.setTrafoToGlobal(trafo);
    writer.setPointInfoRequested(true);
    writer.stopAfter = 1;
    data.runScanPtVisitor(writer, ScanDataInterf::AllPoints);
    EXPECT_EQ(writer.seen.size(), 1u); // a non-zero visit ends the walk
    ASSERT_TRUE(data.readPoint(0, 0, p));
    EXPECT_EQ(p.g, 77);
    EXPECT_EQ(float(p.x), 1.0f); // the stored position, not the mapped one
    EXPECT_EQ(p.flags, 5);
    ASSERT_TRUE(data.readPoint(0, 1, p));
    EXPECT_EQ(p.g, 0);
}

TEST(ScanPointStore, ScanObjectKeepsItsPointsInItsPointSet)
{
    SmartPtr<PtSetObject> object(new PtSetObject());
    object->init();
    EXPECT_EQ(object->getScanDataInterf(), nullptr);
    object->setScanId(Uuid::generate()); // without a point set: nothing
    EXPECT_TRUE(object->getScanId().empty());

    SmartPtr<ScanDataInterf> data(new ScanDataInterf(std::vector<ScanPoint>(4)));
    object->setScanDataInterf(data);
    ASSERT_NE(object->getPointSet(), nullptr);
    EXPECT_EQ(object->getScanDataInterf(), data);
    EXPECT_FALSE(object->hasValidData());
    EXPECT_TRUE(object->load(-1));
    EXPECT_TRUE(object->hasValidData());
    EXPECT_EQ(object->getPointSet()->numPoints(), 4);
    const Uuid id = Uuid::generate();
    object->setScanId(id);
    EXPECT_EQ(object->getScanId(), id);

    // A new point set brings its own points.
    SmartPtr<ScanDataXYZ> other(new ScanDataXYZ(Vek_1_1::String(L"Tolvane"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    object->setPointSet(other);
    EXPECT_EQ(object->getScanDataInterf(), nullptr);
    for (std::uint32_t token : {PtSetObject::ScanShown, PtSetObject::ScanListed})
        EXPECT_NE(dynamic_cast<Attr<int>*>(object->getAttribute(token)), nullptr) << token;
}

TEST(ScanPointStore, RecordReflectanceAndStatisticsLimits)
{
    ScanPoint colour = pointAt(0, 0, 0, ScanPoint::kColorValid);
    colour.r = 10;
    colour.g = 200;
    colour.b = 30;
    EXPECT_EQ(colour.reflectance(), (200 + 10) * 8);
    ScanPoint intensity = colour;
    intensity.flags = 0;
    EXPECT_EQ(intensity.reflectance(), 10 + 200 * 256);

    const StatisticValLimitsRounded<double> rounded(0.12344, 0.56781);
    EXPECT_DOUBLE_EQ(rounded.min, 0.1234);
    EXPECT_DOUBLE_EQ(rounded.max, 0.5679);
    const StatisticValLimitsRounded<double> empty(DBL_MAX, -DBL_MAX); // a scan without points keeps its start values
    EXPECT_EQ(empty.min, DBL_MAX);
    EXPECT_EQ(empty.max, -DBL_MAX);

    ScanDataXYZ scan(Vek_1_1::String(L""), 1.0);
    EXPECT_FALSE(scan.hasReflStat());
    scan.setReflStat(StatisticValLimits<double>(3, 4080), true, 0);
    scan.setDistStat(rounded, true);
    EXPECT_EQ(scan.reflStat().max, 4080);
    EXPECT_DOUBLE_EQ(scan.distStat().min, 0.1234);
    scan.setDistStat(rounded, false);
    EXPECT_FALSE(scan.hasDistStat());
}

TEST(ScanPointStore, ShortLockFormsFixTheirKind)
{
    PtDataAccess access;
    {
        const PtDataReadLock a(&access), b(&access, 1);
        EXPECT_TRUE(a.isLocked());
        EXPECT_TRUE(b.isLocked());
        EXPECT_EQ(a.timeout(), 5.0);
        const PtDataWriteLock writer(&access, 1);
        EXPECT_EQ(writer.error(), PtDataAccessLock::kNotLocked);
    }
    const PtDataWriteLock writer(&access, 1);
    EXPECT_TRUE(writer.isLocked());
}

TEST(ScanPointStore, SimulatedMemoryReadingReplacesTheMachinesFigures)
{
    AppInterface app;
    EXPECT_GT(app.getTotalPhysMemSpace(), 0u);
    app.simulateMemory(1u << 20, 8ull << 30);
    EXPECT_EQ(app.checkFreeMemSpace(), 1u << 20);
    EXPECT_EQ(app.getTotalPhysMemSpace(), 8ull << 30);
    app.clearSimulatedMemory();
    EXPECT_EQ(app.getTotalPhysMemSpace(), AppInterface().getTotalPhysMemSpace());
}

namespace {

// Deletes every other point it visits, or points of another scan.
class Deleter : public ScanPtVisitor {
public:
    explicit Deleter(ScanDataInterf* other = nullptr) : ScanPtVisitor(0, -1), m_other(other) { setPointInfoRequested(true); }
    int visit(const ScanPoint&) override
    {
        const std::int64_t item = getSelectItem();
        if (item % 2 == 0) accepted += getPointDataInterf()->deletePoint(item);
        if (m_other) refusedElsewhere += !m_other->deletePoint(0);
        return 0;
    }
    int accepted = 0, refusedElsewhere = 0;

private:
    ScanDataInterf* m_other;
};

std::vector<ScanPoint> column(int n)
{
    std::vector<ScanPoint> points;
    for (int i = 0; i < n; ++i) points.push_back(pointAt(static_cast<float>(i), 0, 1));
    return points;
}

} // namespace

// A walk's deletions belong to that walk: readers may walk one scan at once
// (under a shared point-data lock), and neither a reader's walk on another
// thread nor the walk of a second scan takes or applies them; outside a walk
// a deletion is refused.
TEST(ScanPointStore, DeletionsBelongToTheWalkThatMadeThem)
{
    ScanDataInterf scan(column(2000)), other(column(10));
    ASSERT_EQ(scan.load(-1), 0);
    ASSERT_EQ(other.load(-1), 0);
    EXPECT_FALSE(scan.deletePoint(0)) << "no walk runs";

    std::vector<std::size_t> seen(4);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                Recorder r;
                scan.runScanPtVisitor(r, ScanDataInterf::AllPoints);
                seen[t] += r.seen.size();
            }
        });
    for (std::thread& r : readers) r.join();
    for (const std::size_t n : seen) EXPECT_EQ(n, 20u * 2000u);
    EXPECT_EQ(scan.rows(), 2000) << "readers delete nothing";

    // Deleting while walking `scan`; `other` is not being walked, so its
    // deletions are refused and it keeps every point.
    Deleter deleter(&other);
    ASSERT_EQ(scan.runScanPtVisitor(deleter, ScanDataInterf::AllPoints), 0);
    EXPECT_EQ(deleter.accepted, 1000);
    EXPECT_EQ(deleter.refusedElsewhere, 2000);
    EXPECT_EQ(scan.rows(), 1000);
    EXPECT_EQ(other.rows(), 10);
    ScanPoint first;
    ASSERT_TRUE(scan.readPoint(0, 0, first));
    EXPECT_EQ(float(first.x), 1.0f) << "the even points went";
    EXPECT_FALSE(scan.deletePoint(0)) << "the walk has ended";
}

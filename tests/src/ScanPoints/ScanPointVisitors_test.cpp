// The scan-point visitors and the locked walk: collecting into matrices,
// writing colours back row by row, and what a write leaves untouched.
#include "src/ScanPoints/ScanPointRecord.h"
#include "src/ScanPoints/ScanPointVisitors.h"
#include "src/ScanPoints/ScanPointWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// Five points with positions whose bits a careless write would change
// (negative zero, a subnormal, a NaN with a payload) and distinct flags.
SmartPtr<ScanDataInterf> fivePoints()
{
    std::vector<ScanPoint> points(5);
    const float odd[] = {-0.0f, std::numeric_limits<float>::denorm_min(), std::nanf("0x2a"), 1e-38f, 3.25f};
    for (int i = 0; i < 5; ++i) {
        points[i].x = odd[i];
        points[i].y = static_cast<float>(i);
        points[i].z = 1.0f + static_cast<float>(i);
        points[i].normal = static_cast<std::uint16_t>(0x1234 + i);
        // Each colour byte encodes its row and channel: row 4 holds 40, 41, 42, so a swapped row
        // or channel shows up in the checks.
        points[i].r = static_cast<std::uint8_t>(10 * i);
        points[i].g = static_cast<std::uint8_t>(10 * i + 1);
        points[i].b = static_cast<std::uint8_t>(10 * i + 2);
        points[i].flags = static_cast<std::uint8_t>(0x80 | i);
    }
    SmartPtr<ScanDataInterf> data(new ScanDataInterf(points));
    data->load(-1);
    return data;
}

std::vector<ScanPoint> records(ScanDataInterf& data)
{
    // The snapshot holds copies in row order, so a later write to the scan leaves it as it was and
    // the two can be compared.
    std::vector<ScanPoint> out(static_cast<std::size_t>(data.rows()));
    for (int r = 0; r < data.rows(); ++r) data.readPoint(0, r, out[static_cast<std::size_t>(r)]);
    return out;
}

// Everything but the colour bytes, bit for bit.
bool sameButColour(ScanPoint a, ScanPoint b)
{
    // Both records are passed by value, so clearing their colours touches no caller's data. The
    // rest is compared as bytes because a float comparison would call equal NaNs different and
    // -0.0 the same as 0.0.
    a.r = a.g = a.b = b.r = b.g = b.b = 0;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(ScanPointVisitors, CollectorsFillUpToTheirCapacityAndCountEveryPoint)
{
    const SmartPtr<ScanDataInterf> data = fivePoints();
    FillPositionFlags small(3);
    ASSERT_EQ(walkScanPoints(data.get(), small, PtDataAccess::Read), 0);
    // The count goes on past the capacity, so a caller can tell from 5 against 3 that two points
    // were not stored.
    EXPECT_EQ(small.count(), 5);
    EXPECT_EQ(small.capacity(), 3);
    ASSERT_EQ(small.positions().rows, 3);
    for (int i = 0; i < 3; ++i) {
        // Column 1 is y, which equals the row number. Column 0 would not do here: x in row 2 is
        // NaN, which never compares equal.
        EXPECT_EQ(small.positions().at<float>(i, 1), static_cast<float>(i));
        EXPECT_EQ(small.flags().at<std::uint8_t>(i), 0x80 | i);
    }

    FillPositionFlagsColor colour(8); // larger than the scan: rows 5 to 7 stay as allocated
    walkScanPoints(data.get(), colour, PtDataAccess::Read);
    EXPECT_EQ(colour.count(), 5);
    // cv::Size is width before height, so this is 8 rows of 6 columns: 0 to 2 hold the colour read
    // from the scan, 3 to 5 the colour to write back.
    ASSERT_EQ(colour.colors().size(), cv::Size(6, 8));
    EXPECT_EQ(colour.values().size(), cv::Size(1, 8));
    EXPECT_EQ(colour.colors().at<std::uint8_t>(4, 0), 40);
    EXPECT_EQ(colour.colors().at<std::uint8_t>(4, 1), 41);
    EXPECT_EQ(colour.colors().at<std::uint8_t>(4, 2), 42);
    EXPECT_EQ(colour.positions().at<float>(4, 2), 5.0f);

    // A negative size is an empty collector that still counts.
    FillPositionFlags none(-2);
    walkScanPoints(data.get(), none, PtDataAccess::Read);
    EXPECT_EQ(none.capacity(), 0);
    EXPECT_EQ(none.count(), 5);
}

TEST(ScanPointVisitors, ColoursGoBackRowByRowAndNothingElseChanges)
{
    const SmartPtr<ScanDataInterf> data = fivePoints();
    const std::vector<ScanPoint> before = records(*data);

    // Collect, change columns 3 to 5 for three rows only, write back.
    FillPositionFlagsColor collect(5);
    walkScanPoints(data.get(), collect, PtDataAccess::Read);
    // rowRange only refers to the collector's pixels; without the clone the edits below would
    // change the collector's own matrix too.
    cv::Mat colours = collect.colors().rowRange(0, 3).clone();
    for (int i = 0; i < 3; ++i) {
        colours.at<std::uint8_t>(i, 3) = static_cast<std::uint8_t>(200 + i);
        colours.at<std::uint8_t>(i, 4) = 7;
        colours.at<std::uint8_t>(i, 5) = static_cast<std::uint8_t>(100 - i);
    }
    // The limit comes from the rows of the colour matrix, 3 here, not from the 5 points or the 5
    // rows of values. The values matrix is held by address, so it has to outlive the visitor.
    SetColorVisitor write(&colours, &collect.values());
    EXPECT_EQ(write.limit(), 3);
    EXPECT_EQ(write.other(), &collect.values());
    ASSERT_EQ(walkScanPoints(data.get(), write, PtDataAccess::ReadWrite), 0);
    // Points beyond the limit are still visited and counted, just not written.
    EXPECT_EQ(write.count(), 5);

    const std::vector<ScanPoint> after = records(*data);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameButColour(before[i], after[i]));
        if (i < 3) {
            EXPECT_EQ(after[i].r, 200 + i);
            EXPECT_EQ(after[i].g, 7);
            EXPECT_EQ(after[i].b, 100 - i);
        } else {
            EXPECT_EQ(std::memcmp(&before[i], &after[i], sizeof(ScanPoint)), 0); // beyond the matrix: unchanged
        }
    }

    // A matrix without the colour columns writes nothing.
    const cv::Mat narrow(5, 3, CV_8U, cv::Scalar(9));
    // Five rows would cover the whole scan, but with 3 columns there is no column 3 to 5 to take
    // colours from, so the limit drops to 0. Row 0 keeps the red of 200 from the write before.
    SetColorVisitor refused(&narrow, nullptr);
    walkScanPoints(data.get(), refused, PtDataAccess::ReadWrite);
    EXPECT_EQ(refused.limit(), 0);
    EXPECT_EQ(records(*data)[0].r, 200);

    const std::uint8_t grey[3] = {128, 129, 130};
    MonoColorVisitor mono(grey);
    walkScanPoints(data.get(), mono, PtDataAccess::ReadWrite);
    for (const ScanPoint& p : records(*data)) {
        EXPECT_EQ(p.r, 128);
        EXPECT_EQ(p.b, 130);
    }
    // The reference is still the first snapshot, so this covers all three writing walks together:
    // positions, normals and flags have kept their original bits.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(sameButColour(before[i], records(*data)[i]));
}

TEST(ScanPointVisitors, CoordinatesComeInGlobalCoordinates)
{
    std::vector<ScanPoint> points(2);
    points[0].x = 1;
    points[1].z = 2;
    ScanDataInterf data(points);
    data.load(-1);
    Vek_1_1::Mat4d<double> toGlobal = Vek_1_1::Mat4d<double>::identity();
    // Elements 12 and 14 are the x and z translation, and (1, 1) mirrors y. Point (1, 0, 0)
    // becomes (1.5, 0, -1) and point (0, 0, 2) becomes (0.5, 0, 1).
    toGlobal[12] = 0.5;
    toGlobal[14] = -1;
    toGlobal(1, 1) = -1;
    SequenceCoordinateExtractor extract(toGlobal);
    EXPECT_TRUE(extract.hasTrafoToGlobal());
    walkScanPoints(&data, extract, PtDataAccess::Read);
    ASSERT_EQ(extract.coordinates().size(), 2u);
    EXPECT_EQ(extract.coordinates()[0], Vek_1_1::Vec3d<double>(1.5, 0, -1));
    EXPECT_EQ(extract.coordinates()[1], Vek_1_1::Vec3d<double>(0.5, 0, 1));
    // The transform applies to the extracted coordinates only; the scan keeps its local x of 1.
    ScanPoint stored;
    data.readPoint(0, 0, stored);
    EXPECT_EQ(float(stored.x), 1.0f);
}

TEST(ScanPointVisitors, WalkIsSkippedWhenTheLockIsNotObtained)
{
    const SmartPtr<ScanDataInterf> data = fivePoints();
    FillPositionFlags visitor(5);
    // A null scan gives the same result as a lock that could not be had, so callers need only one
    // check.
    EXPECT_EQ(walkScanPoints(nullptr, visitor, PtDataAccess::Read), PtDataAccessLock::kNotLocked);
    ASSERT_TRUE(data->ptDataAccess().lock(PtDataAccess::ReadWrite, 0));
    // Starts at 0, the result of a successful walk, so the check below passes only if the thread
    // really reported a refusal.
    int result = 0;
    // Another thread holds the scan for writing: the reader gives up after its wait.
    std::thread([&] { result = walkScanPoints(data.get(), visitor, PtDataAccess::Read, 0.05); }).join();
    // Released only after the join; earlier, the reader could still get the lock within its 0.05
    // wait and the walk would succeed.
    data->ptDataAccess().unlock(PtDataAccess::ReadWrite);
    EXPECT_EQ(result, PtDataAccessLock::kNotLocked);
    // The refused walks visited no point, so the same visitor can be used again and ends at 5.
    EXPECT_EQ(visitor.count(), 0);
    EXPECT_EQ(walkScanPoints(data.get(), visitor, PtDataAccess::Read, 0.05), 0);
    EXPECT_EQ(visitor.count(), 5);
}

TEST(ScanPointRecord, PackedNormalsAndRecords)
{
    struct Case {
        cv::Vec3d normal;
        std::uint16_t code;
    };
    // Zero, NaN and infinite normals all pack to 0, which is also the code of +z, so a reader
    // cannot tell an unusable normal from one pointing straight along z.
    for (const Case& c : {Case{{0, 0, 1}, 0}, Case{{0, 0, -1}, 0x2000}, Case{{-1, 0, 0}, 0x80FF},
                          Case{{0, 0, 0}, 0}, Case{{NAN, 0, 1}, 0}, Case{{INFINITY, 0, 0}, 0}})
        EXPECT_EQ(packedNormal(c.normal), c.code) << c.normal;

    const ScanPointRecord filler = fillerRecord();
    EXPECT_EQ(float(filler.x), 0.0f);
    EXPECT_EQ(filler.normal, 0);
    EXPECT_EQ(filler.b, 255);
    EXPECT_EQ(filler.flags, 1);
    EXPECT_EQ(scanPointIntensity(filler), 255 * 8);
    const ScanPointRecord r = colouredRecord({0.5, -1, 2}, 0x1234, cv::Vec4b(1, 2, 3, 0));
    EXPECT_EQ(float(r.y), -1.0f);
    EXPECT_EQ(r.normal, 0x1234);
    // Red is the low byte and green the high one: 1 + 2 * 256 = 513. The blue of 3 plays no part.
    EXPECT_EQ(scanPointIntensity(r), 1 + 2 * 256); // no colour: red and green are the intensity
}

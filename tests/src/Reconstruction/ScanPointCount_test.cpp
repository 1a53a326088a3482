/*
 * Checks that counting points over a list of scans sums what can be read, loads scans that need it
 * and waits for a busy writer, and that the lock underneath lets readers share while a writer
 * excludes them. Two helpers build the scans, with or without point data, and the counting tests
 * compare totals against the sizes passed in. The lock test works directly on one data object,
 * without any scan.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "src/Reconstruction/ScanPointCount.h"

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// With loaded false the points are stored but load is not called, which leaves that step to the
// code under test.
SmartPtr<PtSetObject> scanWith(std::size_t points, bool loaded)
{
    SmartPtr<PtSetObject> scan(new PtSetObject());
    scan->init();
    SmartPtr<ScanDataInterf> data(new ScanDataInterf(std::vector<ScanPoint>(points)));
    if (loaded)
        data->load(-1);
    scan->setScanDataInterf(data);
    return scan;
}

SmartPtr<PtSetObject> scanWithoutData()
{
    SmartPtr<PtSetObject> scan(new PtSetObject());
    scan->init();
    return scan;
}

} // namespace

TEST(CountScanPoints, SumsWhatCanBeRead)
{
    struct Case {
        const char* name;
        std::function<std::vector<SmartPtr<PtSetObject>>()> scans;
        std::uint32_t expected;
    };
    // Each case builds its scans through a function, so they are created only when its turn comes.
    // In the unloaded case the total is 4 + 2 = 6; a count that skipped unloaded scans would give
    // 2.
    const Case cases[] = {
        {"no scans", [] { return std::vector<SmartPtr<PtSetObject>>{}; }, 0},
        {"null entries are skipped", [] { return std::vector<SmartPtr<PtSetObject>>{nullptr, scanWith(3, true), nullptr}; }, 3},
        {"loaded scans add up", [] { return std::vector{scanWith(5, true), scanWith(7, true)}; }, 12},
        {"a scan that is not loaded is loaded first", [] { return std::vector{scanWith(4, false), scanWith(2, true)}; }, 6},
        {"a scan without point data adds nothing", [] { return std::vector{scanWithoutData(), scanWith(2, true)}; }, 2},
        {"a scan with nothing stored adds nothing", [] { return std::vector{scanWith(0, false), scanWith(1, true)}; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countScanPoints(c.scans()), c.expected);
    }
}

TEST(CountScanPoints, LoadsTheScanItCounts)
{
    const SmartPtr<PtSetObject> scan = scanWith(9, false);
    // Without this check the final expectation could pass on a scan that was loaded from the
    // start.
    ASSERT_FALSE(scan->hasValidData());
    EXPECT_EQ(countScanPoints({scan}), 9u);
    EXPECT_TRUE(scan->hasValidData());
}

TEST(CountScanPoints, WaitsForAWriterThatFinishesInTime)
{
    const SmartPtr<PtSetObject> scan = scanWith(8, true);
    PtDataAccess& access = scan->getScanDataInterf()->ptDataAccess();
    std::promise<void> locked;
    std::thread writer([&] {
        access.lock(PtDataAccess::ReadWrite, -1);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        access.unlock(PtDataAccess::ReadWrite);
    });
    // Counting starts only once the writer holds the lock; otherwise it could finish first and
    // never have to wait.
    locked.get_future().wait();
    EXPECT_EQ(countScanPoints({scan}), 8u);
    writer.join();
}

TEST(PtDataAccessLock, ReadersShareWritersExclude)
{
    ScanDataInterf data(std::vector<ScanPoint>(1));
    PtDataAccess& access = data.ptDataAccess();
    {
        const PtDataAccessLock a(&access, PtDataAccess::Read, 1), b(&access, PtDataAccess::Read, 1);
        EXPECT_TRUE(a.isLocked());
        EXPECT_TRUE(b.isLocked());
        const PtDataAccessLock writer(&access, PtDataAccess::ReadWrite, 1);
        EXPECT_FALSE(writer.isLocked());
        EXPECT_EQ(writer.error(), PtDataAccessLock::kNotLocked);
    }
    // The readers and the refused writer went out of scope with the block above, so exclusive
    // access can now be granted.
    const PtDataAccessLock writer(&access, PtDataAccess::Delete, 1);
    EXPECT_TRUE(writer.isLocked());
    EXPECT_EQ(writer.error(), 0);
    std::thread([&] {
        const PtDataAccessLock reader(&access, PtDataAccess::Read, 2, 0.05);
        EXPECT_EQ(reader.error(), PtDataAccessLock::kNotLocked);
    }).join();
    const PtDataAccessLock none(nullptr, PtDataAccess::Read, 2);
    EXPECT_EQ(none.error(), PtDataAccessLock::kNotLocked);
}

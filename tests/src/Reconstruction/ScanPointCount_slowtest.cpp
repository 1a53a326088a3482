#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "src/Reconstruction/ScanPointCount.h"

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

// A scan whose writer keeps its lock is given up after the 5 s wait; the others still count.
TEST(CountScanPoints, SkipsAScanWhoseLockStaysTaken)
{
    std::vector<SmartPtr<PtSetObject>> scans;
    for (std::size_t n : {3u, 5u}) {
        SmartPtr<PtSetObject> scan(new PtSetObject());
        scan->init();
        SmartPtr<ScanDataInterf> data(new ScanDataInterf(std::vector<ScanPoint>(n)));
        data->load(-1);
        scan->setScanDataInterf(data);
        scans.push_back(scan);
    }
    // The writer is another thread, as in the host.
    PtDataAccess& held = scans[0]->getScanDataInterf()->ptDataAccess();
    std::promise<void> locked, done;
    std::thread writer([&] {
        held.lock(PtDataAccess::ReadWrite, -1);
        locked.set_value();
        done.get_future().wait();
        held.unlock(PtDataAccess::ReadWrite);
    });
    locked.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(countScanPoints(scans), 5u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    done.set_value();
    writer.join();
}

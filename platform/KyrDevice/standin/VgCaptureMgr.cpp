#include "KyrDevice/VgCaptureMgr.h"

#include "sim/scanner/SimUsb.h"
#include "sim/video/DepthCameraPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using Vek_1_1::String;

namespace {

struct Watcher {
    std::mutex mutex; // guards callback and known
    VgCaptureMgr::Callback callback;
    std::set<std::string> known;

    std::mutex threadMutex; // guards thread and stopping
    std::condition_variable wake;
    std::thread thread;
    bool stopping = false;
};

Watcher& watcher()
{
    static Watcher w;
    return w;
}

std::set<std::string> presentPaths()
{
    std::set<std::string> paths;
    for (const KyrSim::UsbConnection& c : KyrSim::SimUsb::instance().connections())
        paths.insert(c.devicePath);
    for (const auto& camera : KyrSim::DepthCameraPort::instance().cameras())
        paths.insert(camera->devicePath());
    return paths;
}

void watch()
{
    Watcher& w = watcher();
    std::unique_lock lock(w.threadMutex);
    while (!w.stopping) {
        lock.unlock();
        VgCaptureMgr::poll();
        lock.lock();
        w.wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return w.stopping; });
    }
}

} // namespace

std::vector<VgCaptureMgr::Connection> VgCaptureMgr::searchConnections(int vendorId, int productId)
{
    std::vector<Connection> found;
    for (const KyrSim::UsbConnection& c : KyrSim::SimUsb::instance().connections())
        if (c.vendorId == vendorId && c.productId == productId)
            found.push_back({c.vendorId, c.productId, c.usbGeneration, String(c.devicePath)});
    return found;
}

bool VgCaptureMgr::setUp(Callback callback)
{
    Watcher& w = watcher();
    {
        std::lock_guard lock(w.mutex);
        w.callback = std::move(callback);
        w.known = presentPaths();
    }
    std::lock_guard lock(w.threadMutex);
    if (!w.thread.joinable()) {
        w.stopping = false;
        w.thread = std::thread(watch);
    }
    return true;
}

void VgCaptureMgr::tearDown()
{
    Watcher& w = watcher();
    std::thread finished;
    {
        std::lock_guard lock(w.threadMutex);
        w.stopping = true;
        finished = std::move(w.thread);
    }
    w.wake.notify_all();
    if (finished.joinable())
        finished.join();
    std::lock_guard lock(w.mutex);
    w.callback = nullptr;
    w.known.clear();
}

void VgCaptureMgr::poll()
{
    Watcher& w = watcher();
    std::lock_guard lock(w.mutex);
    if (!w.callback)
        return;
    const std::set<std::string> present = presentPaths();
    for (const std::string& path : w.known)
        if (!present.count(path))
            w.callback(kRemoval, String(path).c_str());
    for (const std::string& path : present)
        if (!w.known.count(path))
            w.callback(kArrival, String(path).c_str());
    w.known = present;
}

void VgCaptureMgr::restartConnections()
{
    std::vector<std::shared_ptr<KyrSim::SimScanner>> scanners;
    for (const KyrSim::CameraSlot& slot : KyrSim::SimUsb::instance().cameras())
        if (std::find(scanners.begin(), scanners.end(), slot.scanner) == scanners.end())
            scanners.push_back(slot.scanner);
    for (const auto& scanner : scanners)
        KyrSim::SimUsb::instance().unplug(scanner);
    poll();
    for (const auto& scanner : scanners)
        KyrSim::SimUsb::instance().plug(scanner);
    poll();
}

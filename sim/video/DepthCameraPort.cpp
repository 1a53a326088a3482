/*
 * Keeps one process-wide, mutex-guarded list of shared cameras that callers fill, search and empty
 * from any thread. A camera built by plugDepthCamera runs on the process clock and goes straight
 * into that list, which then holds it until unplug.
 */
#include "sim/video/DepthCameraPort.h"

#include <algorithm>

namespace KyrSim {

namespace {

// The process clock as a SimClock: the camera's frames follow what the plug-in's tick count reads.
class ProcessClockView : public SimClock {
public:
    double nowMs() const override { return processClockMs(); }
    void waitMs(double ms) const override { waitOnProcessClock(ms); }
};

} // namespace

DepthCameraPort& DepthCameraPort::instance()
{
    static DepthCameraPort port;
    return port;
}

void DepthCameraPort::plug(std::shared_ptr<SimDepthCamera> camera)
{
    std::lock_guard lock(m_mutex);
    // Null is refused here, so find can dereference each entry unchecked; a camera already in the
    // list is not added twice.
    if (camera && std::find(m_cameras.begin(), m_cameras.end(), camera) == m_cameras.end())
        m_cameras.push_back(std::move(camera));
}

void DepthCameraPort::unplug(const std::shared_ptr<SimDepthCamera>& camera)
{
    std::lock_guard lock(m_mutex);
    // Drops only the port's reference: a holder of the pointer keeps the object alive and learns
    // of the removal through plugged.
    m_cameras.erase(std::remove(m_cameras.begin(), m_cameras.end(), camera), m_cameras.end());
}

std::shared_ptr<SimDepthCamera> DepthCameraPort::find(int type) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& camera : m_cameras)
        if (camera->type() == type)
            return camera;
    return nullptr;
}

bool DepthCameraPort::plugged(const SimDepthCamera& camera) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_cameras.begin(), m_cameras.end(), [&](const auto& c) { return c.get() == &camera; });
}

std::vector<std::shared_ptr<SimDepthCamera>> DepthCameraPort::cameras() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can iterate without the lock while others plug or unplug.
    return m_cameras;
}

std::shared_ptr<SimDepthCamera> plugDepthCamera(const DepthCameraConfig& config)
{
    auto camera = std::make_shared<SimDepthCamera>(config, std::make_shared<ProcessClockView>());
    DepthCameraPort::instance().plug(camera);
    return camera;
}

} // namespace KyrSim

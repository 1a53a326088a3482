// The connection point of the simulated depth cameras: what the depth-camera
// device library's stand-in (platform/KyrR200) finds and opens, and what its
// bus search lists. A camera stays reachable while it is plugged; an unplug
// is a pulled cable: open handles stop delivering frames.
// Thread safety: every call may run on any thread.
#pragma once

#include "sim/video/SimDepthCamera.h"

#include <memory>
#include <mutex>
#include <vector>

namespace KyrSim {

class DepthCameraPort {
public:
    static DepthCameraPort& instance();

    void plug(std::shared_ptr<SimDepthCamera> camera);
    void unplug(const std::shared_ptr<SimDepthCamera>& camera);
    // The first plugged camera of the family `type`; null when none.
    std::shared_ptr<SimDepthCamera> find(int type) const;
    bool plugged(const SimDepthCamera& camera) const;
    std::vector<std::shared_ptr<SimDepthCamera>> cameras() const;

private:
    DepthCameraPort() = default;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDepthCamera>> m_cameras;
};

// A camera of `config` on the process clock (SimClock.h), plugged into the port.
std::shared_ptr<SimDepthCamera> plugDepthCamera(const DepthCameraConfig& config = {});

} // namespace KyrSim

// The simulated depth camera connected while the host runs its commands
// (--device depth-camera): plugged in once the plug-in runs (as a user
// connects it), found by the plug-in's device search, unplugged when the
// connection ends. Its device
// calibration file is kept with the user's calibrations (the data folder's
// "Calibrations"). After the commands, the device calibration saved meanwhile
// is scored against the camera's true lens (CalibrationFigures.h).
#pragma once

#include "PluginLibrary.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

namespace KyrSim {
class SimDepthCamera;
}

namespace KyrHost {

class DepthCameraConnection {
public:
    DepthCameraConnection();
    ~DepthCameraConnection();
    DepthCameraConnection(const DepthCameraConnection&) = delete;
    DepthCameraConnection& operator=(const DepthCameraConnection&) = delete;

    // Serves the user-interface queue until the plug-in's device search has
    // ended; false (said on `out`) when it does not within 30 s.
    bool waitForDeviceSearch(PluginLibrary& library, const std::function<void()>& idle, std::ostream& out) const;
    // Prints the device calibration file saved since the connection began
    // and its errors against the truth, or that none was saved.
    void report(std::ostream& out) const;

private:
    std::shared_ptr<KyrSim::SimDepthCamera> m_camera;
    std::filesystem::file_time_type m_since;
};

} // namespace KyrHost

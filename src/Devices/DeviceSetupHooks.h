// What the scanner's set-up views and test loops hand back to the device's
// own state: the dot records of a measured frame and the mean infrared grey
// value for its automatic exposure control, which takes one step; the result
// is the controller's exposure time (ms), or a negative value when the device
// has no controller. VgOrvandine::setupHooks gives the device's own.
#pragma once

#include "src/Devices/VgOrvandine.h"

#include <functional>
#include <vector>

struct DeviceSetupHooks {
    std::function<double(std::vector<VgOrvandine::DotInfo> dots0, std::vector<VgOrvandine::DotInfo> dots1,
                         double meanInfrared)>
        feedAutoExposure;
    // Waits ms on the device's own clock (its frame path's waits).
    std::function<void(int ms)> sleep;
};

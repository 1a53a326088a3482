// The scanner's set-up views and test loops: the focus adjustment view
// (calibration type 5), the hardware white balance (type 10) and the device
// test loop (type 999 and every type without a case of its own), with the
// laser power view, the dot-movement loop and the double-mode detection loop
// it hands over to.
// Loops of the projector calibration layer above the devices, which
// VgOrvandine::calibrate runs through this interface (installed in its
// ServiceSlot while the plug-in loads). Without the binding the three types
// are not available (-1, logged).
//
// All run on the thread of the device's calibrate call and block it until the
// loop ends; the device's stop request (set by other threads) is read once per
// pass. Results are the loops' own: 1 or 2 stopped or finished, 0 a grab of the
// live device failed, 7 a replayed recording ended; the white balance adds 8
// (no plug-in) and 10 (no options or board file), the laser power view 8
// (potentiometer values differ) and 2 (warning declined).
#pragma once

#include "src/Devices/VgOrvandine.h"

#include <functional>
#include <vector>

// What the test loops hand back to the device's own state: the dot records of
// a measured frame and the mean infrared grey value for its automatic exposure
// control, which takes one step; the result is the controller's exposure time
// (ms), or a negative value when the device has no controller.
struct DeviceSetupHooks {
    std::function<double(std::vector<VgOrvandine::DotInfo> dots0, std::vector<VgOrvandine::DotInfo> dots1,
                         double meanInfrared)>
        feedAutoExposure;
    // Waits ms on the device's own clock (its frame path's waits).
    std::function<void(int ms)> sleep;
};

class DeviceSetupLoops {
public:
    virtual int focusAdjustmentView(VgOrvandine& device, const VgOrvandine::VideoPtr& video) const = 0;
    virtual int whiteBalanceHardware(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                                     VgCaptureDevice::ConstAttrContainerPtr options,
                                     VgCaptureDevice::AttrContainerPtr result, const DeviceSetupHooks& hooks) const = 0;
    virtual int testLoop(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                         const DeviceSetupHooks& hooks) const = 0;

protected:
    ~DeviceSetupLoops() = default;
};

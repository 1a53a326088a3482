// The USB bus the simulated scanners are plugged into: what the camera SDK
// stand-in enumerates and the connection search finds.
#pragma once

#include "sim/scanner/SimScanner.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KyrSim {

struct UsbConnection {
    int vendorId = 0x1409;
    int productId = 0x1245; // 0x1000 while the scanner still boots
    int usbGeneration = 30;
    std::string devicePath;
};

struct CameraSlot {
    std::shared_ptr<SimScanner> scanner;
    int usbIndex = 0;
};

class SimUsb {
public:
    static SimUsb& instance();

    void plug(std::shared_ptr<SimScanner> scanner);
    // A removal, as when the cable is pulled: open handles stop working.
    void unplug(const std::shared_ptr<SimScanner>& scanner);
    void unplugAll();

    // Cameras of the connected scanners, in enumeration order.
    std::vector<CameraSlot> cameras() const;
    // One record per connected camera.
    std::vector<UsbConnection> connections() const;

private:
    SimUsb() = default;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimScanner>> m_scanners;
};

} // namespace KyrSim

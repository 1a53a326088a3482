// The connection manager of the device library: finds the USB connections of
// capture hardware and reports arrivals and removals to one callback.
#pragma once

#include "VekBase/String.h"

#include <functional>
#include <vector>

class VgCaptureMgr {
public:
    struct Connection {
        int vendorId = 0;
        int productId = 0;
        int usbGeneration = 0; // 20 or 30
        Vek_1_1::String devicePath;
    };

    // Event 0 is an arrival, any other value a removal.
    enum Event : int { kArrival = 0, kRemoval = 1 };
    using Callback = std::function<bool(int event, const wchar_t* devicePath)>;

    // The connections with the given vendor and product id, in bus order.
    static std::vector<Connection> searchConnections(int vendorId, int productId);

    // Starts watching the bus; the connections present now count as known.
    // A second setUp replaces the callback.
    static bool setUp(Callback callback);
    static void tearDown();
    // Compares the bus with the known connections and reports each change
    // (the watcher does this every 100 ms).
    static void poll();
    // Restarts the USB connections: every connected device drops off the bus
    // and enumerates again; both changes are reported.
    static void restartConnections();
};

// The simulated scanner the device-memory fuzz targets open: one with blank
// chips, plugged in, its cameras opened once for the run (in the order the
// memory store reads through).
#pragma once

#include "src/Devices/VgUeye.h"

#include "sim/scanner/SimUsb.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fuzz_scanner {

struct Scanner {
    std::shared_ptr<KyrSim::SimScanner> sim;
    std::vector<VgUeyeCamera> cameras;

    Scanner()
    {
        KyrSim::ScannerConfig config;
        config.factoryImage = false;
        sim = std::make_shared<KyrSim::SimScanner>(config, std::make_shared<KyrSim::ManualClock>(100000.0));
        KyrSim::SimUsb::instance().plug(sim);
        for (int i = 0; i < sim->cameraCount(); ++i) {
            VgUeyeCamera cam;
            if (!VgUeye::initCamera(cam, 30)) std::abort();
            cameras.push_back(cam);
        }
        // The store reads through the two infrared cameras ('R' and the other one).
        std::stable_sort(cameras.begin(), cameras.end(), [](const VgUeyeCamera& a, const VgUeyeCamera& b) {
            auto rank = [](char p) { return p == 'R' ? 0 : p == 'C' ? 2 : 1; };
            return rank(a.positionLetter) < rank(b.positionLetter);
        });
    }
};

} // namespace fuzz_scanner

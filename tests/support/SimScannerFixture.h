// A simulated scanner on the simulated USB bus, on a clock that moves only
// when told, with its cameras opened through the camera control.
#pragma once

#include "src/Devices/VgUeye.h"
#include "tests/support/ProcessState.h"
#include "sim/scanner/SimUsb.h"
#include "uEye/SdkCallLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class SimScannerFixture : public ::testing::Test {
protected:
    // Rig order: right infrared, left infrared, colour.
    VgUeyeCamera& right() { return cams[0]; }
    VgUeyeCamera& left() { return cams[1]; }
    VgUeyeCamera& colour() { return cams[2]; }

    void plug(KyrSim::ScannerConfig config = {})
    {
        scanner = std::make_shared<KyrSim::SimScanner>(std::move(config), clock);
        KyrSim::SimUsb::instance().plug(scanner);
    }

    // Opens every camera and orders them as the scanner device does.
    bool openAll(int usbGeneration = 30)
    {
        bool ok = true;
        for (int i = 0; i < scanner->cameraCount(); ++i) {
            VgUeyeCamera cam;
            ok = VgUeye::initCamera(cam, usbGeneration) && ok;
            cams.push_back(cam);
        }
        std::stable_sort(cams.begin(), cams.end(), [](const VgUeyeCamera& a, const VgUeyeCamera& b) {
            auto rank = [](char p) { return p == 'R' ? 0 : p == 'C' ? 2 : 1; };
            return rank(a.positionLetter) < rank(b.positionLetter);
        });
        return ok;
    }

    KyrSim::SimCamera& simCamera(int rigIndex) { return *scanner->rigCamera(rigIndex); }

    // A scratch file of this test; it and what is written beside it under the
    // same prefix go at the end of the test.
    std::string tempFile(const std::string& name) const
    {
        const std::string path = ::testing::TempDir() + "/" + m_tempPrefix + name;
        std::filesystem::remove(path);
        return path;
    }

    // Not in TearDown: a test may tear down and start again on the same files.
    ~SimScannerFixture() override
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(::testing::TempDir(), ec))
            if (entry.path().filename().string().rfind(m_tempPrefix, 0) == 0)
                std::filesystem::remove_all(entry.path(), ec);
    }

    void TearDown() override
    {
        for (const VgUeyeCamera& c : cams)
            if (c.handle)
                uEye::sdk().exitCamera(c.handle);
        KyrSim::SimUsb::instance().unplugAll();
        uEye::sdkCallLog().clear();
    }

    std::shared_ptr<KyrSim::ManualClock> clock = std::make_shared<KyrSim::ManualClock>(100000.0);
    std::shared_ptr<KyrSim::SimScanner> scanner;
    const std::string m_tempPrefix = [] {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()) + "_";
    }();
    std::vector<VgUeyeCamera> cams;
};

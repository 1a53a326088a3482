// The capture loop under test with a simulated scanner of the world on the
// steady clock (the scanner's threads grab in real time): a calibration
// folder and a scan repository of the test's own, and the scanner that
// `plugScanner` puts on the simulated USB bus.
#pragma once

#include "tests/support/LoopFixture.h"

#include "sim/scanner/SimUsb.h"
#include "sim/scanner/WorldImageSource.h"

#include "TamLib/ScanDataRepository.h"
#include "uEye/SdkCallLog.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace loop_test {

class WorldScannerFixture : public LoopFixture {
public:
    void SetUp() override
    {
        LoopFixture::SetUp();
        folder = std::filesystem::temp_directory_path() / ("kyr-live-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "cal");
        VgCaptureDevice::setCalibrationFolder(String((folder / "cal").wstring()));
        Tam::Models::instance().context(-1)->setScanRepository(
            std::make_unique<Tam::ScanDataRepository>(folder / "project"));
        scanner = plugScanner();
    }
    void TearDown() override
    {
        ServiceSlot<FrameProgram>::install(nullptr);
        capture.reset();
        KyrSim::SimUsb::instance().unplugAll();
        uEye::sdkCallLog().clear();
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        LoopFixture::TearDown();
        std::filesystem::remove_all(folder);
    }

    // A live sensor run on the scanner until the program asks for a stop.
    int liveScannerRun(const SmartPtr<Tam::Sequence>& sequence)
    {
        capture = std::make_unique<VgVideoCapture>(SmartPtr<Tam::AttrContainer>(&options()));
        if (!capture->open(VgVideoCapture::kOrvandine)) return -1;
        loop->setTickSource({}); // the scanner runs on the steady clock
        return loop->run(sequence, LoopState::SensorRun | 0x6, capture.get(), VgVideoCapture::kOrvandine);
    }

    std::filesystem::path folder;
    std::shared_ptr<KyrSim::SimScanner> scanner;

protected:
    // The scanner of the test, plugged in.
    virtual std::shared_ptr<KyrSim::SimScanner> plugScanner() = 0;
};

} // namespace loop_test

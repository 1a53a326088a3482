// A scanner device on a simulated scanner: calibration files in a folder of
// the test's own, a private option container, and a reconstructor that
// records what the device hands it.
#pragma once

#include "tests/support/SimScannerFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Devices/VgOrvandine2.h"
#include "src/Devices/VgUserMessage.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ScannerRig.h"
#include "tests/support/WaitUntil.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct RecordingReconstruction final : VgOrvandineReconstruction {
    struct Log {
        int calibrations = 0;
        double tag = -1.0; // "tag" of the last calibration taken
        int preparations = 0;
        int autoCompensation = -1;
        double limit = -1.0;
        std::vector<double> scales;
        bool prepares = true;
    };
    explicit RecordingReconstruction(std::shared_ptr<Log> log) : log(std::move(log)) {}

    void setCalibration(const VgCaptureCalibration& c) override
    {
        ++log->calibrations;
        const cv::Mat tag = c.getCustomMatrix(Vek_1_1::String(L"tag"));
        log->tag = tag.empty() ? -1.0 : tag.at<double>(0, 0);
    }
    bool preparation() override
    {
        ++log->preparations;
        return log->prepares;
    }
    void setAutoCompensation(int passes) override { log->autoCompensation = passes; }
    void setProjectorAutoCompensationLimit(double l) override { log->limit = l; }
    double wavelengthScale() const override { return log->scales.empty() ? 1.0 : log->scales.back(); }
    bool setWavelengthScale(double s) override
    {
        log->scales.push_back(s);
        return true;
    }
    std::shared_ptr<Log> log;
};

// Opens the protected state for the tests.
class TestDevice : public VgOrvandine {
public:
    using VgOrvandine::VgOrvandine;
    using VgOrvandine::autoIrCtrl;
    using VgOrvandine::calibrationRunning;
    using VgOrvandine::defaultCalibrationAllowed;
    using VgOrvandine::grabData;
    using VgOrvandine::lastTemperature;
    using VgOrvandine::lastWavelengthScale;
    using VgOrvandine::reader;
    using VgOrvandine::writer;
    using VgOrvandine::createCollageImage;
    using VgOrvandine::createCollageImage3And1;
    using VgOrvandine::getRay;
    using VgOrvandine::reconstructor;
    using VgOrvandine::replayScaleChecked;

    void setSerialText(const char* text) { setText(deviceSerialText, L"%hs", text); }
    void setDotInfo(std::vector<DotInfo> camera0, std::vector<DotInfo> camera1)
    {
        dotInfo0 = std::move(camera0);
        dotInfo1 = std::move(camera1);
    }
    VgCaptureCalibration& calibrationInUse() { return deviceCalibration; }
};

class ScannerDeviceFixture : public SimScannerFixture {
protected:
    void SetUp() override
    {
        // The process id keeps test runs of other build trees apart.
        folder = ::testing::TempDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                 std::to_string(::getpid()) + "_cal";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        VgCaptureDevice::setCalibrationFolder(Vek_1_1::String(folder.c_str()));
        // The calibration data (its configuration and default root) in the per-user data folder.
        if (const char* data = std::getenv("KYR_DATA_HOME")) savedDataHome = data;
        ::setenv("KYR_DATA_HOME", (folder + "/data").c_str(), 1);
        VgUserMessage::setSink([this](const Vek_1_1::String& text) { messages.push_back(text.stringAnsi()); });
    }

    void TearDown() override
    {
        devices.clear();
        VgUserMessage::setSink(nullptr);
        SimScannerFixture::TearDown();
        if (savedDataHome) ::setenv("KYR_DATA_HOME", savedDataHome->c_str(), 1);
        else ::unsetenv("KYR_DATA_HOME");
        std::filesystem::remove_all(folder);
    }

    // A small calibration told apart by its "tag".
    static VgCaptureCalibration calibration(double tag, const wchar_t* serial = L"")
    {
        VgCaptureCalibration c;
        const cv::Matx33d k(1000, 0, 640, 0, 1000, 512, 0, 0, 1);
        c.setCameraCalibration(VgCaptureCalibration::kIr0, std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(
                                                               cv::Mat(k), cv::noArray(), cv::noArray(), cv::noArray(),
                                                               cv::Size(1280, 1024)));
        c.setCustomMatrix(Vek_1_1::String(L"laser_beams"), (cv::Mat_<double>(2, 3) << 1, 0, 0, 0.2, 10, 20));
        c.setCustomMatrix(Vek_1_1::String(L"tag"), (cv::Mat_<double>(1, 1) << tag));
        c.serialNumber(Vek_1_1::String(serial));
        return c;
    }

    static std::vector<char> binary(const VgCaptureCalibration& c)
    {
        std::vector<char> bytes;
        c.toBinary(bytes);
        return bytes;
    }

    // The default calibration in the input folder of the default calibration data root.
    void writeDefaultCalibration(double tag) const
    {
        const std::string input = folder + "/data/CalibrationDataOV/10 input";
        std::filesystem::create_directories(input);
        ASSERT_TRUE(calibration(tag).save(Vek_1_1::String((input + "/ORVANDINE_Default.xml").c_str()),
                                          Vek_1_1::String(L"")));
    }

    // A scanner with a blank device memory, or with a factory calibration.
    void plugBlank(std::string model = "02")
    {
        KyrSim::ScannerConfig c;
        c.model = std::move(model);
        c.factoryImage = false;
        plug(c);
    }
    void plugWithFactory(double tag, std::string model = "02")
    {
        KyrSim::ScannerConfig c;
        c.model = std::move(model);
        c.factoryCalibration = binary(calibration(tag));
        plug(c);
    }

    // A scanner whose device memory holds the rig's calibration, on the given
    // clock, with images from `source` (ambient images when null).
    void plugRig(const sim::ScannerRig& rig, const sim::DotPattern& pattern,
                 std::shared_ptr<const KyrSim::SimClock> onClock,
                 std::shared_ptr<KyrSim::ImageSource> source = nullptr)
    {
        KyrSim::ScannerConfig config;
        config.factoryCalibration = KyrSim::factoryCalibrationBytes(rig, pattern, config.model, config.serial);
        scanner = std::make_shared<KyrSim::SimScanner>(config, std::move(onClock), std::move(source));
        KyrSim::SimUsb::instance().plug(scanner);
    }
    // The simulated rig on the steady clock: for devices that wait in real time.
    void plugRig() { plugRig(sim::makeScannerRig(), sim::makeDotPattern(), std::make_shared<KyrSim::SteadyClock>()); }

    // The frame path's waits move the simulated clock instead of sleeping.
    TestDevice& device() { return adopt(std::make_unique<TestDevice>(options, std::make_unique<RecordingReconstruction>(recon))); }
    // A device with the laser-dot reconstructor.
    TestDevice& laserdotDevice() { return adopt(std::make_unique<TestDevice>(options)); }

    // The threaded device's consumer poll for a new frame: each 10 ms poll
    // lasts until the grab thread has published another frame or stopped
    // capturing, and counts its 10 ms in `polledMs`.
    std::function<void(int)> pollForNewFrame(const VgOrvandine2& dev)
    {
        return [this, &dev](int ms) {
            polledMs += ms;
            const std::uint32_t latest = dev.latestFrameNumber();
            EXPECT_TRUE(KyrTestSupport::waitUntil([&] { return dev.latestFrameNumber() > latest || !dev.capturing(); }));
        };
    }
    // The threaded device on the simulated clock: the grab thread's camera
    // waits move the clock, the consumer polls as above.
    void simulateWaits(VgOrvandine2& dev)
    {
        VgOrvandine::GrabWaits waits;
        waits.sleep = [this](int ms) { clock->advance(ms); };
        waits.poll = pollForNewFrame(dev);
        dev.setGrabWaits(waits);
    }

    TestDevice& adopt(std::unique_ptr<TestDevice> d)
    {
        VgOrvandine::GrabWaits waits;
        waits.sleep = [this](int ms) { clock->advance(ms); };
        d->setGrabWaits(waits);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    std::string cameraFile(const TestDevice& d) const { return d.getCaptureDeviceFile().stringAnsi(); }

    int openSimCameras() const
    {
        int n = 0;
        for (int i = 0; i < scanner->cameraCount(); ++i)
            n += scanner->camera(i).opened ? 1 : 0;
        return n;
    }

    std::string folder;
    std::optional<std::string> savedDataHome;
    std::vector<std::string> messages;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> options = [] {
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> c(new Tamv6m2p4i30t0::AttrContainer());
        c->init();
        return c;
    }();
    std::shared_ptr<RecordingReconstruction::Log> recon = std::make_shared<RecordingReconstruction::Log>();
    std::vector<std::unique_ptr<TestDevice>> devices;
    int polledMs = 0; // the threaded device's polls for a new frame
};

template <class T>
T option(Tamv6m2p4i30t0::AttrContainer& c, const wchar_t* name, const T& fallback)
{
    return getOptionByName<T>(c, Vek_1_1::String(name), fallback);
}

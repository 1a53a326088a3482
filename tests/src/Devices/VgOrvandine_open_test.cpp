/*
 * Follows the device through probing, opening, reopening and closing with simulated scanners on a
 * simulated USB bus. The probe's state number and the count of open cameras show from outside how
 * far a device got and whether it gave everything back. Loops over several scanners unplug each
 * one before the next, since the bus is shared by the whole process.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include "KyrDevice/VgCaptureMgr.h"

#include <atomic>
#include <chrono>
#include <thread>

using Vek_1_1::String;

class VgOrvandineOpen : public ScannerDeviceFixture {};

TEST_F(VgOrvandineOpen, ProbeWithoutScannerReportsNothingAndKeepsTheRanges)
{
    const VgCaptureDevice::DeviceDescription d = device().deviceState();
    EXPECT_EQ(d.type, 300);
    EXPECT_EQ(d.state, 0);
    EXPECT_DOUBLE_EQ(d.rangeMin, 0.1);
    EXPECT_DOUBLE_EQ(d.rangeMax, 50.0);
    EXPECT_DOUBLE_EQ(d.rangeDefault, 5.0);
}

TEST_F(VgOrvandineOpen, BlankMemoryWithDefaultCalibrationGivesStateTwoThenThreeOnceStored)
{
    plugBlank();
    writeDefaultCalibration(7.0);

    // A fresh probe may not take the default calibration.
    EXPECT_EQ(device().deviceState().state, 1);

    TestDevice& dev = device();
    ASSERT_TRUE(dev.open(301, String(L""), options)) << (messages.empty() ? "" : messages.back());
    EXPECT_EQ(recon->tag, 7.0);
    EXPECT_EQ(openSimCameras(), 3);
    dev.release();
    EXPECT_EQ(openSimCameras(), 0);
    // The same device object remembers that it opened with the default calibration, which lifts
    // its state from 1 to 2.
    EXPECT_EQ(dev.deviceState().state, 2);

    ASSERT_TRUE(dev.open(301, String(L""), options));
    // Storing needs the open device. Afterwards a new object, which knows nothing of this session,
    // reports state 3, so the calibration must have reached the scanner.
    EXPECT_TRUE(dev.manageCalibration(VgOrvandine::kFactory | VgOrvandine::kStore, nullptr));
    dev.release();
    EXPECT_EQ(device().deviceState().state, 3);
    EXPECT_EQ(openSimCameras(), 0);
}

TEST_F(VgOrvandineOpen, LiveOpenWithoutCalibrationFailsAndClosesTheCameras)
{
    plugBlank();
    writeDefaultCalibration(7.0); // allowed only for id 301
    TestDevice& dev = device();
    EXPECT_FALSE(dev.open(300, String(L""), options));
    EXPECT_FALSE(dev.isOpened());
    EXPECT_EQ(openSimCameras(), 0);
}

TEST_F(VgOrvandineOpen, LiveOpenOrdersCamerasAndSetsIdentityAndState)
{
    plugWithFactory(3.0, "12");
    TestDevice& dev = device();
    const String out(tempFile("out.qvr").c_str());
    ASSERT_TRUE(dev.open(300, out, options));
    ASSERT_EQ(dev.cameraRecords().size(), 3u);
    // The order is fixed as right, left, colour, whatever order the bus reports; other code can
    // rely on index 0 being the right camera.
    EXPECT_EQ(dev.cameraRecords()[0].positionLetter, 'R');
    EXPECT_NE(dev.cameraRecords()[1].positionLetter, 'R');
    EXPECT_EQ(dev.cameraRecords()[2].positionLetter, 'C');
    // Model and serial number joined: "12" and 123456.
    EXPECT_EQ(dev.getSerialNumber(), String(L"12123456"));
    EXPECT_EQ(dev.getCaptureDeviceIdent(), String(L"ORVANDINE_12123456"));
    EXPECT_EQ(dev.getOutput(), out);
    EXPECT_TRUE(dev.isOpened());
    EXPECT_TRUE(dev.isLiveStream());
    EXPECT_EQ(dev.getCaptureMode(), VgOrvandineCaptureSettings::Standard);
    // The tag is the number the calibration was made with, so 3.0 shows which calibration reached
    // the reconstruction.
    EXPECT_EQ(recon->tag, 3.0);
    EXPECT_EQ(recon->autoCompensation, 1);
    EXPECT_DOUBLE_EQ(recon->limit, 0.01);
    EXPECT_EQ(option<int>(*options, L"LEDState", 0), 100);
    EXPECT_TRUE(dev.autoIrCtrl);
    // The factory calibration was loaded from the device memory and kept as the camera's file.
    EXPECT_TRUE(std::filesystem::exists(cameraFile(dev)));

    // A second open keeps the cameras and renews the controller.
    const std::uint32_t handle = dev.cameraRecords()[0].handle;
    // This copy keeps the first controller alive. Otherwise the new one could be placed at the
    // same address, and the pointer comparison below would fail by chance.
    const Vek_1_1::SmartPtr<AutoIRExposureCtrl> before = dev.autoIrCtrl;
    ASSERT_TRUE(dev.open(300, String(L""), options));
    EXPECT_EQ(dev.cameraRecords()[0].handle, handle);
    EXPECT_NE(dev.autoIrCtrl.get(), before.get());
}

TEST_F(VgOrvandineOpen, ExposureControllerOnlyWithAutoExposureAndProjector)
{
    plugWithFactory(3.0);
    struct Case {
        bool autoIr, projector, expected;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        setOptionByName<bool>(*options, String(L"UseAutoIRExposure"), c.autoIr);
        setOptionByName<bool>(*options, String(L"IRProjector"), c.projector);
        TestDevice& dev = device();
        ASSERT_TRUE(dev.open(300, String(L""), options));
        EXPECT_EQ(static_cast<bool>(dev.autoIrCtrl), c.expected) << c.autoIr << c.projector;
        // Closes the cameras before the next case opens the same scanner.
        dev.release();
    }
}

TEST_F(VgOrvandineOpen, OpenFailsWithoutReconstruction)
{
    plugWithFactory(3.0);
    // A plain device has no reconstruction at all; the second attempt below has one that refuses
    // to prepare. Both must fail.
    VgOrvandine plain(options);
    EXPECT_FALSE(plain.open(300, String(L""), options));
    EXPECT_FALSE(plain.isOpened());
    recon->prepares = false;
    EXPECT_FALSE(device().open(300, String(L""), options));
}

TEST_F(VgOrvandineOpen, FamilyRangesOfTheProbe)
{
    struct Case {
        const char* model;
        double min, max, def;
    };
    // The model characters alone select the range, as the three scanners are otherwise plugged
    // alike.
    for (const Case c : {Case{"02", 0.5, 20.0, 3.0}, Case{"1A", 0.3, 3.0, 0.8}, Case{"2A", 0.1, 50.0, 5.0}}) {
        plugWithFactory(1.0, c.model);
        const VgCaptureDevice::DeviceDescription d = device().deviceState();
        EXPECT_EQ(d.state, 3) << c.model;
        EXPECT_DOUBLE_EQ(d.rangeMin, c.min) << c.model;
        EXPECT_DOUBLE_EQ(d.rangeMax, c.max) << c.model;
        EXPECT_DOUBLE_EQ(d.rangeDefault, c.def) << c.model;
        KyrSim::SimUsb::instance().unplugAll();
    }
}

TEST_F(VgOrvandineOpen, FailingInitialisationReleasesEveryCamera)
{
    struct Case {
        const char* name;
        // A plain function pointer suffices, since the lambdas in the table capture nothing.
        void (*configure)(KyrSim::ScannerConfig&);
    };
    const Case cases[] = {
        {"two serials", [](KyrSim::ScannerConfig& c) { c.secondSerialCamera = 1; }},
        {"unparsable ident", [](KyrSim::ScannerConfig& c) { c.brokenIdentCamera = 0; }},
    };
    for (const Case& c : cases) {
        KyrSim::ScannerConfig config;
        c.configure(config);
        plug(config);
        TestDevice& dev = device();
        // initDevice is called directly, so the failure comes from the camera set-up and not from
        // calibration or reconstruction.
        EXPECT_FALSE(dev.initDevice()) << c.name;
        EXPECT_TRUE(dev.cameraRecords().empty()) << c.name;
        EXPECT_EQ(openSimCameras(), 0) << c.name;
        KyrSim::SimUsb::instance().unplugAll();
    }
}

TEST_F(VgOrvandineOpen, ScannerIsRecognisedOnlyWithThreeReadyCameras)
{
    struct Case {
        int cameras;
        double bootMs;
        bool supported;
    };
    // Three is an exact count: a fourth camera is refused just like a missing one. In the last
    // case the number is right, but the cameras are still booting.
    for (const Case c : {Case{3, 0.0, true}, Case{2, 0.0, false}, Case{4, 0.0, false}, Case{3, 5000.0, false}}) {
        KyrSim::ScannerConfig config;
        config.cameraCount = c.cameras;
        config.bootMs = c.bootMs;
        plug(config);
        TestDevice& dev = device();
        EXPECT_EQ(dev.isSupportedSensor(), c.supported) << c.cameras << " " << c.bootMs;
        EXPECT_EQ(dev.initDevice(), c.supported) << c.cameras << " " << c.bootMs;
        // Also called after a refused set-up, where it must cope with having nothing to close.
        dev.releaseDevice();
        EXPECT_EQ(openSimCameras(), 0);
        KyrSim::SimUsb::instance().unplugAll();
    }
}

TEST(VgOrvandineStatic, DevicePathsAndExtensions)
{
    EXPECT_FALSE(VgOrvandine::isSupportedSensor(nullptr));
    EXPECT_FALSE(VgOrvandine::isSupportedSensor(L""));
    EXPECT_TRUE(VgOrvandine::isSupportedSensor(L"\\\\?\\USB#VID_1409&PID_1245#4"));
    // The device path is compared with regard to case, while the file extensions below are
    // accepted in any case.
    EXPECT_FALSE(VgOrvandine::isSupportedSensor(L"\\\\?\\usb#vid_1409&pid_1245#4"));
    EXPECT_FALSE(VgOrvandine::isSupportedSensor(L"\\\\?\\USB#VID_1409&PID_1000#4"));
    for (const wchar_t* ext : {L"qvr", L"QVR", L"Qvc"})
        EXPECT_TRUE(VgOrvandine::isExtension(String(ext)));
    for (const wchar_t* ext : {L"qv", L"oni", L""})
        EXPECT_FALSE(VgOrvandine::isExtension(String(ext)));
}

TEST_F(VgOrvandineOpen, ClosedDeviceAnswersNeutrally)
{
    TestDevice& dev = device();
    EXPECT_EQ(dev.deviceType(), 300);
    EXPECT_FALSE(dev.isOpened());
    EXPECT_EQ(dev.getCaptureDeviceIdent(), String(L"Orvandine"));
    EXPECT_TRUE(dev.hasChannel(2));
    EXPECT_TRUE(dev.hasChannel(10));
    EXPECT_FALSE(dev.hasChannel(0));
    EXPECT_FALSE(dev.hasChannel(20));
    EXPECT_EQ(dev.command(VgCaptureDevice::Flash, VgCaptureDevice::Query), -1);
    EXPECT_EQ(dev.command(static_cast<VgCaptureDevice::Component>(1), VgCaptureDevice::On), -1);
    // Both calls must be harmless on a device that was never opened.
    dev.release();
    dev.reset();
    // Recordings cannot be read yet.
    EXPECT_FALSE(dev.open(String(L"/nonexistent.qvr"), String(L""), options));
}

TEST_F(VgOrvandineOpen, ConnectionManagerReportsArrivalsAndRemovals)
{
    // Atomic, so that the callback may count from a thread other than the test's.
    std::atomic<int> arrivals{0}, removals{0};
    ASSERT_TRUE(VgCaptureMgr::setUp([&](int event, const wchar_t* path) {
        EXPECT_TRUE(VgOrvandine::isSupportedSensor(path));
        (event == VgCaptureMgr::kArrival ? arrivals : removals)++;
        return true;
    }));
    plug();
    VgCaptureMgr::poll();
    // Events come per camera and not per scanner, so one scanner gives three arrivals and later
    // three removals.
    EXPECT_EQ(arrivals.load(), 3);
    EXPECT_EQ(VgCaptureMgr::searchConnections(0x1409, 0x1245).size(), 3u);
    EXPECT_TRUE(VgCaptureMgr::searchConnections(0x1409, 0x1000).empty());
    KyrSim::SimUsb::instance().unplugAll();
    VgCaptureMgr::poll();
    EXPECT_EQ(removals.load(), 3);
    // The callback refers to the local counters, so it has to be removed before they go out of
    // scope.
    VgCaptureMgr::tearDown();
}

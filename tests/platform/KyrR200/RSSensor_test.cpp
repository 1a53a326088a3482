// The depth-camera family's devices on the simulated cameras' port: which
// family finds and opens a camera, what an open camera delivers on the
// clock, the capture manager's probe and open by device type, and a pulled
// cable.
#include "KyrR200/RSSensor.h"

#include "src/Devices/VgVideoCapture.h"
#include "sim/video/DepthCameraPort.h"
#include "tests/support/OptionsOnly.h"

#include <gtest/gtest.h>

namespace {

using KyrSim::DepthCameraConfig;
using KyrSim::DepthCameraPort;
using KyrSim::ManualClock;
using KyrSim::SimDepthCamera;
using Vek_1_1::String;

// A camera of `type` plugged into the port for the fixture's life, on a manual clock.
class PluggedCamera : public ::testing::Test {
public:
    // Call this once per test at most: TearDown unplugs only the camera held in `camera`, so a
    // second call would leave the first one in the shared port.
    void plug(int type)
    {
        DepthCameraConfig config;
        config.type = type;
        camera = std::make_shared<SimDepthCamera>(config, clock);
        DepthCameraPort::instance().plug(camera);
    }
    void TearDown() override
    {
        // The check covers a test that ends before plugging anything. A test that has already
        // pulled the cable itself reaches this unplug a second time with the same camera.
        if (camera) DepthCameraPort::instance().unplug(camera);
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0.0);
    std::shared_ptr<SimDepthCamera> camera;
    tracking_test::OptionsOnly options;
};

TEST_F(PluggedCamera, OnlyItsOwnFamilyFindsAndOpensTheCamera)
{
    {
        // This block has to come before plug(), since it expects an empty port.
        SR300 none;
        EXPECT_EQ(none.deviceState().state, 0) << "nothing plugged";
        EXPECT_FALSE(none.open(SR300::kType, String(L""), nullptr));
    }
    plug(SR300::kType);
    // The table owns its devices through unique_ptr, so its rows cannot be copied and the loop
    // takes them by reference. The rows are const but the devices are not, which is why open() can
    // still be called.
    const struct {
        std::unique_ptr<RSSensor> device;
        int state; // of deviceState
        bool opens;
    } cases[] = {{std::make_unique<R200>(), 0, false}, {std::make_unique<F200>(), 0, false},
                 {std::make_unique<SR300>(), 2, true}};
    for (const auto& c : cases) {
        const int type = c.device->deviceType();
        EXPECT_EQ(c.device->deviceState().state, c.state) << type;
        EXPECT_EQ(c.device->open(type, String(L""), nullptr), c.opens) << type;
        EXPECT_EQ(c.device->isOpened(), c.opens) << type;
        // A device numbered 602 is asked for 600 and every other one for 602, so the number never
        // matches its own. For the SR300 row the refusal is expected while its camera is already
        // open.
        EXPECT_FALSE(c.device->open(type == 602 ? 600 : 602, String(L""), nullptr)) << "another family's id: " << type;
    }
    // The temporary String lives until the whole expression ends, so the pointer from c_str()
    // stays valid during the call.
    EXPECT_TRUE(SR300::isSupportedSensor(String(camera->devicePath()).c_str()));
    EXPECT_FALSE(R200::isSupportedSensor(String(camera->devicePath()).c_str()));
    EXPECT_FALSE(SR300::isSupportedSensor(L"\\\\?\\USB#VID_1409&PID_1245#1"));
}

TEST_F(PluggedCamera, AnOpenCameraDeliversItsColourFramesOnTheClock)
{
    plug(SR300::kType);
    SR300 device;
    ASSERT_TRUE(device.open(SR300::kType, String(L""), nullptr));
    EXPECT_EQ(device.getCaptureDeviceIdent().stringAnsi(), "SR300_0042");
    EXPECT_TRUE(device.hasChannel(VgCaptureDevice::Color));
    EXPECT_FALSE(device.hasChannel(VgCaptureDevice::Depth));
    cv::Mat image;
    EXPECT_FALSE(device.retrieve(image, VgCaptureDevice::Color)) << "nothing grabbed yet";
    for (unsigned long n = 1; n <= 3; ++n) {
        ASSERT_TRUE(device.grab(true));
        EXPECT_EQ(device.frame(), n);
        // Frames count from 1 but time from 0 ms: at 30 frames a second, frames 1, 2 and 3 read 0,
        // 33.3 and 66.7.
        EXPECT_NEAR(device.get(0), (n - 1) * 1000.0 / 30.0, 1e-9);
    }
    ASSERT_TRUE(device.retrieve(image, VgCaptureDevice::Color));
    EXPECT_EQ(image.type(), CV_8UC3);
    EXPECT_EQ(image.cols, device.imgWidth(VgCaptureDevice::Color));
    EXPECT_EQ(image.rows, device.imgHeight(VgCaptureDevice::Color));
    // NORM_INF gives the largest difference in any channel, so 0.0 means that every byte agrees.
    EXPECT_EQ(cv::norm(image, camera->colourImage(3), cv::NORM_INF), 0.0) << "the camera's frame 3";
    EXPECT_FALSE(device.retrieve(image, VgCaptureDevice::Depth));
    // The device starts with the camera's own (data-sheet) calibration.
    VgCaptureCalibration held;
    device.getCalibration(held);
    EXPECT_TRUE(held.calibration(VgCaptureCalibration::kColor));

    DepthCameraPort::instance().unplug(camera);
    EXPECT_FALSE(device.grab(true)) << "the cable is pulled";
}

TEST_F(PluggedCamera, TheCaptureManagerProbesAndOpensItByType)
{
    EXPECT_EQ(VgVideoCapture::deviceState().type, -1);
    plug(SR300::kType);
    const VgCaptureDevice::DeviceDescription d = VgVideoCapture::deviceState();
    EXPECT_EQ(d.type, SR300::kType);
    EXPECT_EQ(d.state, 2);
    VgVideoCapture capture;
    // The refused open must leave the object usable, because the same one is opened with the right
    // type next.
    EXPECT_FALSE(capture.open(R200::kType));
    ASSERT_TRUE(capture.open(SR300::kType));
    EXPECT_EQ(capture.getCaptureDeviceIdent().stringAnsi(), "SR300_0042");
    ASSERT_TRUE(capture.grab(true));
    cv::Mat image;
    EXPECT_TRUE(capture.retrieve(image, VgCaptureDevice::Color));
    capture.release();
    EXPECT_FALSE(capture.isOpened());
}

} // namespace

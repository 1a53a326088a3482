/*
 * Drives the simulated camera driver directly through uEye::sdk(), with handles opened by hand.
 * One test follows handles from enumeration to close; the other sends out-of-range arguments,
 * reads settings back, and checks that a failed transfer shows up in both the last-error query and
 * the call log.
 */
#include "uEye/SdkCallLog.h"
#include "uEye/UeyeSdk.h"

#include "tests/support/SimScannerFixture.h"

namespace {
using CameraSdk = SimScannerFixture;
}

TEST_F(CameraSdk, HandlesAndEnumeration)
{
    // Starts at -1 so that the expected 0 proves the call wrote it.
    int count = -1;
    EXPECT_EQ(uEye::sdk().getNumberOfCameras(count), uEye::kSuccess);
    EXPECT_EQ(count, 0);
    plug();
    EXPECT_EQ(uEye::sdk().getNumberOfCameras(count), uEye::kSuccess);
    EXPECT_EQ(count, 3);
    std::vector<uEye::Handle> handles;
    for (int i = 0; i < 3; ++i) {
        // Zero asks for the next free camera, and the call writes the real handle back; with all
        // three held, a fourth open fails.
        uEye::Handle h = 0;
        ASSERT_EQ(uEye::sdk().initCamera(&h), uEye::kSuccess);
        handles.push_back(h);
    }
    uEye::Handle none = 0;
    EXPECT_EQ(uEye::sdk().initCamera(&none), uEye::kCantOpenDevice);
    // One byte more than is read, so the text stays terminated.
    char ident[65] = {};
    ASSERT_EQ(uEye::sdk().readEeprom(handles[0], 0, ident, 64), uEye::kSuccess);
    EXPECT_STREQ(ident, "TARQ_OV 02123456 C N S"); // USB order starts with the colour camera
    // Bytes 32 to 95: the same length passed from offset 0, so the end of the range is checked
    // too.
    EXPECT_EQ(uEye::sdk().readEeprom(handles[0], 32, ident, 64), uEye::kInvalidParameter);
    for (uEye::Handle h : handles)
        EXPECT_EQ(uEye::sdk().exitCamera(h), uEye::kSuccess);
    EXPECT_EQ(uEye::sdk().exitCamera(handles[0]), uEye::kInvalidHandle);
    std::uint32_t v = 0;
    EXPECT_EQ(uEye::sdk().io(handles[0], uEye::kIoGpioGetStates, &v, 4), uEye::kInvalidHandle);
}

TEST_F(CameraSdk, ArgumentChecksAndQueries)
{
    plug();
    uEye::Handle h = 0;
    ASSERT_EQ(uEye::sdk().initCamera(&h), uEye::kSuccess);
    VgUeyeCamera opened;
    opened.handle = h;
    cams.push_back(opened);
    std::uint32_t clockValue = 44; // range 5..43
    EXPECT_EQ(uEye::sdk().pixelClock(h, uEye::kPixelClockSet, &clockValue, 4), uEye::kInvalidParameter);
    EXPECT_EQ(uEye::sdk().setHardwareGain(h, 101, -1, -1, -1), uEye::kInvalidParameter);
    // An argument of -1 leaves that gain alone. Given a query code first, the same call returns
    // the gain instead of a status.
    EXPECT_EQ(uEye::sdk().setHardwareGain(h, 30, 40, -1, 60), uEye::kSuccess);
    EXPECT_EQ(uEye::sdk().setHardwareGain(h, uEye::kGainGetMaster, -1, -1, -1), 30);
    EXPECT_EQ(uEye::sdk().setHardwareGain(h, uEye::kGainGetBlue, -1, -1, -1), 60);
    // Too long an exposure is shortened, not refused, and the value applied is written back.
    double exposure = 1e9;
    EXPECT_EQ(uEye::sdk().exposure(h, uEye::kExposureSet, &exposure, 8), uEye::kSuccess);
    EXPECT_DOUBLE_EQ(exposure, 10000.0); // held to the longest frame
    // One column wider than the 1280-pixel sensor.
    std::int32_t outside[4] = {0, 0, 1281, 1024};
    EXPECT_EQ(uEye::sdk().aoi(h, uEye::kAoiSetImage, outside, 16), uEye::kInvalidParameter);
    uEye::FlashParams tooShort{20, 5};
    EXPECT_EQ(uEye::sdk().io(h, uEye::kIoFlashSetParams, &tooShort, sizeof tooShort), uEye::kInvalidParameter);

    // A failed I2C transfer leaves its code and text for the last-error query.
    std::uint8_t byte = 0;
    EXPECT_EQ(uEye::sdk().readI2C(h, 0x50, 0, &byte, 1), uEye::kIoRequestFailed); // no chip there
    int code = 0;
    const char* text = nullptr;
    EXPECT_EQ(uEye::sdk().getLastError(h, code, text), uEye::kSuccess);
    EXPECT_EQ(code, uEye::kIoRequestFailed);
    EXPECT_STRNE(text, "");

    const auto log = uEye::sdkCallLog().calls("readI2C", h);
    ASSERT_EQ(log.size(), 1u);
    // Address, register and length are logged; the handle and buffer are not among the arguments.
    EXPECT_EQ(log[0].args, (std::vector<std::int64_t>{0x50, 0, 1}));
    EXPECT_EQ(log[0].result, uEye::kIoRequestFailed);
}

#include "tests/support/ScannerDeviceFixture.h"

#include "TamLib/Models.h"

using Vek_1_1::String;

namespace {

bool logHas(const std::wstring& text)
{
    for (const auto& line : Tamv6m2p4i30t0::Models::logLines())
        if (line.text.view().find(text) != std::wstring::npos) return true;
    return false;
}

} // namespace

class VgOrvandineDoubleModeOpen : public ScannerDeviceFixture {};

// The double-mode detector reads the laser power when it is built; a scanner
// whose potentiometer does not answer still opens, without double mode.
TEST_F(VgOrvandineDoubleModeOpen, UnreadableLaserPowerOpensWithoutDoubleMode)
{
    plugWithFactory(3.0, "12");
    scanner->laserPower().failReads = true;
    Tamv6m2p4i30t0::Models::clearLog();
    TestDevice& dev = device();
    ASSERT_TRUE(dev.open(300, String(L""), options)) << (messages.empty() ? "" : messages.back());
    EXPECT_TRUE(dev.isOpened());
    EXPECT_TRUE(logHas(L"Double-mode detection off: laser power sensor not readable"));
    dev.release();
    EXPECT_EQ(openSimCameras(), 0);

    // With a readable potentiometer the same scanner opens with double mode.
    scanner->laserPower().failReads = false;
    Tamv6m2p4i30t0::Models::clearLog();
    ASSERT_TRUE(device().open(300, String(L""), options));
    EXPECT_FALSE(logHas(L"Double-mode detection off"));
}

#include "tests/support/ScannerDeviceFixture.h"

#include "src/Devices/ScreenSaverBlock.h"
#include "tests/src/Devices/HostLogText.h"

using Vek_1_1::String;

class VgOrvandineCalibrationRuns : public ScannerDeviceFixture {};

TEST_F(VgOrvandineCalibrationRuns, EachTypeRunsItsLoopAndNoneAnswersThatItIsNotAvailable)
{
    struct Case {
        int type;
        const char* factoryType;
        const char* loop; // the loop's name in the log; null: no loop ran
        int result = -1;
    };
    const Case cases[] = {
        // The multi-board run is there: without a board it ends before capturing (-1).
        {0, "CalType_1", nullptr, -1},
        // The single-board run is there: on a device that delivers no frame its capture fails.
        {0, "CalType_0", nullptr, 2},
        {0, "caltype_1", nullptr},
        // The projector runs are there: the test device has no projector camera (exit 3).
        {1, "", nullptr, 3},
        // The in-field run is there: it needs the laser-dot reconstruction, which the test device lacks (8).
        {2, "", nullptr, 8},
        {3, "", nullptr, 3},
        // The set-up loops are there: the focus view's first grab fails on a
        // device without frames (7), the white balance has no options (10),
        // the test loop needs the laser-dot reconstructor (-1).
        {5, "", nullptr, 7},
        {10, "", nullptr, 10},
        {999, "", nullptr, -1},
        {100, "", nullptr, -1},
    };
    TestDevice& dev = device();
    for (const Case& c : cases) {
        setOptionByName<String>(*dev.parameters(), String(L"FactoryCalType"), String(c.factoryType));
        ScreenSaverBlock::setScreenSaverActive(0);
        Tamv6m2p4i30t0::Models::clearLog();
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> output(new Tamv6m2p4i30t0::AttrContainer());
        output->init();
        EXPECT_EQ(dev.calibrate(c.type, nullptr, output), c.result) << c.type << " " << c.factoryType;
        const std::string log = hostLogText();
        if (c.loop)
            EXPECT_NE(log.find(std::string("[1] ") + c.loop + " is not available yet."), std::string::npos)
                << c.type << "\n" << log;
        else
            EXPECT_EQ(log.find("is not available yet"), std::string::npos) << log;
        EXPECT_FALSE(dev.calibrationRuns());
        EXPECT_FALSE(dev.infieldCalibrationRuns());
        EXPECT_FALSE(dev.whiteBalanceRuns());
        EXPECT_EQ(ScreenSaverBlock::screenSaverActive(), 0);
    }
}

// A factory camera run switches a recording the device is writing to the raw
// image format (a scan recording's is ".TJG"); with no recording open the
// format is left alone.
TEST_F(VgOrvandineCalibrationRuns, AFactoryRunKeepsAnOpenRecordingsImagesRaw)
{
    TestDevice& dev = device();
    setOptionByName<String>(*dev.parameters(), String(L"FactoryCalType"), String(L"none"));
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> output(new Tamv6m2p4i30t0::AttrContainer());
    output->init();
    KyrQvr& writer = dev.recordingWriter();
    ASSERT_EQ(writer.settings().format, ".TJG");
    dev.calibrate(0, nullptr, output);
    EXPECT_EQ(writer.settings().format, ".TJG") << "no recording open";
    ASSERT_TRUE(writer.writeOpen(folder + "/scan.qvr"));
    dev.calibrate(0, nullptr, output);
    EXPECT_EQ(writer.settings().format, ".RAW");
    writer.close(true);
}

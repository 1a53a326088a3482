#include "tests/support/ScannerDeviceFixture.h"

#include "src/Base/ServiceSlot.h"
#include "src/Devices/CalibrationDispatch.h"
#include "src/Devices/ScreenSaverBlock.h"
#include "tests/src/Devices/HostLogText.h"

#include <vector>

using Vek_1_1::String;

class VgOrvandineCalibrationRuns : public ScannerDeviceFixture {
protected:
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> newOutput()
    {
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> output(new Tamv6m2p4i30t0::AttrContainer());
        output->init();
        return output;
    }
};

// Through the plug-in's dispatch every type reaches its procedure: each
// answers with its own code on a device without frames or reconstruction.
TEST_F(VgOrvandineCalibrationRuns, EachTypeRunsItsProcedure)
{
    struct Case {
        int type;
        const char* factoryType;
        int result;
    };
    const Case cases[] = {
        // The multi-board run: without a board it ends before capturing (-1).
        {0, "CalType_1", -1},
        // The single-board run: on a device that delivers no frame its capture fails.
        {0, "CalType_0", 2},
        // No factory run has this name (the comparison is exact).
        {0, "caltype_1", -1},
        // The projector runs: the test device has no projector camera (exit 3).
        {1, "", 3},
        // The in-field run needs the laser-dot reconstruction, which the test device lacks (8).
        {2, "", 8},
        {3, "", 3},
        // The set-up loops: the focus view's first grab fails on a device
        // without frames (7), the white balance has no options (10), the test
        // loop needs the laser-dot reconstructor (-1).
        {5, "", 7},
        {10, "", 10},
        {999, "", -1},
        {100, "", -1},
    };
    TestDevice& dev = device();
    for (const Case& c : cases) {
        setOptionByName<String>(*dev.parameters(), String(L"FactoryCalType"), String(c.factoryType));
        ScreenSaverBlock::setScreenSaverActive(0);
        Tamv6m2p4i30t0::Models::clearLog();
        EXPECT_EQ(dev.calibrate(c.type, nullptr, newOutput()), c.result) << c.type << " " << c.factoryType;
        EXPECT_EQ(hostLogText().find("is not available yet"), std::string::npos) << hostLogText();
        EXPECT_FALSE(dev.calibrationRuns());
        EXPECT_FALSE(dev.infieldCalibrationRuns());
        EXPECT_FALSE(dev.whiteBalanceRuns());
        EXPECT_EQ(ScreenSaverBlock::screenSaverActive(), 0);
    }
}

namespace {

// A dispatch that records the device's state while it runs a type.
class RecordingDispatch final : public CalibrationDispatch {
public:
    struct Seen {
        int type;
        bool calibration, infield, whiteBalance, stopRequested, video, input;
    };
    int run(VgOrvandine& device, VgCaptureDevice::CalibrationType type, const VgOrvandine::VideoPtr& video,
            VgCaptureDevice::ConstAttrContainerPtr input, VgCaptureDevice::AttrContainerPtr) const override
    {
        seen.push_back({type, device.calibrationRuns(), device.infieldCalibrationRuns(), device.whiteBalanceRuns(),
                        device.stopRequested(), static_cast<bool>(video), static_cast<bool>(input)});
        return 40 + type;
    }
    mutable std::vector<Seen> seen;
};

// Installs a dispatch for one test and puts the plug-in's back.
class DispatchSwap {
public:
    explicit DispatchSwap(const CalibrationDispatch* replacement) : m_saved(ServiceSlot<CalibrationDispatch>::get())
    {
        ServiceSlot<CalibrationDispatch>::install(replacement);
    }
    ~DispatchSwap() { ServiceSlot<CalibrationDispatch>::install(m_saved); }
    DispatchSwap(const DispatchSwap&) = delete;
    DispatchSwap& operator=(const DispatchSwap&) = delete;

private:
    const CalibrationDispatch* m_saved;
};

} // namespace

// The device's own part of a run: the calibration-running flag for the whole
// call, the in-field flag around type 2, the white-balance flag around type
// 10, a factory run's stop request cleared, a fresh video; the run's code
// passed on and every flag cleared after it.
TEST_F(VgOrvandineCalibrationRuns, TheDeviceSetsItsRunFlagsAroundTheDispatchedProcedure)
{
    const RecordingDispatch dispatch;
    const DispatchSwap swap(&dispatch);
    TestDevice& dev = device();
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> input(new Tamv6m2p4i30t0::AttrContainer());
    input->init();
    for (const int type : {0, 1, 2, 3, 5, 10, 999, 7}) {
        dev.stop(true);
        EXPECT_EQ(dev.calibrate(type, input, newOutput()), 40 + type);
        EXPECT_FALSE(dev.calibrationRuns() || dev.infieldCalibrationRuns() || dev.whiteBalanceRuns()) << type;
    }
    ASSERT_EQ(dispatch.seen.size(), 8u);
    for (const RecordingDispatch::Seen& s : dispatch.seen) {
        EXPECT_TRUE(s.calibration) << s.type;
        EXPECT_EQ(s.infield, s.type == 2) << s.type;
        EXPECT_EQ(s.whiteBalance, s.type == 10) << s.type;
        // Only the factory run clears an earlier stop here; the loops clear their own.
        EXPECT_EQ(s.stopRequested, s.type != 0) << s.type;
        EXPECT_TRUE(s.video && s.input) << s.type;
    }
}

// Without the plug-in's dispatch no procedure is there: -1, said in the log,
// and the device's state is put back as after a run.
TEST_F(VgOrvandineCalibrationRuns, WithoutTheDispatchNoProcedureIsAvailable)
{
    const DispatchSwap swap(nullptr);
    TestDevice& dev = device();
    for (const int type : {0, 2, 10, 999}) {
        Tamv6m2p4i30t0::Models::clearLog();
        ScreenSaverBlock::setScreenSaverActive(0);
        EXPECT_EQ(dev.calibrate(type, nullptr, newOutput()), -1) << type;
        EXPECT_NE(hostLogText().find("[1] Calibration type " + std::to_string(type) + " is not available yet."),
                  std::string::npos)
            << hostLogText();
        EXPECT_FALSE(dev.calibrationRuns() || dev.infieldCalibrationRuns() || dev.whiteBalanceRuns()) << type;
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
    const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> output = newOutput();
    KyrQvr& writer = dev.recordingWriter();
    ASSERT_EQ(writer.settings().format, ".TJG");
    dev.calibrate(0, nullptr, output);
    EXPECT_EQ(writer.settings().format, ".TJG") << "no recording open";
    ASSERT_TRUE(writer.writeOpen(folder + "/scan.qvr"));
    dev.calibrate(0, nullptr, output);
    EXPECT_EQ(writer.settings().format, ".RAW");
    writer.close(true);
}

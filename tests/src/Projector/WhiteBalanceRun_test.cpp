// The hardware white balance run through the scanner's calibrate call on the
// simulated scanner: the colour camera responds with red 0.5, green 1.0 and
// blue 0.7 of the paper's light, amplified by its gains; the in-field board
// is held before it. The closed loop must settle at the gains that balance
// that response, (33, 0, 14), and store them in the device memory.
#include <gtest/gtest.h>

#include "tests/src/Projector/SetupLoopsFixture.h"

#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/WhiteBalanceScene.h"


using namespace setup_test;

namespace {

class WhiteBalanceRun : public SetupLoopsFixture {
protected:
    void plugBoardView()
    {
        const sim::ScannerRig rig = sim::makeScannerRig();
        source = std::make_shared<sim::WhiteBalanceImageSource>(rig);
        plugRig(rig, sim::makeDotPattern(), clock, source);
        boardFile = folder + "/InfieldBoard.cpd";
        sim::writeBoardFile(boardFile, source->board());
    }
    VgCaptureDevice::ConstAttrContainerPtr runOptions(const std::string& path) const
    {
        Vek_1_1::SmartPtr<Tam::AttrContainer> input(new Tam::AttrContainer());
        input->init();
        setAttrValue<String>(*input, String(L"InfieldCalibrationBoardFilepath"), String(path.c_str()));
        return input;
    }
    std::array<int, 3> storedGains(TestDevice& dev) const
    {
        dev.setRGBGains(1, 2, 3);
        EXPECT_EQ(dev.readRGBGainsFromMemory(), VgIo::IOResult::Ok);
        unsigned char r = 0, g = 0, b = 0;
        dev.getRGBGains(r, g, b);
        return {r, g, b};
    }
    std::shared_ptr<sim::WhiteBalanceImageSource> source;
    std::string boardFile;
    DispatcherOnly services;
};

} // namespace

TEST_F(WhiteBalanceRun, ClosedLoopSettlesAtTheBalancingGainsAndStoresThem)
{
    plugBoardView();
    TestDevice* device = nullptr;
    TestDevice& dev = openLive([&](int captures) {
        if ((logLines("Target RGB Gains").size() >= 20 && captures > 40) || captures > 80)
            device->stop(true); // the scanner's button
    });
    device = &dev;
    EXPECT_EQ(calibrate(dev, 10, runOptions(boardFile)), 1);
    EXPECT_TRUE(getAttrValue<bool>(*output, String(L"NoCalibrationResultDlg"), false));
    const auto targets = logLines("Target RGB Gains");
    ASSERT_EQ(targets.size(), 20u); // 20 steps, then no more
    EXPECT_NE(targets.front().find("Target RGB Gains: 33 0 14 success: OK"), std::string::npos) << targets.front();
    for (const auto& t : targets)
        EXPECT_NE(t.find("Target RGB Gains: 33 0 14"), std::string::npos) << t;
    EXPECT_EQ(logLines("New gains rgb: 33, 0, 14").size(), 1u);
    EXPECT_EQ(storedGains(dev), (std::array<int, 3>{33, 0, 14}));
    EXPECT_EQ(logLines("White balancing successful.").size(), 0u); // a progress message, not a log line
    EXPECT_FALSE(logLines("RGB Color calculation NumGoodPixels=").empty());
}

TEST_F(WhiteBalanceRun, FramesWithoutTheBoardMakeNoStep)
{
    plugBoardView();
    source->boardVisible = false;
    TestDevice* device = nullptr;
    TestDevice& dev = openLive([&](int captures) {
        if (captures > 8)
            device->stop(true);
    });
    device = &dev;
    const auto before = storedGains(dev);
    EXPECT_EQ(calibrate(dev, 10, runOptions(boardFile)), 1);
    EXPECT_TRUE(logLines("Target RGB Gains").empty());
    EXPECT_FALSE(logLines(" Error calculating position.").empty());
    EXPECT_EQ(storedGains(dev), before); // the unchanged gains are stored again
}

TEST_F(WhiteBalanceRun, MissingInputsEndTheRunWithTen)
{
    plugBoardView();
    TestDevice& dev = openLive();
    struct Case {
        bool options;
        std::string path, log;
    };
    const Case cases[] = {{false, "", "No options given for manual white balance."},
                          {true, "", "No file path given for infield board in options."},
                          {true, folder + "/missing.cpd", "cannot load board file '"}};
    for (const Case& c : cases) {
        Tam::Models::clearLog();
        EXPECT_EQ(calibrate(dev, 10, c.options ? runOptions(c.path) : nullptr), 10) << c.log;
        EXPECT_EQ(logLines(c.log).size(), 1u) << c.log;
        EXPECT_TRUE(getAttrValue<bool>(*output, String(L"NoCalibrationResultDlg"), false));
    }
}

// The laser power view and the laser power sweep of the double-mode test,
// run through the scanner's calibrate call on the simulated scanner: the
// view's results, its refusal of invalid values and the clamp of every
// written power to the limits potentiometer (40 to 200 here), read back from
// the simulated potentiometer's wipers.
#include <gtest/gtest.h>

#include "tests/src/Projector/SetupLoopsFixture.h"

#include <filesystem>
#include <fstream>

using namespace setup_test;

namespace {

class SetupViewRuns : public SetupLoopsFixture {
protected:
    // A scanner with the laser power 120 (or the given stored pair) and limits 40..200.
    void plugScanner(std::array<std::uint8_t, 2> stored = {120, 120})
    {
        KyrSim::ScannerConfig config;
        config.laserPowerInitial = stored;
        config.laserLimitsInitial = {40, 200};
        config.factoryCalibration = KyrSim::factoryCalibrationBytes(sim::makeScannerRig(), sim::makeDotPattern(),
                                                                     config.model, config.serial);
        scanner = std::make_shared<KyrSim::SimScanner>(config, clock);
        KyrSim::SimUsb::instance().plug(scanner);
    }
    void laserPowerView() { setOptionByName<String>(*options, String(L"DevTestLoop"), String(L"LaserPower")); }
    int wiper() const { return scanner->laserPower().wiper(0); }
};

} // namespace

TEST_F(SetupViewRuns, LaserViewEndsAtOnceWithoutALiveScannerOrWithUnequalStoredValues)
{
    laserPowerView();
    TestDevice& closed = laserdotDevice(); // no scanner opened: nothing live
    EXPECT_EQ(calibrate(closed, 999), 0);
    EXPECT_TRUE(boxes.texts.empty());

    plugScanner({120, 121});
    TestDevice& dev = openLive();
    EXPECT_EQ(calibrate(dev, 999), 8);
    EXPECT_EQ(boxes.count("Unexpected laser power values"), 1);
    EXPECT_EQ(boxes.count("WARNING"), 0);
    EXPECT_EQ(logLines(" Laser power values ivr: 120 121 - OK").size(), 1u);
}

TEST_F(SetupViewRuns, DeclinedWarningChangesNothing)
{
    laserPowerView();
    plugScanner();
    TestDevice& dev = openLive();
    setOptionByName<int>(*options, String(L"CurrentLaserPower"), 77);
    boxes.answers = {Tam::MessageBoxAnswer::No};
    EXPECT_EQ(calibrate(dev, 999), 2);
    EXPECT_EQ(boxes.count("Wrong settings can cause severe eye injuries."), 1);
    EXPECT_EQ(getOptionByName<int>(*options, String(L"CurrentLaserPower"), 0), 77);
    EXPECT_EQ(wiper(), 120);
    EXPECT_EQ(logLines(" Laser power limits wr: 40 200 - OK").size(), 1u);
}

// After Yes the option holds the stored 120 and nothing is written; then the
// user asks for 300 (refused, reset), 250 (written as the upper limit 200), 10
// (written as the lower limit 40) and 150; the stop ends the view with 1.
TEST_F(SetupViewRuns, LaserViewAppliesTheOptionWithinTheLimits)
{
    laserPowerView();
    plugScanner();
    boxes.answers = {Tam::MessageBoxAnswer::Yes};
    struct Step {
        int asked;    // set when the capture comes
        int expected; // the wiper one capture later
    };
    const std::vector<Step> steps{{300, 120}, {250, 200}, {10, 40}, {150, 150}};
    std::vector<int> wipers, optionsSeen;
    std::size_t next = 0;
    TestDevice* device = nullptr;
    TestDevice& dev = openLive([&](int) {
        wipers.push_back(wiper());
        optionsSeen.push_back(getOptionByName<int>(*options, String(L"CurrentLaserPower"), -1));
        if (wipers.size() >= 3 && next < steps.size())
            setOptionByName<int>(*options, String(L"CurrentLaserPower"), steps[next++].asked);
        else if (next == steps.size() && wipers.size() > 3 + steps.size() + 1)
            device->stop(true);
    });
    device = &dev;
    EXPECT_EQ(calibrate(dev, 999), 1);
    ASSERT_GE(wipers.size(), 3 + steps.size());
    EXPECT_EQ(wipers[0], 120);
    EXPECT_EQ(optionsSeen[1], 120); // the stored value, nothing written
    for (std::size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(wipers[3 + k], steps[k].expected) << "asked " << steps[k].asked;
    EXPECT_EQ(boxes.count("Invalid value , valid: 0..255"), 1);
    EXPECT_EQ(logLines("set laser power values wr: 200 200 - OK").size(), 1u);
    EXPECT_EQ(logLines("set laser power values wr: 40 40 - OK").size(), 1u);
    EXPECT_EQ(logLines("set laser power values wr: 150 150 - OK").size(), 1u);
    EXPECT_EQ(scanner->laserPower().initial(0), 120); // the stored values stay
    for (int w : wipers) {
        EXPECT_GE(w, 40);
        EXPECT_LE(w, 200);
    }
}

// A failed read of the stored values gives 0 and 0 (equal), never stale bytes.
TEST_F(SetupViewRuns, FailedPotentiometerReadGivesZero)
{
    laserPowerView();
    plugScanner({120, 121});
    TestDevice& dev = openLive();
    scanner->laserPower().failReads = true;
    boxes.answers = {Tam::MessageBoxAnswer::No};
    EXPECT_EQ(calibrate(dev, 999), 2); // 0 == 0: on to the warning
    EXPECT_EQ(logLines(" Laser power values ivr: 0 0 - FAILED").size(), 1u);
}

// The double-mode test's sweep from the stored 100: down to 60, up to 110,
// where it ends the loop (2); every written power within the limits. The
// scanner sees no dots here (ambient images), so no frame is measured.
TEST_F(SetupViewRuns, PowerSweepRunsDownToSixtyAndUpToOneHundredTen)
{
    plugScanner({100, 100});
    setOptionByName<bool>(*options, String(L"ScanForDoubleModes"), true);
    setOptionByName<bool>(*options, String(L"AutoPowerIncrease"), true);
    setOptionByName<int>(*options, String(L"AutoPowerIncreaseDelaySec"), 0);
    boxes.answers = {Tam::MessageBoxAnswer::Yes};
    std::vector<int> wipers;
    TestDevice& dev = openLive([&](int) {
        if (wipers.empty() || wipers.back() != wiper())
            wipers.push_back(wiper());
    });
    EXPECT_EQ(calibrate(dev, 999), 2);
    ASSERT_FALSE(wipers.empty());
    EXPECT_EQ(wipers.front(), 100);
    EXPECT_EQ(*std::min_element(wipers.begin(), wipers.end()), 60);
    EXPECT_EQ(wipers.back(), 110);
    for (std::size_t k = 1; k < wipers.size(); ++k)
        EXPECT_EQ(std::abs(wipers[k] - wipers[k - 1]), 1) << k;
    EXPECT_EQ(wipers.size(), 1u + 40u + 50u);
    EXPECT_FALSE(getOptionByName<bool>(*options, String(L"ScanForDoubleModes"), true));
    EXPECT_EQ(boxes.count("NO double mode was detected. Look for log files in folder "), 1);
    // The log folder: the table's header and a plain note, no script.
    const auto logs = std::filesystem::path(folder) / "data";
    int tables = 0, scripts = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(logs)) {
        tables += e.path().filename() == "log.csv";
        scripts += e.path().extension() == ".bat";
        if (e.path().filename() == "log.csv") {
            std::ifstream in(e.path());
            std::string header;
            std::getline(in, header);
            EXPECT_EQ(header, "time;dist;rms;laserPWR;tempUSB;tempLaser;pointCount;doubleMode;doubleModeProb;"
                              "LaserCurrent;MonitorCurrent;PowerChanged;Wavelength");
        }
    }
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(scripts, 0);
}

// A sweep from 50 meets the lower limit 40: it stops there with one message.
TEST_F(SetupViewRuns, SweepIntoTheLimitStopsOnceWithOneMessage)
{
    plugScanner({50, 50});
    setOptionByName<bool>(*options, String(L"ScanForDoubleModes"), true);
    setOptionByName<int>(*options, String(L"AutoPowerIncreaseDelaySec"), 0);
    boxes.answers = {Tam::MessageBoxAnswer::Yes};
    int lowest = 255, framesAtLimit = 0;
    TestDevice* device = nullptr;
    TestDevice& dev = openLive([&](int) {
        lowest = std::min(lowest, wiper());
        if (wiper() == 40 && ++framesAtLimit > 20)
            device->stop(true);
    });
    device = &dev;
    EXPECT_EQ(calibrate(dev, 999), 2);
    EXPECT_EQ(lowest, 40);
    EXPECT_EQ(boxes.count("Laser power sweep stopped"), 1);
    EXPECT_EQ(boxes.count("Invalid value"), 0);
}

#include "tests/support/ScannerDeviceFixture.h"

#include "src/Devices/UIState.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ScannerRig.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using Vek_1_1::String;
using namespace std::chrono_literals;

namespace {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace

class UIStateTest : public ScannerDeviceFixture {
protected:
    UIState::Hooks recordingHooks()
    {
        UIState::Hooks hooks;
        hooks.runCommand = [this](const String& c) {
            std::lock_guard lock(mutex);
            commands.push_back(c.stringAnsi());
        };
        hooks.beep = [this](unsigned type) {
            std::lock_guard lock(mutex);
            beeps.push_back(type);
        };
        return hooks;
    }

    std::mutex mutex;
    std::vector<std::string> commands;
    std::vector<unsigned> beeps;
};

TEST_F(UIStateTest, ArrivalOpensTheScannerAndRemovalClosesIt)
{
    setOptionValue<bool>(*options, String(L"AskForCalibration"), false);
    Vek_1_1::SmartPtr<UIState> state(new UIState(options, recordingHooks()));
    EXPECT_EQ(state->isCaptureOpened(), nullptr);

    plugRig();
    ASSERT_TRUE(waitFor([&] { return state->isCaptureOpened() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return state->isDeviceReady(); }));
    EXPECT_TRUE(state->isDeviceInState(300));
    EXPECT_TRUE(state->isDeviceInState(-1));
    EXPECT_FALSE(state->isDeviceInState(700));
    EXPECT_FALSE(state->isCalibrationRunning());
    // The scanner's family ranges went into the options.
    EXPECT_DOUBLE_EQ(option<double>(*options, L"filterRangeMin", 0.0), 0.5);
    EXPECT_DOUBLE_EQ(option<double>(*options, L"filterMaxDistance", 0.0), 3.0);

    // The button starts a recording while the device is ready.
    UIState::onOrvandineButtonClick(0, state.get());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(commands.back(), "KyrCmd:Record");
        EXPECT_EQ(beeps, std::vector<unsigned>{0});
    }

    KyrSim::SimUsb::instance().unplug(scanner);
    ASSERT_TRUE(waitFor([&] { return state->isCaptureOpened() == nullptr; }));
    EXPECT_FALSE(state->isDeviceInState(-1));
    UIState::onOrvandineButtonClick(0, state.get());
    std::lock_guard lock(mutex);
    EXPECT_EQ(beeps.back(), 16u);
    // The removal changed the device state: the user-interface style command ran.
    EXPECT_EQ(commands.back(), "KyrCmd:TolvaneUI");
}

TEST_F(UIStateTest, QueriesUnderTheModelLockDoNotStopTheScannerFromOpening)
{
    // A command's evaluation asks for the capture while it holds the model
    // lock; opening writes options under the model lock. Both must agree on
    // the order, or the open and the evaluation wait for each other for ever.
    setOptionValue<bool>(*options, String(L"AskForCalibration"), false);
    Vek_1_1::SmartPtr<UIState> state(new UIState(options, recordingHooks()));
    std::atomic<bool> stop{false};
    std::atomic<long> queries{0};
    std::thread evaluating([&] {
        while (!stop) {
            Tam::AllocMain model(KyrAttr::currentContext());
            if (state->isCaptureOpened() || state->isCalibrationRunning()) ++queries;
        }
    });
    plugRig();
    const bool opened = waitFor([&] { return queries > 0; }, 60s);
    stop = true;
    if (!opened) {
        evaluating.detach();
        FAIL() << "the scanner did not open while its state was queried under the model lock";
    }
    evaluating.join();
    KyrSim::SimUsb::instance().unplug(scanner);
    EXPECT_TRUE(waitFor([&] { return state->isCaptureOpened() == nullptr; }));
}

TEST_F(UIStateTest, ASensorResetRestartsTheConnectionsAndTheScannerOpensAgain)
{
    setOptionValue<bool>(*options, String(L"AskForCalibration"), false);
    Vek_1_1::SmartPtr<UIState> state(new UIState(options, recordingHooks()));
    plugRig();
    ASSERT_TRUE(waitFor([&] { return state->isCaptureOpened() != nullptr; }));

    state->resetSensor();
    ASSERT_TRUE(waitFor([&] { return state->isCaptureOpened() == nullptr; }));
    ASSERT_TRUE(waitFor([&] { return state->isCaptureOpened() != nullptr; }));
    EXPECT_TRUE(state->isCaptureOpened()->isOpened());
}

TEST_F(UIStateTest, DeviceStateTransitionsWithoutHardware)
{
    std::vector<UIState::FunctorPtr> queued;
    UIState::Hooks hooks = recordingHooks();
    hooks.queue = [&](UIState::FunctorPtr f) { queued.push_back(f); };
    Vek_1_1::SmartPtr<UIState> state(new UIState(options, hooks));

    // An unsupported device changes nothing.
    EXPECT_TRUE(state->onConnectionEvent(0, L"\\\\?\\USB#VID_046D&PID_0825#1"));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(commands.empty());

    // The first query starts a search, also for a removal; an arrival adds a detection.
    const VgCaptureDevice::DeviceDescription first = state->updateDeviceState(UIState::kRemoved);
    EXPECT_EQ(first.type, -1);
    EXPECT_EQ(first.state, 0);
    EXPECT_EQ(queued.size(), 1u);
    state->updateDeviceState(UIState::kArrived);
    EXPECT_EQ(queued.size(), 2u);
    // A removal of no scanner queues no closer.
    state->updateDeviceState(UIState::kRemoved);
    EXPECT_EQ(queued.size(), 2u);
    state->updateDeviceState(UIState::kQuery);
    EXPECT_EQ(queued.size(), 2u);

    // An arrival event that changes neither type nor state runs no command.
    EXPECT_TRUE(state->onConnectionEvent(0, L"\\\\?\\USB#VID_1409&PID_1245#4102123456"));
    EXPECT_EQ(queued.size(), 3u);
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(state->isDeviceReady());
}

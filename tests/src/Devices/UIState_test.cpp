#include "tests/support/ScannerDeviceFixture.h"

#include "src/Devices/UIState.h"
#include "KyrDevice/VgCaptureMgr.h"
#include "uEye/SdkCallLog.h"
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
    setOptionByName<bool>(*options, String(L"AskForCalibration"), false);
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
    setOptionByName<bool>(*options, String(L"AskForCalibration"), false);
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
    setOptionByName<bool>(*options, String(L"AskForCalibration"), false);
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

// The connection manager may report the scanner's three cameras late, twice
// or out of order (a removal before the arrivals): the scanner opens once, no
// probe tries to initialise its cameras while it is open (they would be
// taken: "is_InitCamera failed"), it stays ready and grabs, and a removal
// closes it whatever a probe said since.
TEST_F(UIStateTest, ConnectionEventsLateTwiceAndOutOfOrderOpenTheScannerOnce)
{
    // A script of events: 'A'/'R' with the camera's bus position, '.' runs
    // what the events queued on the device thread.
    struct Case {
        const char* name;
        const char* script;
        bool openAtEnd;
    } cases[] = {
        {"third camera late", "A0A1.A2.", true},
        {"every camera twice", "A0A1A2A0A1A2.", true},
        {"a removal before the arrivals", "R2A0.A2A1.", true},
        {"late arrival, then a removal", "A0.A2.R1.", false},
        {"removed and back", "A0A1A2.R0A0.", true},
    };
    setOptionByName<bool>(*options, String(L"AskForCalibration"), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugRig();
        std::vector<std::wstring> paths;
        for (const KyrSim::UsbConnection& connection : KyrSim::SimUsb::instance().connections())
            paths.push_back(String(connection.devicePath).c_str());
        ASSERT_EQ(paths.size(), 3u);
        std::vector<UIState::FunctorPtr> queued;
        UIState::Hooks hooks = recordingHooks();
        hooks.queue = [&](UIState::FunctorPtr f) { queued.push_back(std::move(f)); };
        // Built after the plug, so that the bus's cameras count as known: the script's events are the only ones.
        Vek_1_1::SmartPtr<UIState> state(new UIState(options, hooks));
        uEye::sdkCallLog().clear();
        for (const char* step = c.script; *step; ++step) {
            if (*step == '.') {
                while (!queued.empty()) {
                    const UIState::FunctorPtr f = queued.front();
                    queued.erase(queued.begin());
                    f->call();
                }
                continue;
            }
            const int event = *step == 'A' ? VgCaptureMgr::kArrival : VgCaptureMgr::kRemoval;
            state->onConnectionEvent(event, paths[static_cast<std::size_t>(*++step - '0')].c_str());
        }
        for (const uEye::SdkCall& call : uEye::sdkCallLog().calls("initCamera"))
            EXPECT_EQ(call.result, uEye::kSuccess) << "a camera was initialised while it was taken";
        VgVideoCapture* capture = state->isCaptureOpened();
        EXPECT_EQ(capture != nullptr, c.openAtEnd);
        if (c.openAtEnd && capture) {
            EXPECT_TRUE(state->isDeviceReady());
            EXPECT_TRUE(capture->grab(true));
        }
        // The scanner leaves: its removal closes the capture.
        KyrSim::SimUsb::instance().unplug(scanner);
        state->onConnectionEvent(VgCaptureMgr::kRemoval, paths[0].c_str());
        for (const UIState::FunctorPtr& f : queued) f->call();
        EXPECT_EQ(state->isCaptureOpened(), nullptr);
    }
}

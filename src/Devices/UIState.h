// The single user-interface state of the plug-in, device half: it owns the
// capture through which the live recording reaches the scanner, reacts to the
// connection manager's hot-plug events, probes the connected device, opens and
// closes the scanner and restarts the USB connections (as functors on a
// device worker thread), keeps the description of the connected device with
// its ranges in the options, and answers the scanner's button. Built once at
// load when the library is loaded by a running application; users must
// accept that it may not exist.
//
// It also keeps the state of the plug-in's toolbar (which toolbar, the style
// it was built for, its window); the toolbar is built and refreshed by the
// commands' toolbar half (src/Commands/PluginToolbar.h), which sees the
// commands and the processing state the buttons show.
#pragma once

#include "src/Devices/VgVideoCapture.h"

#include "TamLib/GenericFunctor.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace Tamv6m2p4i30t0 {
class FunctorThread;
class ToolbarWindow;
}

class UIState : public Vek_1_1::RefCounted {
public:
    using FunctorPtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::GenericFunctor>;

    // Actions of updateDeviceState.
    enum Action : int { kQuery = 0, kArrived = 1, kRemoved = 2 };

    // What the state reaches outside; empty members take the plug-in's device
    // worker (thread 6), the host's command execution and the progress channel.
    struct Hooks {
        std::function<void(FunctorPtr)> queue;
        std::function<void(const Vek_1_1::String& command)> runCommand;
        std::function<void(unsigned type)> beep;
        // The answer of the yes/no box (1 yes); without one the question is logged and taken as no.
        std::function<int(const Vek_1_1::String& title, const Vek_1_1::String& message)> decide;
    };

    // `options` null takes the plug-in's options.
    explicit UIState(VgCaptureDevice::AttrContainerPtr options = nullptr, Hooks hooks = {});
    ~UIState() override;
    UIState(const UIState&) = delete;
    UIState& operator=(const UIState&) = delete;

    // The connection manager's callback; always true.
    bool onConnectionEvent(int event, const wchar_t* devicePath);
    // Starts (as construction does) or stops watching the connections: the
    // watcher's thread runs this object's code, so it ends with the plug-in,
    // before the process's static objects go.
    void watchConnections(bool on);
    VgCaptureDevice::DeviceDescription updateDeviceState(int action);
    void resetSensor();

    // The capture when it is open, else null.
    VgVideoCapture* isCaptureOpened();
    // Runs `work` on the capture, open or not, under the capture's lock (take
    // the model lock first); for those that borrow it, as a device
    // calibration does, to open, reset or stop it.
    template <class Work>
    auto withCapture(Work&& work)
    {
        std::lock_guard lock(m_captureMutex);
        return work(m_capture);
    }

    // A use of the open capture's device by work that runs without the
    // capture's lock (a device-memory transfer): while a use is held,
    // closeScanner neither closes nor deletes the device; it refuses new uses
    // and waits for the held ones to end. Empty when no capture is open or it
    // is closing. Any thread; end a use outside withCapture (its end takes the
    // capture's lock).
    class DeviceUse {
    public:
        DeviceUse() = default;
        DeviceUse(DeviceUse&& other) noexcept;
        DeviceUse& operator=(DeviceUse&&) = delete;
        ~DeviceUse();
        VgCaptureDevice* device() const { return m_device; }
        // The capture whose device is held; null for an empty use.
        VgVideoCapture* capture() const { return m_device ? &m_state->m_capture : nullptr; }
        explicit operator bool() const { return m_device != nullptr; }

    private:
        friend class UIState;
        DeviceUse(UIState* state, VgCaptureDevice* device);
        Vek_1_1::SmartPtr<UIState> m_state;
        VgCaptureDevice* m_device = nullptr;
    };
    DeviceUse useDevice();

    bool isDeviceReady();
    bool isDeviceInState(int type);
    bool isCalibrationRunning();
    // The handler of "Kyr:OrvandineButtonClick" while the scanner is open.
    static void onOrvandineButtonClick(int id, void* state);

    // The toolbar state. toolbarId: 52135 simple, 52136 small, 52137 hidden;
    // lastToolbarId 57343 and an empty style: no toolbar built yet.
    struct ToolbarRecord {
        bool firstSetup = true;
        int toolbarId = 52135;
        int lastToolbarId = 57343;
        Vek_1_1::String styleCommand{L""};
        Tamv6m2p4i30t0::ToolbarWindow* toolbarWindow = nullptr;  // the host's, not owned
    };
    ToolbarRecord toolbar() const;
    void setToolbar(const ToolbarRecord& record);
    // Stores the toolbar id, then runs the command the option "UIStyle" names
    // (which builds the toolbar).
    void setUIStyle(int toolbarId);
    int uiStyle() const;
    // The option "UIStyle" is "KyrCmd:TolvaneUI", ignoring case.
    bool isTolvaneUI() const;
    Tamv6m2p4i30t0::ToolbarWindow* toolbarWindow() const { return toolbar().toolbarWindow; }

    // The work of the device functors.
    void detectDevice(const Vek_1_1::String& busyText);
    void openScanner(bool askForCalibration);
    void closeScanner();
    void resetUsb();

    // The options the state reads and writes (the plug-in's unless given at
    // construction); null while there are none.
    VgCaptureDevice::AttrContainerPtr options() const;

private:
    void queue(FunctorPtr functor);
    void runCommand(const Vek_1_1::String& command) const;
    void copyRanges(const VgCaptureDevice::DeviceDescription& d) const;
    // Refuses new device uses and waits for the held ones to end; the caller
    // clears m_closing once the device is closed or replaced.
    void endDeviceUses();

    VgCaptureDevice::AttrContainerPtr m_options;
    Hooks m_hooks;
    mutable std::mutex m_toolbarMutex;
    ToolbarRecord m_toolbar;
    mutable std::mutex m_deviceMutex; // the description is read and written whole
    VgCaptureDevice::DeviceDescription m_device;
    mutable std::mutex m_captureMutex; // opening and closing the capture against the queries
    VgVideoCapture m_capture;
    int m_deviceUses = 0;   // under m_captureMutex
    bool m_closing = false; // under m_captureMutex: closing or opening waits for the uses
    std::condition_variable m_deviceUsesEnded;
    std::mutex m_workerMutex;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> m_ownWorker; // without the plug-in
};

namespace KyrStartup {

// The user-interface state, built when the library loads; empty when it was
// loaded outside a running application (the host module had no instance then).
Vek_1_1::SmartPtr<UIState> uiState();

} // namespace KyrStartup

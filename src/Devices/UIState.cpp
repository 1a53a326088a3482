/*
 * Turns hot-plug events into work on a device thread and keeps the result for queries from other
 * threads. An arrival queues a probe; the probe stores the device description, copies its ranges
 * to the options and, for the scanner, queues the opening, which also registers the button
 * handler. A removal resets the description at once and queues the closing. The description, the
 * capture and the toolbar record each have their own mutex, and where the model lock is needed as
 * well it is taken before the capture's. Opening and closing first wait, without either lock, for
 * the device uses to end.
 */
#include "src/Devices/UIState.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/HostCommand.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"

#include "KyrDevice/VgCaptureMgr.h"
#include "TamLib/FunctorThread.h"

#include <chrono>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

namespace {

const String kButtonClick(L"Kyr:OrvandineButtonClick");

// Whoever calls this must reach pieStop on each way out, as openScanner does when opening fails.
void pieStart(const String& text)
{
    postProgressMessage(L"pie:start", L"%s", text.c_str());
}

void pieStop()
{
    postProgressMessage(L"pie:stop", L"");
}

// Probes the connected device and stores its description.
class USBDetector : public Tam::GenericFunctor {
public:
    // The functors hold a plain pointer that does not keep the state alive, which is why the
    // destructor has to let the queue run out.
    USBDetector(UIState* state, String busyText) : m_state(state), m_busyText(std::move(busyText)) {}
    void call() override { m_state->detectDevice(m_busyText); }

private:
    UIState* m_state;
    String m_busyText;
};

class OrvandineOpener : public Tam::GenericFunctor {
public:
    OrvandineOpener(UIState* state, bool askForCalibration) : m_state(state), m_ask(askForCalibration) {}
    void call() override { m_state->openScanner(m_ask); }

private:
    UIState* m_state;
    bool m_ask;
};

class OrvandineCloser : public Tam::GenericFunctor {
public:
    explicit OrvandineCloser(UIState* state) : m_state(state) {}
    void call() override { m_state->closeScanner(); }

private:
    UIState* m_state;
};

class USBReset : public Tam::GenericFunctor {
public:
    explicit USBReset(UIState* state) : m_state(state) {}
    void call() override { m_state->resetUsb(); }

private:
    UIState* m_state;
};

} // namespace

UIState::UIState(VgCaptureDevice::AttrContainerPtr options, Hooks hooks)
    : m_options(std::move(options)), m_hooks(std::move(hooks)), m_capture(m_options)
{
    // Comes last, when all members exist: from here on the callback can arrive on the watcher's
    // thread.
    watchConnections(true);
}

void UIState::watchConnections(bool on)
{
    if (on)
        VgCaptureMgr::setUp([this](int event, const wchar_t* path) { return onConnectionEvent(event, path); });
    else
        VgCaptureMgr::tearDown();
}

UIState::~UIState()
{
    // The watcher stops first, so that no event queues new work while the queues are being emptied
    // below.
    VgCaptureMgr::tearDown();
    // Queued functors hold this object: they run before it goes.
    if (m_ownWorker)
        m_ownWorker->stopThread();
    // The shared worker outlives this object, so it is only waited for, up to 30 seconds, and not
    // stopped. With a queue hook the functors are the hook owner's concern.
    if (!m_hooks.queue)
        if (const auto worker = PluginServices::worker(PluginWorker::Device))
            worker->waitUntilIdle(std::chrono::seconds(30));
}

VgCaptureDevice::AttrContainerPtr UIState::options() const
{
    if (m_options)
        return m_options;
    return VgCaptureDevice::AttrContainerPtr(PluginServices::opts());
}

void UIState::queue(FunctorPtr functor)
{
    if (m_hooks.queue) {
        m_hooks.queue(std::move(functor));
        return;
    }
    if (const auto worker = PluginServices::worker(PluginWorker::Device)) {
        worker->addFunctorToQueue(std::move(functor));
        return;
    }
    // Without the plug-in's workers: a device worker of this object.
    std::lock_guard lock(m_workerMutex);
    // Created on first need. The lock keeps two threads that queue at the same time from each
    // making a worker.
    if (!m_ownWorker) {
        m_ownWorker = SmartPtr<Tam::FunctorThread>(new Tam::FunctorThread(false));
        m_ownWorker->initThread(true);
    }
    m_ownWorker->addFunctorToQueue(std::move(functor));
}

void UIState::runCommand(const String& command) const
{
    if (m_hooks.runCommand)
        m_hooks.runCommand(command);
    else
        HostCommand::execute(command, true, 10);
}

// ---- toolbar state ----------------------------------------------------------

UIState::ToolbarRecord UIState::toolbar() const
{
    std::lock_guard lock(m_toolbarMutex);
    return m_toolbar;
}

void UIState::setToolbar(const ToolbarRecord& record)
{
    std::lock_guard lock(m_toolbarMutex);
    m_toolbar = record;
}

void UIState::setUIStyle(int toolbarId)
{
    {
        // The lock ends with this block, before the command runs: the command may come back
        // through toolbar() or setToolbar(), and the mutex is not recursive.
        std::lock_guard lock(m_toolbarMutex);
        m_toolbar.toolbarId = toolbarId;
    }
    const VgCaptureDevice::AttrContainerPtr o = options();
    runCommand(o ? getOptionValue<String>(*o, L"UIStyle")
                 : String(L"KyrCmd:TolvaneUI"));
}

int UIState::uiStyle() const { return toolbar().toolbarId; }

bool UIState::isTolvaneUI() const
{
    const VgCaptureDevice::AttrContainerPtr o = options();
    if (!o) return false;
    return getOptionValue<String>(*o, L"UIStyle").equals(String(L"KyrCmd:TolvaneUI"), false);
}

// ---- hot-plug ---------------------------------------------------------------

bool UIState::onConnectionEvent(int event, const wchar_t* devicePath)
{
    if (!VgVideoCapture::isSupportedSensor(devicePath, options()))
        return true;
    KYR_LOG(1000, L"Sensor %ls", devicePath);
    // The state before the event is taken first so that the style command runs only on a change. A
    // removal resets the description immediately, so a known device differs here. An arrival
    // merely queues a probe, so both descriptions are normally equal and no command runs.
    const VgCaptureDevice::DeviceDescription before = updateDeviceState(kQuery);
    const VgCaptureDevice::DeviceDescription after = updateDeviceState(event == 0 ? kArrived : kRemoved);
    if (before.type == after.type && before.state == after.state)
        return true;
    const VgCaptureDevice::AttrContainerPtr o = options();
    runCommand(o ? getOptionValue<String>(*o, L"UIStyle")
                 : String(L"KyrCmd:TolvaneUI"));
    return true;
}

VgCaptureDevice::DeviceDescription UIState::updateDeviceState(int action)
{
    // Asked before m_deviceMutex is taken, so the capture's mutex is never acquired inside it
    // here.
    const bool captureOpen = action == kRemoved && isCaptureOpened();
    std::lock_guard lock(m_deviceMutex);
    // State -1 means not probed yet. The first call starts the search whatever its action is, and
    // setting the state to 0 keeps later queries from queuing another one.
    if (m_device.state == -1) {
        m_device.state = 0;
        m_device.type = -1;
        // The functor must not run inside this call: m_deviceMutex is held, and detectDevice takes
        // it to store its result. A queue hook has to defer the work.
        queue(FunctorPtr(new USBDetector(this, String(L"Searching sensor ..."))));
    } else if (action == kArrived) {
        queue(FunctorPtr(new USBDetector(this, String(L"Sensor detected ..."))));
    } else if (action == kRemoved) {
        // The open capture goes with the scanner, whatever a probe said of it since.
        if (m_device.type == VgVideoCapture::kOrvandine || captureOpen)
            queue(FunctorPtr(new OrvandineCloser(this)));
        m_device.state = 0;
        m_device.type = -1;
    }
    return m_device;
}

void UIState::resetSensor()
{
    // The closing is queued ahead of the reset, so that the scanner is released before its
    // connections restart.
    queue(FunctorPtr(new OrvandineCloser(this)));
    queue(FunctorPtr(new USBReset(this)));
}

// ---- queries ----------------------------------------------------------------

VgVideoCapture* UIState::isCaptureOpened()
{
    std::lock_guard lock(m_captureMutex);
    // The lock ends on return, so the pointer says only that the capture was open at that moment.
    // Work that needs the device to stay takes useDevice() or runs in withCapture().
    return m_capture.isOpened() ? &m_capture : nullptr;
}

UIState::DeviceUse::DeviceUse(UIState* state, VgCaptureDevice* device) : m_state(state), m_device(device) {}

// The source is left without a device, so its destructor does not count the same use down a second
// time.
UIState::DeviceUse::DeviceUse(DeviceUse&& other) noexcept
    : m_state(std::move(other.m_state)), m_device(std::exchange(other.m_device, nullptr))
{
}

UIState::DeviceUse::~DeviceUse()
{
    if (!m_device)
        return;
    {
        std::lock_guard lock(m_state->m_captureMutex);
        --m_state->m_deviceUses;
    }
    // Notified after the lock is released. m_state is destroyed only after this body, so the
    // condition variable still exists even if this use held the last reference.
    m_state->m_deviceUsesEnded.notify_all();
}

UIState::DeviceUse UIState::useDevice()
{
    std::lock_guard lock(m_captureMutex);
    // m_closing is tested under the same lock that endDeviceUses sets it under, so no use can slip
    // in once the waiting has begun.
    if (m_closing || !m_capture.isOpened() || !m_capture.getDevice())
        return {};
    ++m_deviceUses;
    return DeviceUse(this, m_capture.getDevice());
}

bool UIState::isDeviceReady()
{
    const VgCaptureDevice::DeviceDescription d = updateDeviceState(kQuery);
    // Other devices are ready from state 2 on; the scanner needs state 3 and an open capture. A
    // scanner in state 3 whose opening is still queued is therefore not ready.
    if (d.type != VgVideoCapture::kOrvandine)
        return d.state >= 2;
    return isCaptureOpened() && d.state >= 3;
}

bool UIState::isDeviceInState(int type)
{
    const VgCaptureDevice::DeviceDescription d = updateDeviceState(kQuery);
    // Type -1 accepts whatever device is present.
    return d.state >= 1 && (type == -1 || type == d.type);
}

bool UIState::isCalibrationRunning()
{
    std::lock_guard lock(m_captureMutex);
    return m_capture.isOpened() && m_capture.getDevice()->calibrationRuns();
}

// A recording or a post-processing run is not tracked yet: the button starts
// a recording when the device is ready and no calibration runs.
void UIState::onOrvandineButtonClick(int, void* context)
{
    // The context is the object pointer that openScanner gave at registration.
    auto* state = static_cast<UIState*>(context);
    if (!state)
        return;
    const auto beep = [state](unsigned type) {
        if (state->m_hooks.beep)
            state->m_hooks.beep(type);
        else
            progressBeep(type);
    };
    if (state->isDeviceReady() && !state->isCalibrationRunning()) {
        beep(0);
        state->runCommand(String(L"KyrCmd:Record"));
    } else {
        beep(16);
    }
}

// ---- device functors --------------------------------------------------------

void UIState::copyRanges(const VgCaptureDevice::DeviceDescription& d) const
{
    const VgCaptureDevice::AttrContainerPtr o = options();
    if (!o || d.state <= 0)
        return;
    Tam::AttrContainer& c = *o;
    // Written only when a range differs. That keeps a filterMaxDistance changed since then when
    // the same device is probed again; a device with other ranges sets it to its own default.
    const bool differs = getOptionValue<double>(c, L"filterRangeMin") != d.rangeMin ||
                         getOptionValue<double>(c, L"filterRangeMax") != d.rangeMax ||
                         getOptionValue<double>(c, L"filterRangeDef") != d.rangeDefault;
    if (!differs)
        return;
    setOptionValue<double>(c, L"filterMaxDistance", d.rangeDefault);
    setOptionValue<double>(c, L"filterRangeMin", d.rangeMin);
    setOptionValue<double>(c, L"filterRangeMax", d.rangeMax);
    setOptionValue<double>(c, L"filterRangeDef", d.rangeDefault);
}

void UIState::detectDevice(const String& busyText)
{
    // A late or repeated arrival of the open scanner's cameras: the scanner is
    // in use, a probe would try to initialise it a second time (and, finding
    // its cameras taken, would describe it as gone).
    if (isCaptureOpened()) {
        KYR_LOG(1000, L"Sensor detection skipped: the scanner is open");
        return;
    }
    pieStart(busyText);
    // Probed without holding m_deviceMutex, so queries on other threads go on reading the old
    // description meanwhile.
    const VgCaptureDevice::DeviceDescription d = VgVideoCapture::deviceState(options());
    {
        std::lock_guard lock(m_deviceMutex);
        m_device = d;
    }
    pieStop();
    copyRanges(d);
    if (d.type == VgVideoCapture::kOrvandine)
        queue(FunctorPtr(new OrvandineOpener(this, true)));
}

void UIState::openScanner(bool askForCalibration)
{
    if (isCaptureOpened())
        return;
    pieStart(String(L"Orvandine attached.\nLoading ..."));
    // Opening deletes the device a use may still hold (one that closed itself).
    endDeviceUses();
    bool opened = false;
    {
        // The model first, then the capture: the order of every query that
        // asks for the capture under the model lock (a command's evaluation).
        Tam::AllocMain model(KyrAttr::currentContext());
        std::lock_guard lock(m_captureMutex);
        m_capture.output(String(L""));
        opened = m_capture.open(VgVideoCapture::kOrvandine);
        // Cleared whether or not the opening worked. After a failure useDevice still refuses,
        // because the capture is not open.
        m_closing = false;
    }
    if (!opened) {
        pieStop();
        return;
    }
    // closeScanner must pass the same id, number, function and object to take this handler off
    // again.
    if (const auto d = PluginServices::dispatcher())
        d->registerHandler(kButtonClick, 0, &UIState::onOrvandineButtonClick, this);
    pieStop();
    const VgCaptureDevice::AttrContainerPtr o = options();
    if (!askForCalibration || !o || !getOptionValue<bool>(*o, L"AskForCalibration"))
        return;
    const String title(L"On site calibration");
    const String message(L"A Orvandine has been attached. Do you want to start on site calibration?");
    // Stays 0, which counts as no, when there is no decide hook.
    int answer = 0;
    if (m_hooks.decide)
        answer = m_hooks.decide(title, message);
    else
        KYR_LOG(5, L"%s: %s (no decision box here: no)", title.c_str(), message.c_str());
    if (answer == 1)
        runCommand(String(L"Kyr:CalibrateMode2"));
}

void UIState::closeScanner()
{
    // Must come before the locks below: a use that is ending needs the capture's mutex and perhaps
    // the model lock, and holding either here could block both sides. A thread that itself holds a
    // use must not call this, as it would wait for itself.
    endDeviceUses();
    if (isCaptureOpened()) {
        if (const auto d = PluginServices::dispatcher())
            d->unregisterHandler(kButtonClick, 0, &UIState::onOrvandineButtonClick, this);
        Tam::AllocMain model(KyrAttr::currentContext());
        std::lock_guard lock(m_captureMutex);
        m_capture.output(String(L""));
        m_capture.release();
    }
    // Done even if no capture was open, since endDeviceUses set the flag in any case and useDevice
    // would otherwise go on refusing until the next opening.
    std::lock_guard lock(m_captureMutex);
    m_closing = false;
}

void UIState::endDeviceUses()
{
    // Without the model lock: a use may need it (a command's evaluation) before it ends.
    std::unique_lock lock(m_captureMutex);
    m_closing = true;
    if (m_deviceUses > 0)
        KYR_LOG(1000, L"The scanner's device is closed once %d use(s) of it end", m_deviceUses);
    // The wait gives up the mutex while it sleeps, which lets the ending uses take it and count
    // down.
    m_deviceUsesEnded.wait(lock, [this] { return m_deviceUses == 0; });
}

// The USB connections are restarted through the connection manager; no
// program named by an option is started.
void UIState::resetUsb()
{
    pieStart(String(L"Reset USB connnections..."));
    VgCaptureMgr::restartConnections();
    pieStop();
}

namespace {
// Created only when the host module already has an instance (a running
// application loads the library). Last in this file, after the constants the
// object uses.
const SmartPtr<UIState> g_uiState = Vek_1_1::Module::host().instance() ? SmartPtr<UIState>(new UIState()) : nullptr;
} // namespace

SmartPtr<UIState> KyrStartup::uiState() { return g_uiState; }

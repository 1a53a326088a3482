/*
 * Takes a calibration request from reservation to result message: doCalibration secures a guard,
 * then runWithScope builds a CalibrationScope, opens the capture, calls the device's calibrate and
 * reports the outcome. Process-wide state in function-local statics links the functions: the
 * RunState through which a stop reaches the running capture, the Reservation behind the guard, and
 * the replaceable hooks. Opening, resetting and stopping the capture go through onCapture, which
 * takes the locks in one order. The calibrate call itself runs outside those locks, so that a stop
 * can get in while the device works.
 */
#include "src/Calibration/VgCalibration.h"

#include "src/Calibration/Calibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/ProjectTools.h"
#include "src/Devices/UIState.h"

#include "TamLib/HostSystem.h"
#include "TamLib/SyncMessageBox.h"

#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <utility>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The calibration capture with what "Kyr::CalibrateStop" asked. Lock order:
// the model lock, the lock of a borrowed capture (UIState::withCapture),
// then this one; the enabled rule, which holds the model lock, only tries it.
struct RunState {
    // Guards the members below. Only the thread of the current run changes capture and lender, so
    // that thread may read them without the lock.
    std::mutex mutex;
    VgVideoCapture* capture = nullptr; // the calibration capture while a run has one
    SmartPtr<UIState> lender;          // whose capture it is, when borrowed
    // Set by a stop that finds a capture, read once just before the device starts, and cleared
    // when the next run publishes its capture.
    bool stopRequested = false;
};

RunState& runState()
{
    static RunState state;
    return state;
}

// The run guard's reservation; its lock is never held while another is taken.
struct Reservation {
    std::mutex mutex;
    std::condition_variable freed;
    bool reserved = false;
    // Not cleared when a run begins: until the run stores its own code, the previous one is still
    // returned. A run whose capture does not open leaves it unchanged.
    int lastResult = -1;
};

Reservation& reservation()
{
    static Reservation r;
    return r;
}

std::mutex& hooksMutex()
{
    static std::mutex m;
    return m;
}

CalibrationHooks& hooksSlot()
{
    static CalibrationHooks hooks;
    return hooks;
}

// Hands out a copy, so the callbacks are called without the hooks lock. runWithScope and
// createCalibrationHeader each take their own copy; hooks replaced during a run can therefore
// still affect its header.
CalibrationHooks hooks()
{
    std::lock_guard lock(hooksMutex());
    return hooksSlot();
}

String stringOption(const OptionKey<String>& key) { return pluginOption<String>(key); }

bool boolOption(const OptionKey<bool>& key) { return pluginOption<bool>(key); }

String resourceText(unsigned id) { return String::loadFromResource(id, &PluginServices::resourceModule()); }

String hostVersion()
{
    // Held until the release numbers have been read from the shared version object. Without a
    // current version the text is empty.
    const std::lock_guard lock(Tam::Version::versionProtect());
    const Tam::VersionNum* version = Tam::Version::current();
    return version ? version->getReleaseNumbers() : String(L"");
}

std::optional<String> systemUserName()
{
    // Looks up the effective user, which can differ from the one who logged in. The name is put
    // into a String at once because a later getpwuid call may overwrite the entry.
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry || !entry->pw_name || !*entry->pw_name) return std::nullopt;
    return String(std::string(entry->pw_name));
}

// Runs `work` on the calibration capture (null once the run has ended) under
// its locks (see RunState).
template <class Work>
auto onCapture(RunState& state, const SmartPtr<UIState>& lender, Work&& work)
{
    // The model lock comes first in the order given at RunState. For a borrowed capture,
    // withCapture then adds the lender's lock before the lambda takes state.mutex.
    const Tam::AllocMain model(KyrAttr::currentContext());
    const auto locked = [&](VgVideoCapture&) {
        std::lock_guard lock(state.mutex);
        // Passes the published pointer and not the lender's reference: it is null once the run has
        // ended, even if the lender's capture is still open.
        return work(state.capture);
    };
    if (lender) return lender->withCapture(locked);
    std::lock_guard lock(state.mutex);
    return work(state.capture);
}

// Brackets one run: the progress display, the calibration capture (the
// plug-in's own when it is open and no test-loop file is set, else one of its
// own) published for the stop command, and its reset or release at the end.
class CalibrationScope {
public:
    // Runs `work` on the capture under its locks (opening and closing change
    // the device that the stop command reaches).
    template <class Work>
    auto locked(Work&& work)
    {
        // Dereferences the published capture without a null check, so it may be used only between
        // publishing in the constructor and withdrawal in the destructor.
        return onCapture(runState(), m_lender, [&](VgVideoCapture* c) { return work(*c); });
    }

    CalibrationScope()
    {
        configureDefaultProgress();
        updateProgressStatus();
        postProgressMessageRes(L"message:", CalibrationText::DetectingDevices);
        VgVideoCapture* borrowed = nullptr;
        // Borrowing needs both an unset TestloopFile and an open capture in the plug-in. m_lender
        // is set only then, so it also tells the destructor which clean-up applies.
        if (stringOption(L"TestloopFile").isEmpty())
            if (const SmartPtr<UIState> ui = KyrStartup::uiState())
                if ((borrowed = ui->isCaptureOpened())) m_lender = ui;
        if (!borrowed) m_owned = std::make_unique<VgVideoCapture>();
        RunState& state = runState();
        {
            // Capture, lender and the cleared stop flag change in one locked step; a stop meant
            // for an earlier run cannot end this one, and a stop never sees a capture without its
            // lender.
            std::lock_guard lock(state.mutex);
            state.capture = borrowed ? borrowed : m_owned.get();
            state.lender = m_lender;
            state.stopRequested = false;
        }
        // Has to follow the publishing above, since locked works on the published pointer.
        locked([](VgVideoCapture& c) { c.output(String(L"")); });
    }

    ~CalibrationScope()
    {
        // A borrowed capture stays its lender's, reset; an own one goes.
        if (m_lender) locked([](VgVideoCapture& c) { c.reset(); });
        // The pointer is withdrawn under the lock before an own capture is destroyed. A stop that
        // waited for the lock then finds null, not a dead object. Clearing state.lender does not
        // release the last reference here, because m_lender still holds one.
        RunState& state = runState();
        {
            const Tam::AllocMain model(KyrAttr::currentContext());
            std::lock_guard lock(state.mutex);
            state.capture = nullptr;
            state.lender.reset();
        }
        m_owned.reset();
        removeProgressControls();
    }

    CalibrationScope(const CalibrationScope&) = delete;
    CalibrationScope& operator=(const CalibrationScope&) = delete;

    // The run's own thread: the device is not changed while the run lasts.
    VgVideoCapture& capture() { return m_owned ? *m_owned : *runState().capture; }

private:
    // At most one of these two is set: the lender for a borrowed capture, the owned pointer
    // otherwise.
    SmartPtr<UIState> m_lender;
    std::unique_ptr<VgVideoCapture> m_owned;
};

// Expects a source other than None, which runWithScope checks first; None would fall through to
// the device branch. Hooks run with state.mutex held, and that mutex is not recursive, so a hook
// must not call stopDeviceCalibration. A stop from another thread waits until the opening is over.
bool openCapture(CalibrationScope& scope, const CaptureOpening& opening, const CalibrationHooks& h)
{
    return scope.locked([&](VgVideoCapture& capture) {
        if (opening.source == CaptureOpening::Source::Recording)
            return h.openRecording ? h.openRecording(capture, opening.recording) : capture.open(opening.recording);
        return h.openDevice ? h.openDevice(capture, opening.deviceId) : capture.open(opening.deviceId);
    });
}

// The device's message when it gave one, and whether the header or the
// option "NoCalibrationResultDlg" suppresses every message.
void reportOutcome(CalibrationResult result, Tam::AttrContainer& header, const String& ident)
{
    const String message = getAttrValue<String>(header, String(L"CalibrationResultMessage"), String(L""));
    bool quiet = boolOption(L"NoCalibrationResultDlg");
    // A flag in the header overrides the option in both directions: with the option true and the
    // header flag false, the message is shown. Without the attribute the option decides.
    if (const auto* flag = dynamic_cast<const Tam::Attr<bool>*>(header.findAttribute(String(L"NoCalibrationResultDlg"))))
        quiet = flag->value();
    if (quiet) return;
    if (!message.isEmpty())
        Tam::SyncMessageBoxUserInform(message, 0, 0);
    else
        showCalibrationResult(result, ident);
}

void runWithScope(VgCaptureDevice::CalibrationType type, const SmartPtr<const Tam::AttrContainer>& input)
{
    const CalibrationHooks h = hooks();
    CalibrationScope scope;
    const CaptureOpening opening =
        captureOpeningFor(type, stringOption(L"CameraCalibrationFile"), stringOption(L"TestloopFile"));
    // For Source::None the capture is not touched and the run ends below as NoDevice.
    const bool opened = opening.source != CaptureOpening::Source::None && openCapture(scope, opening, h);
    if (!opened && opening.source == CaptureOpening::Source::Recording)
        KYR_LOG(1, L"The calibration recording %s does not open: %hs", opening.recording.c_str(),
                scope.capture().openError().c_str());
    // This exit comes before the workspace is hidden and before a result is stored, so neither
    // needs undoing. The scope's destructor still does its clean-up.
    if (!opened) {
        if (!boolOption(L"RecordCalibration")) scope.locked([](VgVideoCapture& c) { c.output(String(L"")); });
        showCalibrationResult(CalibrationResult::NoDevice, String(L""));
        return;
    }
    // The live scanner's flash: state 4, flash mode 1.
    if (opening.source == CaptureOpening::Source::Device)
        scope.locked([](VgVideoCapture& c) {
            if (VgCaptureDevice* device = c.getDevice()) device->command(VgCaptureDevice::Flash, VgCaptureDevice::Off);
        });
    // Remembered so that the workspace is shown again at the end only if this run hid it.
    const bool project = KyrCmdTools::hasProjectDirectory();
    if (project) KyrCmdTools::showWorkspace(false);
    const SmartPtr<Tam::AttrContainer> header = createCalibrationHeader();
    KYR_LOG(1000, L" Calibrate Orvandine device  ");
    VgCaptureDevice* device = scope.capture().getDevice();
    // Stays the result when the opened capture has no device behind it.
    CalibrationResult result = CalibrationResult::NoDevice;
    if (!device) {
        KYR_LOG(1000, L" Error - no underlying device");
    } else {
        setAttrValue<String>(*header, String(L"DeviceIdentification"), device->getSerialNumber());
        bool stopped = false;
        {
            RunState& state = runState();
            // Locked only to read the flag. Holding the mutex across calibrate would make a stop
            // wait until the calibration had ended.
            std::lock_guard lock(state.mutex);
            stopped = state.stopRequested;
        }
        // A stop given while the capture opened ends the run before the device starts.
        result = stopped ? CalibrationResult::Stopped
                         : calibrationResultFromDevice(device->calibrate(type, input, header));
    }
    {
        // Stored before the message is shown, so lastCalibrationResult already gives the new code
        // while the user reads it. The block releases the lock before reportOutcome runs.
        Reservation& r = reservation();
        std::lock_guard lock(r.mutex);
        r.lastResult = resultNumber(result);
    }
    KYR_LOG(1000, L"Calibration type %d ended with result %d", type, resultNumber(result));
    reportOutcome(result, *header, scope.capture().getCaptureDeviceIdent());
    if (project) KyrCmdTools::showWorkspace(true);
}

} // namespace

CaptureOpening captureOpeningFor(int type, const String& cameraCalibrationFile, const String& testloopFile)
{
    const auto recordingOr = [](const String& file, int deviceId) {
        CaptureOpening o;
        // A null or empty name selects the device. Type 0 without a camera file gives device 301;
        // with a file name it gives that recording and deviceId stays 0.
        if (!file.isNull() && !file.isEmpty()) {
            o.source = CaptureOpening::Source::Recording;
            o.recording = file;
        } else {
            o.source = CaptureOpening::Source::Device;
            o.deviceId = deviceId;
        }
        return o;
    };
    switch (type) {
    case CalibrationType::FactoryCamera: return recordingOr(cameraCalibrationFile, VgVideoCapture::kOrvandineDefaultCalibration);
    case CalibrationType::ProjectorPattern:
    case CalibrationType::Infield: return recordingOr(cameraCalibrationFile, VgVideoCapture::kOrvandine);
    case CalibrationType::ProjectorRecalibration:
    // Neither file option reaches these two types, so they use the scanner even when a recording
    // is set.
    case CalibrationType::FocusAdjustment: return recordingOr(String(L""), VgVideoCapture::kOrvandine);
    case CalibrationType::WhiteBalance:
    case CalibrationType::TestLoop: return recordingOr(testloopFile, VgVideoCapture::kOrvandine);
    // Other types get Source::None. Type 100, for example, ends here, and runWithScope reports
    // NoDevice.
    default: return {};
    }
}

std::shared_ptr<CalibrationRunGuard> CalibrationRunGuard::tryAcquire()
{
    // Asked before the reservation is locked, because that lock is not held while another is
    // taken.
    if (Calibration::calibrationRuns()) return nullptr;
    Reservation& r = reservation();
    std::lock_guard lock(r.mutex);
    if (r.reserved) return nullptr;
    r.reserved = true;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<CalibrationRunGuard>(new CalibrationRunGuard());
}

CalibrationRunGuard::~CalibrationRunGuard()
{
    Reservation& r = reservation();
    {
        std::lock_guard lock(r.mutex);
        r.reserved = false;
    }
    // Wakes all waiters after the lock is released; each checks the flag again, as a new run may
    // have reserved in between.
    r.freed.notify_all();
}

bool CalibrationRunGuard::held()
{
    Reservation& r = reservation();
    std::lock_guard lock(r.mutex);
    return r.reserved;
}

bool CalibrationRunGuard::waitUntilFree(std::chrono::milliseconds timeout)
{
    Reservation& r = reservation();
    std::unique_lock lock(r.mutex);
    // Returns at once when nothing is reserved, and the predicate absorbs spurious wake-ups. True
    // reserves nothing: a caller that wants to run must still call tryAcquire, which can fail.
    return r.freed.wait_for(lock, timeout, [&] { return !r.reserved; });
}

void setCalibrationHooks(CalibrationHooks h)
{
    std::lock_guard lock(hooksMutex());
    hooksSlot() = std::move(h);
}

bool doCalibration(VgCaptureDevice::CalibrationType type, SmartPtr<const Tam::AttrContainer> input,
                   std::shared_ptr<CalibrationRunGuard> guard)
{
    // A guard passed in is accepted as the reservation; calling tryAcquire again would fail on the
    // caller's own. The parameter outlives runWithScope, so the capture is withdrawn before this
    // function lets go of the guard.
    if (!guard) guard = CalibrationRunGuard::tryAcquire();
    if (!guard) {
        reportCalibrationRefused(type);
        return false;
    }
    runWithScope(type, input);
    return true;
}

void reportCalibrationRefused(int type)
{
    KYR_LOG(5, L"Calibration type %d refused: another calibration runs.", type);
    Tam::SyncMessageBoxUserInform(resourceText(CalibrationText::RunsAlready), 0, 0);
}

int lastCalibrationResult()
{
    Reservation& r = reservation();
    std::lock_guard lock(r.mutex);
    return r.lastResult;
}

bool calibrationCaptureOpen()
{
    RunState& state = runState();
    SmartPtr<UIState> lender;
    {
        // Only tries the lock: the caller may hold the model lock, and waiting here would block it
        // for as long as a capture takes to open.
        std::unique_lock lock(state.mutex, std::try_to_lock);
        if (!lock.owns_lock() || !state.capture) return false;
        if (!state.lender) return state.capture->isOpened();
        // The copy keeps the lender alive after the unlock. It is asked without state.mutex
        // because its own lock comes earlier in the order. An own capture is asked under the
        // mutex, so it cannot be destroyed meanwhile.
        lender = state.lender;
    }
    return lender->isCaptureOpened() != nullptr;
}

void stopDeviceCalibration()
{
    RunState& state = runState();
    SmartPtr<UIState> lender;
    bool running = false;
    {
        // Takes a snapshot first, because the lender decides which locks onCapture needs, and
        // those come before state.mutex.
        std::lock_guard lock(state.mutex);
        running = state.capture != nullptr;
        lender = state.lender;
    }
    if (running)
        onCapture(state, lender, [&](VgVideoCapture* capture) {
            // The run may have ended meanwhile.
            if (!capture) return;
            // The flag covers a device that has not started yet, since runWithScope reads it
            // before calibrate; the stop call below covers one already working.
            state.stopRequested = true;
            if (VgCaptureDevice* device = capture->getDevice()) device->stop(true);
        });
    // Set even when no capture was published.
    setProgressStatus(ProgressStatus::UserStop);
}

SmartPtr<Tam::AttrContainer> createCalibrationHeader()
{
    const CalibrationHooks h = hooks();
    SmartPtr<Tam::AttrContainer> header(new Tam::AttrContainer());
    header->init(0, nullptr);
    setAttrValue<String>(*header, String(L"QUARNVersion"), hostVersion());
    const auto now = h.clock ? h.clock() : KyrTime::systemClock()();
    setAttrValue<String>(*header, String(L"DateOfCalibration"), KyrTime::formatLocal(now, "%Y-%m-%d %H:%M:%S"));
    const std::optional<String> user = h.userName ? h.userName() : systemUserName();
    // No name and an empty name both become "unknown". A userName hook that returns nothing does
    // not fall back to the system user.
    setAttrValue<String>(*header, String(L"CalibrationOperator"),
                         user && !user->isEmpty() ? *user : String(L"unknown"));
    return header;
}

String calibrationResultText(CalibrationResult result, const String& ident)
{
    // Result codes without a case below keep this general failure text.
    unsigned id = CalibrationText::Failed;
    switch (result) {
    case CalibrationResult::NoDevice: id = CalibrationText::NoDevice; break;
    case CalibrationResult::Success: id = CalibrationText::Success; break;
    case CalibrationResult::Stopped: id = CalibrationText::Stopped; break;
    case CalibrationResult::ColourCameraInaccurate: id = CalibrationText::ColourCameraInaccurate; break;
    case CalibrationResult::SavingFailed: id = CalibrationText::SavingFailed; break;
    case CalibrationResult::EndOfCaptureFile: id = CalibrationText::EndOfCaptureFile; break;
    default: break;
    }
    const String text = resourceText(id);
    // The ident goes in as an argument, never as a format.
    return String::format(text.c_str(), ident.c_str());
}

void showCalibrationResult(CalibrationResult result, const String& ident)
{
    Tam::SyncMessageBoxUserInform(calibrationResultText(result, ident), 0, 0);
}

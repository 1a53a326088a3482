// A scanner stand-in for the calibration commands: doCalibration opens it
// through the calibration hooks (installFakeCalibrationDevice), and its
// calibrate records the type, the input's board file and the header, answers
// with the scripted result, message and "NoCalibrationResultDlg", and, when
// asked to hold, waits until it is released or stopped ("Kyr::CalibrateStop":
// the device's stop request or the progress status).
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/Base/ProgressChannel.h"
#include "src/Calibration/VgCalibration.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/Attr.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace CalibrationTest {

struct DeviceLog {
    struct Call {
        int type = -1;
        std::string board;    // "InfieldCalibrationBoardFilepath" of the input, when it had one
        bool hadInput = false;
        std::string version, date, user, serial;
        std::thread::id thread;
    };

    // Script.
    int result = 1;
    std::string message;                // "CalibrationResultMessage", when not empty
    std::optional<bool> noResultDialog; // "NoCalibrationResultDlg" as a bool attribute
    bool hold = false;                  // calibrate waits for release() or a stop
    bool opens = true;

    // What happened.
    std::vector<int> openedDevices;
    std::vector<std::string> openedRecordings;
    std::vector<int> flashStates;
    std::vector<Call> calls;
    int running = 0, maxRunning = 0;
    bool stoppedByRequest = false;

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;

    // Back to the default script with nothing recorded.
    void reset()
    {
        std::lock_guard lock(mutex);
        result = 1;
        message.clear();
        noResultDialog.reset();
        hold = false;
        opens = true;
        openedDevices.clear();
        openedRecordings.clear();
        flashStates.clear();
        calls.clear();
        running = maxRunning = 0;
        stoppedByRequest = false;
        released = false;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // Waits until `count` runs are inside calibrate (the device's own thread keeps the time).
    bool waitRunning(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return running >= count; });
    }
    std::vector<Call> callsSoFar()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class FakeCalibrationDevice : public VgCaptureDevice {
public:
    explicit FakeCalibrationDevice(std::shared_ptr<DeviceLog> log) : m_log(std::move(log))
    {
        setText(deviceSerialText, L"%s", L"1B000042");
        setText(deviceIdentText, L"%s", L"ORVANDINE_1B000042");
    }

    DeviceDescription deviceState() override { return {300, 3}; }
    DeviceType deviceType() const override { return 300; }
    bool isOpened() const override { return true; }
    void release() override {}
    bool open(int, const Vek_1_1::String&, AttrContainerPtr) override { return true; }
    bool open(const Vek_1_1::String&, const Vek_1_1::String&, AttrContainerPtr) override { return true; }
    bool grab(bool) override { return true; }
    bool retrieve(cv::Mat&, int) override { return false; }
    bool hasChannel(int) const override { return true; }
    Vek_1_1::String getSerialNumber() const override { return Vek_1_1::String(L"1B000042"); }
    Vek_1_1::String getCaptureDeviceIdent() const override { return Vek_1_1::String(L"ORVANDINE_1B000042"); }

    int command(Component, ComponentState state) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->flashStates.push_back(state);
        return 0;
    }

    int calibrate(CalibrationType type, ConstAttrContainerPtr input, AttrContainerPtr output) override
    {
        DeviceLog::Call call;
        call.type = type;
        call.thread = std::this_thread::get_id();
        if (input) {
            call.hadInput = true;
            auto& in = const_cast<Tam::AttrContainer&>(*input);
            if (in.findAttribute(Vek_1_1::String(L"InfieldCalibrationBoardFilepath")))
                call.board = getAttrValue<Vek_1_1::String>(in, Vek_1_1::String(L"InfieldCalibrationBoardFilepath"),
                                                           Vek_1_1::String(L""))
                                 .stringAnsi();
        }
        const auto text = [&](const wchar_t* name) {
            return getAttrValue<Vek_1_1::String>(*output, Vek_1_1::String(name), Vek_1_1::String(L"(missing)"))
                .stringAnsi();
        };
        call.version = text(L"QUARNVersion");
        call.date = text(L"DateOfCalibration");
        call.user = text(L"CalibrationOperator");
        call.serial = text(L"DeviceIdentification");
        std::unique_lock lock(m_log->mutex);
        m_log->calls.push_back(call);
        ++m_log->running;
        m_log->maxRunning = std::max(m_log->maxRunning, m_log->running);
        m_log->changed.notify_all();
        bool stopped = false;
        while (m_log->hold && !m_log->released) {
            if (stopRequested() || getProgressStatus() != ProgressStatus::Continue) {
                stopped = true;
                break;
            }
            // The stop arrives from another thread without a signal of its own.
            m_log->changed.wait_for(lock, std::chrono::milliseconds(2));
        }
        m_log->stoppedByRequest = m_log->stoppedByRequest || stopped;
        --m_log->running;
        const int result = stopped ? 2 : m_log->result;
        const std::string message = m_log->message;
        const std::optional<bool> quiet = m_log->noResultDialog;
        lock.unlock();
        if (!message.empty())
            setAttrValue<Vek_1_1::String>(*output, Vek_1_1::String(L"CalibrationResultMessage"), Vek_1_1::String(message));
        if (quiet) {
            Vek_1_1::SmartPtr<Tam::Attribute> flag(new Tam::CustAttr<bool>());
            static_cast<Tam::Attr<bool>*>(flag.get())->setValue(*quiet);
            output->addAttribute(flag, Vek_1_1::String(L"NoCalibrationResultDlg"));
        }
        return result;
    }

private:
    std::shared_ptr<DeviceLog> m_log;
};

// Every run of doCalibration opens the fake device (or fails to, when the
// log says so); the header's clock and user name are fixed unless given.
inline void installFakeCalibrationDevice(const std::shared_ptr<DeviceLog>& log,
                                         std::function<std::optional<Vek_1_1::String>()> userName = {})
{
    CalibrationHooks hooks;
    const auto openFake = [log](VgVideoCapture& capture) {
        if (!log->opens) return false;
        return capture.open(std::make_unique<FakeCalibrationDevice>(log), Vek_1_1::String(L""));
    };
    hooks.openDevice = [log, openFake](VgVideoCapture& capture, int id) {
        {
            std::lock_guard lock(log->mutex);
            log->openedDevices.push_back(id);
        }
        return openFake(capture);
    };
    hooks.openRecording = [log, openFake](VgVideoCapture& capture, const Vek_1_1::String& path) {
        {
            std::lock_guard lock(log->mutex);
            log->openedRecordings.push_back(path.stringAnsi());
        }
        return openFake(capture);
    };
    // 2026-03-04 05:06:07 UTC
    hooks.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767)); };
    hooks.userName = userName ? std::move(userName) : [] { return std::optional<Vek_1_1::String>(Vek_1_1::String(L"tester")); };
    setCalibrationHooks(std::move(hooks));
}

} // namespace CalibrationTest

// The scanner's push button: a thread that polls the button input every
// 50 ms and turns its use into host commands (a click, or a press held for
// "ButtonPressedAfterSeconds" and its release), and asks for a sensor reset
// after 200 consecutive failed reads when "ResetSensorOnBroken" is set.
#pragma once

#include "src/Devices/VgDeviceThread.h"

#include "TamLib/AttrContainer.h"
#include "VekBase/String.h"

#include <atomic>
#include <cstdint>
#include <functional>

class VgOrvandineButton {
public:
    // Button states as read: 0 the read failed, 1 up, 2 down.
    enum State : int { kReadFailed = 0, kUp = 1, kDown = 2 };
    static constexpr int kResetAfterFailures = 200;
    static constexpr int kPollMs = 50;

    // What a poll reaches outside; empty members take the camera input, the
    // host's command execution and a plain sleep.
    struct Io {
        std::function<int()> readState;
        std::function<void(const Vek_1_1::String& command)> send;
        std::function<void(int ms)> sleep;
    };

    // `buttonCamera` points at the device's handle of the button camera;
    // options may be null (the defaults). The thread runs at once when `start`.
    VgOrvandineButton(const std::uint32_t* buttonCamera, Tamv6m2p4i30t0::AttrContainer* options, Io io = {},
                      bool start = true);
    ~VgOrvandineButton();
    VgOrvandineButton(const VgOrvandineButton&) = delete;
    VgOrvandineButton& operator=(const VgOrvandineButton&) = delete;

    // Clears the running flag and ends the thread.
    void stop();
    // One poll; false only once stopped.
    bool runThreadProc();

    int pressThreshold() const { return m_pressThreshold; }
    int lostCount() const { return m_lostCounter; }

private:
    int readState() const;
    void send(const wchar_t* command) const;
    void onUp();
    void onDown();
    void onReadFailed();

    const std::uint32_t* m_buttonCamera;
    Tamv6m2p4i30t0::AttrContainer* m_options;
    Io m_io;
    int m_pressCounter = 0;
    int m_lostCounter = 0;
    int m_pressThreshold = 0;
    bool m_pressed = false;
    std::atomic<bool> m_running{true};
    VgDeviceThread m_thread;
};

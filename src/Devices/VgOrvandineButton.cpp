/*
 * Turns the polled state of one input into click, press, release and reset commands. Each pass of
 * runThreadProc reads the state, hands it to onUp, onDown or onReadFailed, then checks for a
 * release and sleeps. The handlers share m_pressCounter, m_lostCounter and m_pressed without a
 * lock, which relies on one thread polling at a time; m_running is atomic because stop clears it
 * from outside that thread.
 */
#include "src/Devices/VgOrvandineButton.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/HostCommand.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/VgUeye.h"

#include <chrono>
#include <thread>

using Vek_1_1::String;

VgOrvandineButton::VgOrvandineButton(const std::uint32_t* buttonCamera, Tamv6m2p4i30t0::AttrContainer* options,
                                     Io io, bool start)
    : m_buttonCamera(buttonCamera), m_options(options), m_io(std::move(io)),
      m_thread("VgOrvandineButton", [this] { return runThreadProc(); })
{
    const double seconds =
        options ? getOptionValue<double>(*options, L"ButtonPressedAfterSeconds") : 10.0;
    // Polls per second at kPollMs = 50 are 20, so 10 s gives 200 polls and 0.5 s gives 10; the
    // factor has to follow kPollMs.
    m_pressThreshold = static_cast<int>(seconds * 20.0);
    if (start)
        m_thread.initThread(true);
}

VgOrvandineButton::~VgOrvandineButton()
{
    stop();
}

void VgOrvandineButton::stop()
{
    m_running.store(false);
    m_thread.terminateThread();
}

int VgOrvandineButton::readState() const
{
    if (m_io.readState)
        return m_io.readState();
    VgUeyeCamera camera;
    camera.handle = m_buttonCamera ? *m_buttonCamera : 0;
    return camera.handle ? VgUeye::readIoValue(camera) : kReadFailed;
}

void VgOrvandineButton::send(const wchar_t* command) const
{
    if (m_io.send)
        m_io.send(String(command));
    else
        HostCommand::execute(String(command), true, 10);
}

void VgOrvandineButton::onUp()
{
    m_lostCounter = 0;
    // With m_pressed still set, the hold was already reported as a press, so its end is no click.
    if (m_pressCounter > 0 && !m_pressed) {
        send(L"Kyr:OrvandineButtonClick");
        KYR_LOG(1000, L"Button clicked");
    }
    m_pressCounter = 0;
}

void VgOrvandineButton::onDown()
{
    m_lostCounter = 0;
    if (++m_pressCounter == m_pressThreshold) {
        send(L"Kyr:OrvandineButtonPress");
        m_pressed = true;
        KYR_LOG(1000, L"Button pressed");
    }
}

void VgOrvandineButton::onReadFailed()
{
    ++m_lostCounter;
    // Equality allows one reset request per unbroken run of failures; a successful read starts the
    // count again.
    if (m_lostCounter == kResetAfterFailures) {
        if (m_options && getOptionValue<bool>(*m_options, L"ResetSensorOnBroken")) {
            KYR_LOG(1, L"Lost connection to sensor. Reset sensor.");
            send(L"KyrCmd:ResetSenor");
        }
    } else if (m_lostCounter % 10 == 1) {
        KYR_LOG(1, L"Lost connection to sensor. failt count %d.", m_lostCounter);
    }
    m_pressCounter = 0;
}

bool VgOrvandineButton::runThreadProc()
{
    if (!m_running.load())
        return false;
    const int state = readState();
    switch (state) {
    case kUp: onUp(); break;
    case kDown: onDown(); break;
    default: onReadFailed(); break;
    }
    // Has to follow onUp, which needs m_pressed to tell a click from the end of a press.
    if (m_pressed && state == kUp) {
        send(L"Kyr:OrvandineButtonRelease");
        m_pressed = false;
        KYR_LOG(1000, L"Button released");
    }
    if (m_io.sleep)
        m_io.sleep(kPollMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    return true;
}

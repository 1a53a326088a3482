/*
 * Runs one grab at a time on an asynchronous task and keeps its result until take hands it out.
 */
#include "src/LiveLoop/GrabAhead.h"

#include "KyrDevice/VgCaptureDevice.h"

#include <utility>

void GrabAhead::start(VgVideoCapture& capture, bool withDepth, bool withSparse)
{
    // Waiting first keeps two grabs off the device; a result not yet taken is then discarded.
    finish();
    m_done.reset();
    m_running = std::async(std::launch::async, [&capture, withDepth, withSparse] {
        Grab g;
        g.withDepth = withDepth;
        g.withSparse = withSparse;
        g.grabbed = capture.grab(true);
        const VgCaptureDevice* device = capture.getDevice();
        g.state = device ? device->deviceGrabState().code.load() : 1;
        if (g.grabbed && g.state == 0) g.fetched = capture.fetch(withDepth, withSparse);
        return g;
    });
}

void GrabAhead::finish()
{
    // get leaves the future invalid, so a repeated finish keeps m_done.
    if (m_running.valid()) m_done = m_running.get();
}

std::optional<GrabAhead::Grab> GrabAhead::take()
{
    finish();
    return std::exchange(m_done, std::nullopt);
}

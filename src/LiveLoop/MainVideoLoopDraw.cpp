// The loop's own live drawing and status messages.
#include "src/LiveLoop/MainVideoLoop.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/ProjectTools.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Video.h"
#include "src/LiveLoop/LiveFrameDrawing.h"
#include "src/LiveLoop/LiveStatusMessages.h"
#include "src/LiveLoop/OverlayRendererCV.h"

#include <cstdint>

namespace {

// The free-space figure of the command tools, -1 when unknown.
std::int64_t freeBytesNow()
{
    // The source figure is unsigned, while the status messages use a signed one in which -1 has
    // its own meaning.
    const std::uint64_t bytes = KyrCmdTools::freeDiskSpace();
    // A value above INT64_MAX has no signed counterpart and becomes -1; 5000 stays 5000, an
    // all-ones value gives -1.
    return bytes > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(bytes);
}

} // namespace

void MainVideoLoop::setPictureSink(std::function<void(const cv::Mat&)> sink)
{
    m_pictureSink = std::move(sink);
    // Before the first drawFrame there is no drawing object yet; the sink then waits in the member
    // and is handed over when the object is built.
    if (m_drawing) m_drawing->setPictureSink(m_pictureSink);
}

int MainVideoLoop::drawFrame(Tamv6m2p4i30t0::Frame& frame, double fps, double gps, const Vek_1_1::String& text)
{
    if (!m_drawing) {
        m_drawing = std::make_unique<LiveFrameDrawing>(options());
        m_drawing->setPictureSink(m_pictureSink);
    }
    // Filled anew for this call with plain pointers to what the loop owns. The video and the
    // overlay renderer may be null, as their setup can end without creating them.
    LiveDrawInputs in;
    in.sequence = m_sequence.get();
    in.state = current();
    in.drawScale = m_drawScale;
    in.depthShape = m_depthShape;
    in.motion = m_motion;
    in.video = m_video.get();
    in.overlay = m_overlayRenderer.get();
    in.frameDensityMat = &m_frameDensityMat;
    return m_drawing->drawFrame(in, &frame, fps, gps, text);
}

void MainVideoLoop::drawImageQuality(Tamv6m2p4i30t0::Frame& frame, double seconds, std::uint32_t captureFrames,
                                     double speed, std::uint64_t freeBytesAtStart)
{
    // Built on first use and kept. It receives freeBytesNow as a function, so it can ask for the
    // present figure itself.
    if (!m_statusMessages) m_statusMessages = std::make_unique<LiveStatusMessages>(options(), freeBytesNow);
    const LiveStatusMessages::Run run{m_sequence.get(), current(), m_lostIndex};
    // Same rule as freeBytesNow, so the start figure and the present one share -1 as their mark.
    const std::int64_t atStart =
        freeBytesAtStart > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(freeBytesAtStart);
    m_statusMessages->drawImageQuality(run, &frame, seconds, captureFrames, speed, atStart);
}

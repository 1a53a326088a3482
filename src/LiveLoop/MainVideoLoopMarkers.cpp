// The live ring-marker stage of a pass: detections in place before the
// per-frame program, and the queued one after it.
#include "src/LiveLoop/MainVideoLoop.h"

#include "src/Base/Options.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/LiveLoop/LoopOptions.h"
#include "src/ScanPoints/DetectMarkers.h"

#include <climits>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

bool MainVideoLoop::searchMarker(int loopInitMode, const FramePtr& frame)
{
    if (!frame) return false;
    // The host model offers no reference object to start from here.
    const SmartPtr<Tam::Object> reference;
    const int step = LoopOptions::get<int>(options(), L"loopMarkerDetectStep");
    const bool threeD = (m_sequence->flags() & Tam::Sequence::Started3D) != 0;
    const Tam::Frames* frames = m_sequence->frames();
    const unsigned count = frames ? frames->size() : 0;
    const bool inThisThread = (m_liveMarkerDetection && runningFile()) || (loopInitMode == 1 && !threeD) ||
                              (m_liveMarkerDetection && runningSensor() && step >= 1 && step <= 99 &&
                               count % static_cast<unsigned>(step) == 0);
    if (inThisThread) {
        Tam::DetectMarkers detection(m_sequence, reference, frame);
        detection.fastMode(runningSensor());
        detection.detectRingMarker();
        return false;
    }
    return m_liveMarkerDetection && runningSensor();
}

void MainVideoLoop::queueMarkerSearch(const FramePtr& frame)
{
    // The queued detection reads the frame's pose when it records its
    // markers: only a frame the program has placed and kept is handed over
    // (one it dropped is no longer the newest).
    if (!frame || frame.get() != newestFrame()) return;
    Tam::DetectMarkers::detect(m_sequence, SmartPtr<Tam::Object>(), frame);
}

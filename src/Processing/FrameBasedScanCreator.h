// The base of the creators that build a scan from frames of a sequence. It
// keeps the images of its frames loaded while it exists (one image use per
// held frame, released by the destructor), can widen a one-frame list with
// earlier frames for stereo use, and provides the two operations through
// which every frame creator finishes a new scan: its header and its place
// in the project.
//
// Frame coordinates: a frame's scan holds its points in the frame's own
// coordinates (those of its depth data); the frame's pose (world to frame)
// places the scan in the project.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/Processing/SequenceBasedScanCreator.h"

#include "TamLib/ScanDataXYZ.h"
#include "VekBase/String.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class FrameBasedScanCreator : public SequenceBasedScanCreator {
public:
    // Takes the frames (entries may be null) and registers one image use on
    // each non-null one. Logs "Create scan for frame %d" (the first frame's
    // index) or, without frames, "Create scan for sequence %s".
    FrameBasedScanCreator(Vek_1_1::SmartPtr<Sequence> sequence, std::vector<Vek_1_1::SmartPtr<Frame>> frames);
    ~FrameBasedScanCreator() override;

    const std::vector<Vek_1_1::SmartPtr<Frame>>& frames() const { return m_frames; }

    // Stereo scheduling for a creator that holds one frame: walks back over
    // at most 20 predecessors with valid pose while they are closer than
    // "StereoMaxFrameDist" (0.4 m) to the frame, keeping those farther than
    // "StereoMinFrameDist" (0.04 m) from the last kept one; then holds, by
    // `mode`, [farthest, frame] (1), [middle, farthest, frame] (2) or all of
    // them, oldest first (other values). True when it holds more than one
    // frame; false and unchanged when there is no sequence, not exactly one
    // frame or no earlier frame qualifies.
    bool addMoreFrames(int mode);

    // Makes `scan` the carrier of `pointSet` (its scan id the frame's id,
    // the scan attributes 18 and 22 set to 1, on `layer`, or layer 0 when the
    // name is empty) and places it in `folder` under the host's model lock:
    // in a frames folder as that folder's frame (a new frame is added, a
    // frame already there stays where it is, another frame of the same name
    // goes); in any other folder as its only child of that name. A null
    // folder only prepares the scan object. Returns 0.
    static int attachScan(Vek_1_1::SmartPtr<Object> folder, Vek_1_1::SmartPtr<Frame>& scan,
                          Vek_1_1::SmartPtr<ScanDataXYZ> pointSet, const Vek_1_1::String& layer);

    // The header of a new scan made for `frame`: the angular extent of the
    // sequence's camera (phi = atan(width / 2 / f), theta = atan(height / 2 / f)),
    // the sequence's filterMaxDistance as range, the frame's id, a
    // description naming the frame's file-name base, and the reflectance and
    // distance statistics.
    static void initScanHeader(const Vek_1_1::SmartPtr<Sequence>& sequence, const Vek_1_1::SmartPtr<Frame>& frame,
                               const Vek_1_1::SmartPtr<ScanDataXYZ>& scan, double minDistance, double maxDistance,
                               int minReflectance, int maxReflectance);
    // The same without the statistics (for a scan whose filler set them).
    static void initScanGeometry(const Vek_1_1::SmartPtr<Sequence>& sequence, const Vek_1_1::SmartPtr<Frame>& frame,
                                 const Vek_1_1::SmartPtr<ScanDataXYZ>& scan);

    // A new point set for a creator's scan ("Tolvane" or another scanner-type
    // name, high-precision storage), valid and modified, sized rows x columns,
    // with a block interface over it.
    static Vek_1_1::SmartPtr<ScanDataXYZ> newScan(const wchar_t* scannerType, int rows, int cols, bool normals);

protected:
    // attachScan into the sequence's frames folder.
    void attachToFrames(Vek_1_1::SmartPtr<Frame> carrier, Vek_1_1::SmartPtr<ScanDataXYZ> pointSet,
                        const Vek_1_1::String& layer) const;
    // Appends a frame and registers its image use (released by the destructor).
    void holdFrame(const Vek_1_1::SmartPtr<Frame>& frame);

    std::vector<Vek_1_1::SmartPtr<Frame>> m_frames;
};

} // namespace Tamv6m2p4i30t0

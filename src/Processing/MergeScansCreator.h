// One scan in place of the small sparse scans of many frames: a new frame
// (index 999999) with the pose of the first given frame carries an organised
// scan with one row per contributing frame (its points in their order, then
// filler points up to the longest row), in the new frame's coordinates. The
// new frame (flags 0x1 and 0x800) goes into the sequence's frames folder,
// each contributing frame out of it. The contributing frames keep their
// loaded points until unloadMergedScans: the saving step unloads them once
// the merged scan is saved, so that the points are never only in memory of
// a frame that left the sequence.
//
// A frame contributes when it carries a sparse scan (flag 0x400) and has
// points: its loaded scan (read in grid order) or else its sparse dots
// (coloured from its colour image). When no frame contributes, nothing
// changes. Every point gets the normal of its neighbourhood in the merged
// points, turned towards the scanner position of its frame (fitNormals). Runs on its caller's thread (started synchronously by the save
// step); each folder change takes the host's model lock.
#pragma once

#include "src/Processing/FrameBasedScanCreator.h"

namespace Tamv6m2p4i30t0 {

class MergeScansCreator : public FrameBasedScanCreator {
public:
    static constexpr std::uint32_t kMergedFrameIndex = 999999;

    MergeScansCreator(Vek_1_1::SmartPtr<Sequence> sequence, std::vector<Vek_1_1::SmartPtr<Frame>> frames);

    void createScanImpl() override;

    // The frame that carries the merged scan; null before the creation or when nothing was merged.
    const Vek_1_1::SmartPtr<Frame>& mergedFrame() const { return m_merged; }
    // The frames whose rows the merged scan holds (they left the frames folder).
    const std::vector<Vek_1_1::SmartPtr<Frame>>& mergedAway() const { return m_mergedAway; }
    // Drops the loaded points of the merged-away frames (without storing them).
    void unloadMergedScans() const;

private:
    Vek_1_1::SmartPtr<Frame> m_merged;
    std::vector<Vek_1_1::SmartPtr<Frame>> m_mergedAway;
};

} // namespace Tamv6m2p4i30t0

// Index structure of one adjustment, built once per run from both equation
// tables: the equations of every frame and target, the links (distinct pairs
// of a free frame and a free target, whatever table observes them) and the
// blocks of the reduced camera system (pairs of free frames with a common
// free target) with the link pairs that feed each block.
#pragma once

#include <vector>

namespace Tamv6m2p4i30t0 {

// The equations of one table, grouped by frame (in target order) and by
// target (in frame order).
struct TableIndex {
    int dimension = 0;
    int count = 0;       // declared equations
    bool valid = false;  // the table takes part in the run
    std::vector<int> eqFrame;   // per equation, -1 when never entered
    std::vector<int> eqTarget;  // per equation
    std::vector<int> eqLink;    // per equation, -1 unless frame and target are free
    std::vector<int> frameStart, byFrame;    // CSR over frames
    std::vector<int> targetStart, byTarget;  // CSR over targets

    // Clears the index for a table of `count` equations.
    void reset(int dim, int equations, bool isValid);
    // Records one observation; false for indices out of range or an equation
    // entered twice.
    bool add(int frame, int target, int equation, int frames, int targets);
    // Builds the CSR lists from the recorded observations.
    void finish(int frames, int targets);
};

struct BundleStructure {
    int frames = 0, fixedFrames = 0, targets = 0, fixedTargets = 0;
    TableIndex table[2];  // 0: 2-D, 1: 3-D

    std::vector<int> linkFrame, linkTarget;
    std::vector<int> frameLinkStart;   // per free frame (index frame - fixedFrames), CSR into links
    std::vector<int> targetLinkStart;  // per free target, CSR into targetLinks
    std::vector<int> targetLinks;      // link ids, in frame order per target

    // Blocks of the reduced system in column-major order: block b is row
    // frame blockRow[b] and column frame blockCol[b] (blockRow >= blockCol);
    // its sum runs over the link pairs pairStart[b] .. pairStart[b + 1] - 1,
    // pairLinkCol[i] of the column frame and pairLinkRow[i] of the row frame.
    std::vector<int> colBlockStart;  // per free frame
    std::vector<int> blockRow, blockCol;
    std::vector<int> pairStart;
    std::vector<int> pairLinkCol, pairLinkRow;

    int freeFrames() const noexcept { return frames - fixedFrames; }
    int freeTargets() const noexcept { return targets - fixedTargets; }
    int links() const noexcept { return static_cast<int>(linkFrame.size()); }
    int blocks() const noexcept { return static_cast<int>(blockRow.size()); }

    // Builds links and blocks from both (finished) table indexes.
    void build();
};

} // namespace Tamv6m2p4i30t0

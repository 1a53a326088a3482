// Places the loop matcher's observations of one target on the same image
// content in every frame that sees it.
//
// The loop matcher binds key points of two views by their descriptors; each
// key point keeps the position its own detection gave it (the detector's
// pyramid level and the corner refinement place the same texture point up
// to a few pixels differently in two views, where the 2-D tracker's flow
// agrees to a few hundredths). Here the observation of a loop target in its
// earliest frame stays where it is, and every later observation of the
// target is moved to where the forward-backward flow from that frame finds
// the same patch, starting from its matched position. An observation whose
// flow fails, or lands farther than `maxShift` pixels from the matched
// position, keeps its matched position.
//
// Positions are full-resolution colour pixels. Frames without a colour
// image take no part (a frame that holds its image without a pyramid gets one
// here, for this call only). Runs on the caller's thread (the registration's);
// the flow runs OpenCV's parallel loops.
#pragma once

#include "src/Bundler/SequenceData.h"

namespace Tamv6m2p4i30t0 {

struct LoopRefinementCount {
    int observations = 0; // loop observations after the first of their target
    int moved = 0;        // of those, moved to the flow's position
    double meanShift = 0.0; // mean distance the moved ones went, pixels
};

LoopRefinementCount refineLoopFeatures(const SequenceData& sequence, double maxShift = 4.0);

} // namespace Tamv6m2p4i30t0

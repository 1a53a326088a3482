// The start of a sequence's 3-D structure, tried by the per-frame program for
// every new frame until the sequence flag 0x1 is set:
//   - mode 1: from targets given from outside (target flag 0x40), the first
//     frame posed from them;
//   - with depth data (sequence flag 0x2) and a mode other than 2: the first
//     frame at the origin, its features' own 3-D points (feature flag 0x4)
//     the first targets, the last frame posed from it;
//   - otherwise: the first and the last key frame related by a relative pose
//     with a baseline of 1.0 (the scale of a sequence without depth), their
//     targets triangulated and bundle-adjusted, the frames between posed.
// A failed start is undone (resetStart): the frames before the last one and
// every target go, the last frame stays as a key frame without pose.
//
// Positions are places in the sequence's frame list (0 the first), not frame
// indexes. Results: 0 started (or nothing to do yet, see work), 1 not.
// Thread use: the per-frame program's thread; everything runs synchronously.
#pragma once
#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0 {
class Frame;
class Sequence;
} // namespace Tamv6m2p4i30t0

namespace Kyr::Tools::Initializer3dSEQ {

using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
using FramePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>;

constexpr int kInitialAdjustmentIterations = 100;

// 0 when the structure exists afterwards or nothing can be tried yet (no
// depth: the last frame is no key frame, or the sequence has one frame).
int work(const SequencePtr& sequence, int loopInitMode);
int initWithTargets(const SequencePtr& sequence);
int initWithDepth(const SequencePtr& sequence);
int initWithoutDepth(const SequencePtr& sequence, int first, int last);
int initializeFrame(const SequencePtr& sequence, const FramePtr& first, const FramePtr& last);
void initializeTargets(const SequencePtr& sequence, const FramePtr& frame);
int initialAdjustment(const SequencePtr& sequence, int first, int last);
void updateTargets(const SequencePtr& sequence, const FramePtr& frame);
int updateFrames(const SequencePtr& sequence, int first, int last);
void resetStart(const SequencePtr& sequence, int first, int last);
void setSequenceStarted(const SequencePtr& sequence, bool started);
void markKeyFrame(const FramePtr& frame, bool key);

// The frame at a list position, negative positions counting from the end
// (-1 the last); null outside the list.
FramePtr frameAt(const SequencePtr& sequence, int position);

} // namespace Kyr::Tools::Initializer3dSEQ

// Frame tracking (Kyr::Programs::processFrameSEQ and the frame-to-frame
// matcher Matcher2) as the live loop's per-frame program; installed by
// ServiceBindings.cpp.
//
// Thread use: the live loop's thread (worker 4). The object keeps no state;
// each call makes its own matcher, which reads the tracking options then.
#pragma once

#include "src/LiveLoop/FrameProgram.h"

const FrameProgram& trackingFrameProgram();

// Display numbers of the targets that the two descriptor matchers create,
// kept in two ranges that never meet, so a target's number tells which
// matcher made it and no two matcher targets share one:
//   - the frame-to-frame matcher (Matcher2): 100000, 100001, ... from one
//     counter of the process, shared by all instances and threads (atomic);
//     after 999999999 it starts again at 100000;
//   - the loop-candidate matcher: 1000000000 + the target's index in the
//     sequence's target container (INT_MAX for larger indexes).
// Targets made elsewhere draw their numbers from the target model (from 1).
#pragma once

#include <cstddef>

namespace Tamv6m2p4i30t0::TargetNumbers {

constexpr int kDescriptorFirst = 100000;
constexpr int kDescriptorLast = 999999999;
constexpr int kLoopFirst = 1000000000;

// The next number of a target made by frame-to-frame descriptor matching.
int nextDescriptorNumber();

// The number of a loop target at `index` of the target container.
int loopNumber(std::size_t index);

} // namespace Tamv6m2p4i30t0::TargetNumbers

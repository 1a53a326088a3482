/*
 * Turns a process-wide counter or a container index into a target number by adding the base of its
 * range.
 */
#include "src/Tracking/TargetNumbers.h"

#include <atomic>
#include <climits>

namespace Tamv6m2p4i30t0::TargetNumbers {

namespace {
constexpr unsigned kDescriptorSpan = static_cast<unsigned>(kDescriptorLast - kDescriptorFirst) + 1u;
// Numbers drawn so far by descriptor matching in this process.
std::atomic<unsigned> descriptorDrawn{0};
} // namespace

int nextDescriptorNumber()
{
    const unsigned k = descriptorDrawn.fetch_add(1, std::memory_order_relaxed) % kDescriptorSpan;
    return kDescriptorFirst + static_cast<int>(k);
}

int loopNumber(std::size_t index)
{
    // Larger indexes are caught before the addition, which could overflow int: 1147483646 still
    // gives INT_MAX - 1.
    constexpr std::size_t room = static_cast<std::size_t>(INT_MAX - kLoopFirst);
    return index >= room ? INT_MAX : kLoopFirst + static_cast<int>(index);
}

} // namespace Tamv6m2p4i30t0::TargetNumbers

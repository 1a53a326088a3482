/*
 * Allocates the weight and value arrays of an observation table when its counts allow it, and
 * compares the shapes of two tables.
 */
#include "src/Bundler/EquationsBase.h"

namespace Tamv6m2p4i30t0 {

EquationsBase::EquationsBase(int frames, int fixedFrames, int targets, int fixedTargets, int equations,
                             int dimension)
    : m_frames(frames), m_fixedFrames(fixedFrames), m_targets(targets), m_fixedTargets(fixedTargets),
      m_equations(equations), m_dimension(dimension)
{
    if (hasStorage()) {
        m_weights = AlignedArray<double>(static_cast<std::size_t>(equations));
        m_values = AlignedArray<double>(static_cast<std::size_t>(equations) * static_cast<std::size_t>(dimension));
    }
}

bool EquationsBase::hasStorage() const noexcept
{
    // A dimension below 1 also leaves both arrays unallocated.
    return m_frames >= 1 && m_targets >= 1 && m_equations >= 1 && m_dimension >= 1;
}

bool EquationsBase::same(const EquationsBase& other) const noexcept
{
    // Equation count and dimension are left out, so a 2-D and a 3-D table can match.
    return m_frames == other.m_frames && m_fixedFrames == other.m_fixedFrames && m_targets == other.m_targets &&
           m_fixedTargets == other.m_fixedTargets;
}

} // namespace Tamv6m2p4i30t0

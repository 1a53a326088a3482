/*
 * Answers the largest count around a point, either straight from the grid or, during a pass,
 * through two caches: one for finished blocks and one for single cells. open must precede the
 * cached lookups and close ends them; the grid is read only between acquiring and releasing its
 * lock.
 */
#include "src/LiveLoop/DensityCounts.h"

#include <algorithm>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

void DensityCounts::open(Sequence& sequence)
{
    sequence.aquirePointDensityGridLock();
    const Sequence::Grid& grid = sequence.getPointDensityGrid();
    // A grid with the same origin and cell size computes identical keys, so maxNear can find the
    // centre cell without taking the lock.
    m_keys = Sequence::Grid(grid.origin(), grid.cellSize());
    sequence.releasePointDensityGridLock();
    m_near.clear();
    m_seen.clear();
    m_pass = &sequence;
}

void DensityCounts::close()
{
    m_pass = nullptr;
    m_near.clear();
    m_seen.clear();
}

unsigned DensityCounts::maxNear(Sequence& sequence, const Vek_1_1::Vec3d<double>& world)
{
    // A sequence other than the pass's must bypass the caches, whose keys do not name their
    // sequence.
    if (m_pass != &sequence) return read(sequence, world);
    const VoxelKey centre = m_keys.key(world);
    if (const auto it = m_near.find(centre); it != m_near.end()) return it->second;
    const unsigned count = readInPass(sequence, centre);
    m_near.emplace(centre, count);
    return count;
}

unsigned DensityCounts::read(Sequence& sequence, const Vek_1_1::Vec3d<double>& world)
{
    m_counts.clear();
    sequence.aquirePointDensityGridLock();
    sequence.getPointDensityGrid().neighbours(world, m_counts, true);
    sequence.releasePointDensityGridLock();
    return m_counts.empty() ? 0u : *std::max_element(m_counts.begin(), m_counts.end());
}

// The block's cells already seen in the pass are not asked of the grid again.
unsigned DensityCounts::readInPass(Sequence& sequence, const VoxelKey& centre)
{
    unsigned best = 0;
    sequence.aquirePointDensityGridLock();
    const Sequence::Grid& grid = sequence.getPointDensityGrid();
    for (std::int32_t x = centre.x - 1; x <= centre.x + 1; ++x)
        for (std::int32_t y = centre.y - 1; y <= centre.y + 1; ++y)
            for (std::int32_t z = centre.z - 1; z <= centre.z + 1; ++z) {
                const VoxelKey cell{x, y, z};
                auto it = m_seen.find(cell);
                // Blocks of centres one step apart along an axis share 18 of 27 cells, leaving at
                // most 9 to read. An absent cell is kept as 0 until the pass ends, even if it is
                // filled meanwhile.
                if (it == m_seen.end()) it = m_seen.emplace(cell, grid.countIfPresent(cell)).first;
                best = std::max(best, it->second);
            }
    sequence.releasePointDensityGridLock();
    return best;
}

} // namespace Tamv6m2p4i30t0

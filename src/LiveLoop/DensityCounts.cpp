#include "src/LiveLoop/DensityCounts.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

void DensityCounts::open(Sequence& sequence)
{
    sequence.aquirePointDensityGridLock();
    const Sequence::Grid& grid = sequence.getPointDensityGrid();
    m_cells = Sequence::Grid(grid.origin(), grid.cellSize());
    sequence.releasePointDensityGridLock();
    m_known.clear();
    m_pass = &sequence;
}

void DensityCounts::close()
{
    m_pass = nullptr;
    m_known.clear();
}

unsigned DensityCounts::maxNear(Sequence& sequence, const Vek_1_1::Vec3d<double>& world)
{
    if (m_pass != &sequence) {
        sequence.aquirePointDensityGridLock();
        const VoxelKey cell = sequence.getPointDensityGrid().key(world);
        sequence.releasePointDensityGridLock();
        return read(sequence, cell);
    }
    const VoxelKey cell = m_cells.key(world);
    if (const auto it = m_known.find(cell); it != m_known.end()) return it->second;
    const unsigned count = read(sequence, cell);
    m_known.emplace(cell, count);
    return count;
}

unsigned DensityCounts::read(Sequence& sequence, const VoxelKey& cell)
{
    m_counts.clear();
    sequence.aquirePointDensityGridLock();
    sequence.getPointDensityGrid().neighbours(cell, m_counts, true);
    sequence.releasePointDensityGridLock();
    return m_counts.empty() ? 0u : *std::max_element(m_counts.begin(), m_counts.end());
}

} // namespace Tamv6m2p4i30t0

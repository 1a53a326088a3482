// The largest point count of a sequence's density grid in the 3x3x3 cells
// around a world point, for the density spots of one live picture. While a
// pass is open each grid cell is read once and kept: a pass draws one
// picture, and the counts it meets stay those of the pass's first look at
// each cell. Outside a pass every call reads the grid. Every read holds the
// grid's lock for that read only. Capture loop's thread only.
#pragma once

#include "src/DataStructures/Sequence.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Tamv6m2p4i30t0 {

class DensityCounts {
public:
    // Starts a pass on `sequence`'s grid (its origin and cell size are read
    // now); the sequence must outlive the pass.
    void open(Sequence& sequence);
    void close();

    // 0 when no cell around `world` (metres, sequence coordinates) exists.
    unsigned maxNear(Sequence& sequence, const Vek_1_1::Vec3d<double>& world);

private:
    using CellCounts = std::unordered_map<VoxelKey, unsigned, VoxelKeyHash>;

    unsigned read(Sequence& sequence, const Vek_1_1::Vec3d<double>& world);
    unsigned readInPass(Sequence& sequence, const VoxelKey& centre);

    Sequence* m_pass = nullptr;
    Sequence::Grid m_keys;          // empty: the pass grid's cell keys
    CellCounts m_near;              // centre cell -> largest count around it
    CellCounts m_seen;              // cell -> its count (0 absent)
    std::vector<unsigned> m_counts; // scratch of one read outside a pass
};

// Opens a pass for its lifetime.
class DensityPass {
public:
    DensityPass(DensityCounts& counts, Sequence& sequence) : m_counts(counts) { m_counts.open(sequence); }
    ~DensityPass() { m_counts.close(); }
    DensityPass(const DensityPass&) = delete;
    DensityPass& operator=(const DensityPass&) = delete;

private:
    DensityCounts& m_counts;
};

} // namespace Tamv6m2p4i30t0

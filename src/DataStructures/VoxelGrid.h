// A sparse grid of cubic cells that counts values per cell. Cell (0, 0, 0)
// has its corner at the origin; a cell exists once its count was asked for by
// reference. Not locked: the owner guards it.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/Vec.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Tamv6m2p4i30t0 {

struct VoxelKey {
    std::int32_t x = 0, y = 0, z = 0;
    friend bool operator==(const VoxelKey&, const VoxelKey&) = default;
};

// Spreads neighbouring cells over the buckets (each coordinate times its own
// odd 64-bit constant, the high bits folded down); nothing reads the cells'
// order, so the choice changes no result.
struct VoxelKeyHash {
    std::size_t operator()(const VoxelKey& k) const noexcept
    {
        const auto part = [](std::int32_t v, std::uint64_t odd) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) * odd;
        };
        const std::uint64_t h =
            part(k.x, 0x9E3779B97F4A7C15ull) ^ part(k.y, 0xC2B2AE3D27D4EB4Full) ^ part(k.z, 0x165667B19E3779F9ull);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

template <class T, class P>
class VoxelGrid : public Vek_1_1::BaseNode {
public:
    static constexpr std::size_t kInitialBuckets = 8;
    static constexpr double kDefaultCellSize = 0.25;

    VoxelGrid() : VoxelGrid(P(), kDefaultCellSize) {}
    VoxelGrid(const P& origin, double cellSize) : m_cells(kInitialBuckets), m_cellSize(cellSize), m_origin(origin)
    {
        m_cells.max_load_factor(1.0f);
    }
    VoxelGrid(const VoxelGrid& other) : Vek_1_1::BaseNode() { *this = other; }
    VoxelGrid& operator=(const VoxelGrid& other)
    {
        if (this != &other) {
            m_cells = other.m_cells;
            m_cellSize = other.m_cellSize;
            m_origin = other.m_origin;
        }
        return *this;
    }
    ~VoxelGrid() override = default;

    double cellSize() const { return m_cellSize; }
    const P& origin() const { return m_origin; }
    std::size_t cellCount() const { return m_cells.size(); }

    // Refused (false) once the grid holds a cell.
    bool setCellSize(double size)
    {
        if (!m_cells.empty()) return false;
        m_cellSize = size;
        return true;
    }

    VoxelKey key(const P& point) const
    {
        const double inverse = 1.0 / m_cellSize;
        return {axisIndex(point.x - m_origin.x, inverse), axisIndex(point.y - m_origin.y, inverse),
                axisIndex(point.z - m_origin.z, inverse)};
    }

    // The cell's count, creating the cell at 0.
    T& count(const VoxelKey& k) { return m_cells[k]; }
    T& count(const P& point) { return m_cells[key(point)]; }
    // The count without creating the cell (0 for an absent one).
    T countIfPresent(const VoxelKey& k) const
    {
        const auto it = m_cells.find(k);
        return it == m_cells.end() ? T{} : it->second;
    }

    // Appends the counts of the existing cells of the 3x3x3 block around
    // `k` (x outermost, z innermost); the centre only with `includeSelf`.
    void neighbours(const VoxelKey& k, std::vector<T>& out, bool includeSelf) const
    {
        out.reserve(out.size() + 27);
        for (std::int32_t x = k.x - 1; x <= k.x + 1; ++x)
            for (std::int32_t y = k.y - 1; y <= k.y + 1; ++y)
                for (std::int32_t z = k.z - 1; z <= k.z + 1; ++z) {
                    const VoxelKey n{x, y, z};
                    if (!includeSelf && n == k) continue;
                    if (const auto it = m_cells.find(n); it != m_cells.end()) out.push_back(it->second);
                }
    }
    void neighbours(const P& point, std::vector<T>& out, bool includeSelf) const
    {
        neighbours(key(point), out, includeSelf);
    }

    void clear()
    {
        m_cells.clear();
        m_cells.rehash(kInitialBuckets);
    }

private:
    static std::int32_t axisIndex(double offset, double inverse)
    {
        return static_cast<std::int32_t>(std::floor(offset * inverse));
    }

    std::unordered_map<VoxelKey, T, VoxelKeyHash> m_cells;
    double m_cellSize;
    P m_origin;
};

} // namespace Tamv6m2p4i30t0

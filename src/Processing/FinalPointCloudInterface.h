// The final point cloud as the host sees it: an octree scan interface whose
// points keep a place in one row/column grid over all source scans.
//
// Grid: the source scans are taken in ascending order of their point sets'
// identifiers; each scan's offset is the number of points (rows x columns)
// of the scans before it; with N points in all the grid has R = N rows when
// N < 65535, else 65535, and C = N / 65535 + 1 columns. Point n of the cloud
// sits at column n / R, row n mod R; a point at (column c, row r) of a scan
// with `rows` rows and offset o is point n = r + c * rows + o. All counts
// are 64-bit: clouds beyond 2^31 points are placed correctly. An empty cloud
// has no grid: loading it is an error (27).
//
// Coordinates: the octree keeps the points in the sequence's coordinates;
// every visitor run hands the visitor the sequence's transform to the model's
// root (given at construction), so visitors see root coordinates.
//
// Lifetime: the interface lives as long as a reference to it; it holds the
// database. The grid is made by the first successful load and then kept
// (an unload leaves it). No locks of its own: the host's point-data locks
// guard the points.
#pragma once

#include "src/Processing/SequencePointCloud.h"

#include "TamLib/ScanInterfOctreeFromOctree.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

// The point-cloud grid of N points (above).
struct PointCloudGrid {
    static constexpr std::int64_t kMaxRows = 65535;
    std::int64_t rows = 0, cols = 0;

    static PointCloudGrid of(std::int64_t points);
    // (column, row) of point n; (-1, -1) outside the grid or when a value does not fit an int.
    std::pair<int, int> place(std::int64_t n) const;
};

// Maps a point of a source scan (its index in the database, its 2-D position
// there, column first) to its (column, row) in the cloud's grid; (-1, -1)
// when it cannot be placed.
class SequencePointCloud::RowColInterface {
public:
    virtual ~RowColInterface() = default;
    virtual std::pair<int, int> toRowCol(std::uint32_t scanIndex, const std::uint16_t position[2]) const = 0;
};

class SequencePointCloud::ScanInterfOctreeFromOctreeFinalPointCloudConstruction
    : public ScanInterfOctreeFromOctree,
      public SequencePointCloud::RowColInterface {
public:
    // `trafoToGlobal`: the sequence's transform to the model's root, copied.
    ScanInterfOctreeFromOctreeFinalPointCloudConstruction(Vek_1_1::SmartPtr<ScanPointOctDataBase> database,
                                                          const BoundingBox3d& box,
                                                          const Vek_1_1::Mat4d<double>& trafoToGlobal);

    // The base load, then (once) the grid: offsets by identifier, the grid
    // size, and the point set that holds this interface sized to it. 0; the
    // base's result; 27 without database, with a source scan that has no
    // point set, or with no point at all; 3 for a source scan whose point set
    // has no identifier.
    int load(std::int64_t count) override;
    // Visits the points leaf by leaf with the trafo to global; through the
    // compact points each point carries its grid position (when the visitor
    // asks for it). 0; 4 without database or root, for a leaf that cannot be
    // read or whose points are only partly loaded; -1 for a mode other than 1.
    int runScanPtVisitor(ScanPtVisitor& visitor, int mode) override;

    std::pair<int, int> toRowCol(std::uint32_t scanIndex, const std::uint16_t position[2]) const override;

    // Fits a normal to every point of the loaded grid: the plane of its
    // nearest points among all of the cloud's points, turned towards the
    // scanner of the frame whose scan holds it (fitNormals). From then on the
    // walks through the compact points hand every point out with its normal,
    // in the sequence's coordinates (those the octree keeps). 0; 27 before a
    // load; the result of the walk that reads the points.
    int fitPointNormals();
    bool hasFittedNormals() const { return !m_normals.empty(); }

    const Vek_1_1::Mat4d<double>& trafoToGlobal() const { return m_trafoToGlobal; }
    std::int64_t gridRows() const { return m_grid.rows; }
    std::int64_t gridCols() const { return m_grid.cols; }
    // The first grid index of each source scan, by its point set's identifier.
    const std::map<Uuid, std::int64_t>& scanOffsets() const { return m_offsets; }

private:
    struct Placement {
        std::int64_t offset = -1;  // -1: the scan has no place
        std::int64_t rows = 0;
    };

    Vek_1_1::Mat4d<double> m_trafoToGlobal;
    PointCloudGrid m_grid;
    std::map<Uuid, std::int64_t> m_offsets;
    std::vector<Placement> m_byIndex;  // the offsets by database scan index
    std::vector<std::uint16_t> m_normals; // packed, by grid index (column * rows + row); empty: none fitted
};

// Turns one leaf's compact points into scan points that carry their grid
// position: when the walk asks for 2-D coordinates, the source scan of the
// point is found from the leaf's slots by its range key and its position is
// mapped through the row/column interface into the outer visitor.
class SequencePointCloud::OctreePointsAsScanPointsVisitor : public ScanPtViaCompactScanPtVisitor {
public:
    OctreePointsAsScanPointsVisitor(ScanPtVisitor& outer, const BoundingBox3d& box, OctreeLeaf& leaf,
                                    const CompactScanPtContainer& points, const RowColInterface& rowCol);

    // The scan of the first slot whose bound exceeds `key`; 0xFFFFFFFF when none does.
    std::uint32_t scanOf(std::uint32_t key) const;

protected:
    void compactPointHook() override;

private:
    std::vector<std::uint32_t> m_ids;
    std::vector<std::uint32_t> m_bounds;
    const RowColInterface& m_rowCol;
    std::vector<std::uint32_t> m_keys;
    BoundingBox3d m_box;
};

} // namespace Tamv6m2p4i30t0

// The host's scan interface over an octree database: a scan whose points
// stay in the octree and are served leaf by leaf to visitors. A point set
// that holds it may give it a grid size (resize); no grid of records is
// allocated for it.
#pragma once

#include "TamLib/Octree.h"
#include "TamLib/ScanPoints.h"

namespace Tamv6m2p4i30t0 {

class ScanInterfOctreeFromOctree : public ScanDataInterf {
public:
    // `box`: the points' bounding box in the database's coordinates.
    ScanInterfOctreeFromOctree(Vek_1_1::SmartPtr<ScanPointOctDataBase> database, const BoundingBox3d& box);

    // Whether the database can be read: 0; 27 without a database or its directory.
    virtual int prepare();
    // Reads the database's header and node structure (the count is not
    // used: the points stay in the octree). 0 or the database's read error.
    int load(std::int64_t count) override;
    // Drops the loaded leaves; the node structure stays. 0.
    int unload() override;
    // Takes the grid size; no records are allocated.
    void resize(int rows, int cols) override;
    // Visits the points of every leaf with the visitor's transform, without
    // column and row information (-1, -1). 0; 4 when the database, its root
    // or a leaf cannot be read; -1 for a mode other than 1.
    int runScanPtVisitor(ScanPtVisitor& visitor, int mode) override;
    // The database's points.
    std::int64_t numPoints() const override;
    // Served from the database: no version.
    std::optional<std::uint64_t> pointsVersion() const override { return std::nullopt; }

    const Vek_1_1::SmartPtr<ScanPointOctDataBase>& getDataBase() const { return m_database; }
    const BoundingBox3d& boundingBox() const { return m_box; }

private:
    Vek_1_1::SmartPtr<ScanPointOctDataBase> m_database;
    BoundingBox3d m_box;
};

} // namespace Tamv6m2p4i30t0

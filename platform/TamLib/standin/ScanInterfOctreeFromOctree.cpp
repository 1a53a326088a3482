/*
 * Presents an octree database as a scan, so visitors written for single points can walk it.
 * Loading brings in the header and then the node structure; the points stay in the leaves, and the
 * base class's point list starts empty. A walk collects the leaves under the root and runs the
 * visitor through an adapter on each leaf's compact points.
 */
#include "TamLib/ScanInterfOctreeFromOctree.h"

#include "TamLib/IOMessages.h"

namespace Tamv6m2p4i30t0 {

namespace {
constexpr int kVisitFailed = 4;
}

ScanInterfOctreeFromOctree::ScanInterfOctreeFromOctree(Vek_1_1::SmartPtr<ScanPointOctDataBase> database,
                                                       const BoundingBox3d& box)
    : ScanDataInterf(std::vector<ScanPoint>{}), m_database(std::move(database)), m_box(box)
{
}

int ScanInterfOctreeFromOctree::prepare()
{
    // The error code keeps is_directory from throwing; a failed query counts as no directory.
    std::error_code ec;
    if (!m_database || !std::filesystem::is_directory(m_database->directory(), ec)) return IOMessages::NoContext;
    return IOMessages::Ok;
}

// The point limit is ignored. Each stage runs only if it is not yet loaded, and its error code is
// returned before setLoaded, so a later call resumes at the stage that failed.
int ScanInterfOctreeFromOctree::load(std::int64_t)
{
    if (!m_database) return IOMessages::NoContext;
    if (!m_database->isHeaderLoaded())
        if (const int result = m_database->loadDataBase(true, true)) return result;
    if (!m_database->isStructureLoaded())
        if (const int result = m_database->loadNodeStructure()) return result;
    setLoaded(true);
    return IOMessages::Ok;
}

int ScanInterfOctreeFromOctree::unload()
{
    if (m_database && m_database->getRootNode()) {
        CollectLeafNodesVisitor leaves;
        leaves.apply(m_database->getRootNode());
        for (OctreeLeaf* leaf : leaves.leaves()) leaf->unload();
    }
    return IOMessages::Ok;
}

void ScanInterfOctreeFromOctree::resize(int rows, int cols) { setGridSize(rows, cols); }

std::int64_t ScanInterfOctreeFromOctree::numPoints() const
{
    return m_database ? static_cast<std::int64_t>(m_database->pointCount()) : 0;
}

int ScanInterfOctreeFromOctree::runScanPtVisitor(ScanPtVisitor& visitor, int mode)
{
    if (mode != AllPoints) return -1;
    if (!m_database || !m_database->getRootNode()) return kVisitFailed;
    CollectLeafNodesVisitor collect;
    if (const int result = collect.apply(m_database->getRootNode())) return result;
    for (OctreeLeaf* leaf : collect.leaves()) {
        // A leaf without compact points ends the walk with an error, after the visitor has already
        // seen the leaves before it.
        if (!leaf || !leaf->compactPoints()) return kVisitFailed;
        ScanPtViaCompactScanPtVisitor points(visitor);
        if (const int result = leaf->runCompactVisitor(points, AllPoints)) return result;
    }
    return IOMessages::Ok;
}

} // namespace Tamv6m2p4i30t0

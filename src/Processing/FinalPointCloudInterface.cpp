#include "src/Processing/FinalPointCloudInterface.h"

#include "TamLib/IOMessages.h"
#include "TamLib/PointSet.h"
#include "TamLib/ScanDataXYZ.h"

#include <limits>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Final = SequencePointCloud::ScanInterfOctreeFromOctreeFinalPointCloudConstruction;

namespace {

constexpr int kVisitFailed = 4;

// The host's rule for the results of a run over several parts: a first
// result is taken, an error already held wins, then an error of the new
// part; a held 23 or 24 gives way to any other non-zero result.
int mergeIOResults(int held, int next)
{
    if (held == 0) return next;
    if (!IOMessages::isSuccess(held)) return held;
    if (!IOMessages::isSuccess(next)) return next;
    if ((held == IOMessages::OlderVersion || held == IOMessages::NewerVersion) && next != 0) return next;
    return held;
}

} // namespace

PointCloudGrid PointCloudGrid::of(std::int64_t points)
{
    PointCloudGrid grid;
    if (points <= 0) return grid;
    grid.rows = points < kMaxRows ? points : kMaxRows;
    grid.cols = points / kMaxRows + 1;
    return grid;
}

std::pair<int, int> PointCloudGrid::place(std::int64_t n) const
{
    if (rows <= 0 || n < 0 || n / rows >= cols) return {-1, -1};
    const std::int64_t col = n / rows;
    if (col > std::numeric_limits<int>::max()) return {-1, -1};
    return {static_cast<int>(col), static_cast<int>(n % rows)};
}

Final::ScanInterfOctreeFromOctreeFinalPointCloudConstruction(SmartPtr<ScanPointOctDataBase> database,
                                                             const BoundingBox3d& box,
                                                             const Vek_1_1::Mat4d<double>& trafoToGlobal)
    : ScanInterfOctreeFromOctree(std::move(database), box), m_trafoToGlobal(trafoToGlobal)
{
}

int Final::load(std::int64_t count)
{
    if (const int result = ScanInterfOctreeFromOctree::load(count)) return result;
    const SmartPtr<ScanPointOctDataBase>& database = getDataBase();
    if (!database) return IOMessages::NoContext;
    if (!m_offsets.empty()) return IOMessages::Ok;

    // The source scans by identifier; a later scan of the same identifier replaces the earlier one.
    std::map<Uuid, std::uint32_t> byId;
    const std::vector<std::uint32_t> ids = database->getScanIds();
    std::vector<Uuid> idOf(ids.size());
    for (std::uint32_t index : ids) {
        const SmartPtr<ScanDataInterf> scan = database->getScan(index);
        const PointSet* pointSet = scan ? scan->getPointSet() : nullptr;
        if (!pointSet) return IOMessages::NoContext;
        const auto* xyz = dynamic_cast<const ScanDataXYZ*>(pointSet);
        const Uuid id = xyz ? xyz->getUuid() : Uuid();
        if (id.empty()) return IOMessages::NotFound;
        byId[id] = index;
        idOf[index] = id;
    }
    // The scans' points follow each other in the database's order (the
    // frames'), not in the order of their random identifiers: the same scans
    // give the same cloud.
    std::map<Uuid, std::int64_t> offsets;
    std::int64_t total = 0;
    for (std::uint32_t index : ids) {
        if (byId.at(idOf[index]) != index) continue;
        const ScanPointOctDataBase::ScanEntry* entry = database->scanEntry(index);
        offsets[idOf[index]] = total;
        total += static_cast<std::int64_t>(entry->rows) * static_cast<std::int64_t>(entry->cols);
    }
    const PointCloudGrid grid = PointCloudGrid::of(total);
    if (grid.rows == 0 || grid.cols > std::numeric_limits<int>::max()) return IOMessages::NoContext;

    m_byIndex.assign(ids.size(), Placement{});
    for (std::uint32_t index : ids)
        m_byIndex[index] = {offsets.at(idOf[index]), database->scanEntry(index)->rows};
    m_offsets = std::move(offsets);
    m_grid = grid;
    if (PointSet* own = getPointSet())
        own->setSize(static_cast<int>(grid.rows), static_cast<int>(grid.cols));
    else
        resize(static_cast<int>(grid.rows), static_cast<int>(grid.cols));
    return IOMessages::Ok;
}

std::pair<int, int> Final::toRowCol(std::uint32_t scanIndex, const std::uint16_t position[2]) const
{
    if (scanIndex >= m_byIndex.size() || m_byIndex[scanIndex].offset < 0) return {-1, -1};
    const Placement& p = m_byIndex[scanIndex];
    return m_grid.place(std::int64_t{position[1]} + std::int64_t{position[0]} * p.rows + p.offset);
}

int Final::runScanPtVisitor(ScanPtVisitor& visitor, int mode)
{
    if (mode != AllPoints) return -1;
    const SmartPtr<ScanPointOctDataBase>& database = getDataBase();
    if (!database || !database->getRootNode()) return kVisitFailed;
    CollectLeafNodesVisitor collect;
    if (const int result = collect.apply(database->getRootNode())) return result;
    int result = IOMessages::Ok;
    for (OctreeLeaf* leaf : collect.leaves()) {
        int leafResult = IOMessages::Ok;
        if (!leaf) {
            leafResult = kVisitFailed;
        } else if (database->hasDirectLeafAccess()) {
            const bool loaded = leaf->load() && (!(database->formatFlags() & ScanPointOctDataBase::kNormalsFlag) ||
                                                 leaf->loadSecondLayer());
            if (!loaded) {
                leafResult = kVisitFailed;
            } else {
                visitor.setTrafoToGlobal(m_trafoToGlobal);
                visitor.setColRowInfoRequested(false);
                leafResult = leaf->runVisitor(visitor, AllPoints);
            }
        } else {
            const CompactScanPtContainer* points = leaf->compactPoints();
            BoundingBox3d box;
            if (!points || points->loadedPoints() != points->totalPoints() || !points->boundingBox(box)) {
                leafResult = kVisitFailed;
            } else {
                visitor.setTrafoToGlobal(m_trafoToGlobal);
                visitor.setColRowInfoRequested(true);
                visitor.setNormalRequested(false);
                OctreePointsAsScanPointsVisitor asScanPoints(visitor, box, *leaf, *points, *this);
                leafResult = leaf->runCompactVisitor(asScanPoints, AllPoints);
            }
        }
        result = mergeIOResults(result, leafResult);
        if (!IOMessages::isSuccess(result)) break;
    }
    return result;
}

SequencePointCloud::OctreePointsAsScanPointsVisitor::OctreePointsAsScanPointsVisitor(
    ScanPtVisitor& outer, const BoundingBox3d& box, OctreeLeaf&, const CompactScanPtContainer& points,
    const RowColInterface& rowCol)
    : ScanPtViaCompactScanPtVisitor(outer), m_ids(points.ids()), m_bounds(points.bounds()), m_rowCol(rowCol),
      m_keys(points.rangeKeys()), m_box(box)
{
}

std::uint32_t SequencePointCloud::OctreePointsAsScanPointsVisitor::scanOf(std::uint32_t key) const
{
    for (std::size_t slot = 0; slot < m_bounds.size() && slot < m_ids.size(); ++slot)
        if (m_bounds[slot] > key) return m_ids[slot];
    return 0xFFFFFFFFu;
}

void SequencePointCloud::OctreePointsAsScanPointsVisitor::compactPointHook()
{
    if (!is2DCoordinateRequested()) return;
    const std::size_t index = currentIndex();
    const std::uint32_t scan = index < m_keys.size() ? scanOf(m_keys[index]) : 0xFFFFFFFFu;
    std::uint16_t position[2] = {0, 0};
    const auto [col, row] = get2DCoords(position) ? m_rowCol.toRowCol(scan, position) : std::pair<int, int>{-1, -1};
    outer().setColRow(col, row);
}

} // namespace Tamv6m2p4i30t0

/*
 * Lays the points of several source scans into one row/column grid and walks them with their
 * places in it. load gives each scan an offset and fixes the grid size, and toRowCol uses both to
 * place a point. runScanPtVisitor goes leaf by leaf; on its compact branch
 * OctreePointsAsScanPointsVisitor asks toRowCol for the places. fitPointNormals needs a loaded
 * grid, uses the same walk to collect the points, and leaves packed normals by grid index that
 * later compact walks hand out.
 */
#include "src/Processing/FinalPointCloudInterface.h"

#include "src/ScanPoints/PointNormals.h"
#include "src/ScanPoints/ScanPointRecord.h"

#include "TamLib/IOMessages.h"
#include "TamLib/PointSet.h"
#include "TamLib/ScanDataXYZ.h"

#include <algorithm>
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
    // A held 0 followed by 23 gives 23, and a held 23 followed by 0 stays 23, so a version notice
    // from one part outlasts the plain successes after it.
    if (held == 0) return next;
    if (!IOMessages::isSuccess(held)) return held;
    if (!IOMessages::isSuccess(next)) return next;
    if ((held == IOMessages::OlderVersion || held == IOMessages::NewerVersion) && next != 0) return next;
    return held;
}

// Collects the points of a walk with their grid index (points without a place are left out).
class GridPoints : public ScanPtVisitor {
public:
    explicit GridPoints(std::int64_t rows) : ScanPtVisitor(0, -1), m_rows(rows)
    {
        setColRowInfoRequested(true);
        setNormalRequested(false);
    }
    int visit(const ScanPoint& p) override
    {
        if (col() < 0 || row() < 0) return 0;
        positions.emplace_back(p.x, p.y, p.z);
        // Undoes PointCloudGrid::place and so gives back the point's running number n. The column
        // is widened first because column 40000 times 65535 rows already exceeds a 32-bit int.
        cells.push_back(std::int64_t{col()} * m_rows + row());
        return 0;
    }
    // Entry i of positions and entry i of cells belong to the same point; fitPointNormals relies
    // on this when it writes the normals back.
    std::vector<cv::Vec3f> positions;
    std::vector<std::int64_t> cells;

private:
    std::int64_t m_rows;
};

// Hands the caller's visitor each point with the normal fitted for its grid place.
class WithCellNormals : public ScanPtVisitor {
public:
    // Keeps references to the caller and the normals, so it may live no longer than the walk it is
    // made for.
    WithCellNormals(ScanPtVisitor& caller, const std::vector<std::uint16_t>& normals, std::int64_t rows)
        : ScanPtVisitor(0, -1), m_caller(caller), m_normals(normals), m_rows(rows)
    {
        setColRowInfoRequested(true);
    }
    int visit(const ScanPoint& point) override
    {
        ScanPoint p = point;
        const std::int64_t cell = col() < 0 || row() < 0 ? -1 : std::int64_t{col()} * m_rows + row();
        // A point without a place, or with one beyond the fitted normals, goes out with normal 0
        // instead of reading past the vector.
        p.normal = cell >= 0 && cell < static_cast<std::int64_t>(m_normals.size())
                       ? m_normals[static_cast<std::size_t>(cell)]
                       : 0;
        // The caller reads the place from its own state, so it must be set before its visit.
        m_caller.setColRow(col(), row());
        return m_caller.visit(p);
    }

private:
    ScanPtVisitor& m_caller;
    const std::vector<std::uint16_t>& m_normals;
    std::int64_t m_rows;
};

} // namespace

// For example, 10 points give 10 rows and 1 column, and 70000 points give 65535 rows and 70000 /
// 65535 + 1 = 2 columns. Exactly 65535 points also give 2 columns, the second of which stays
// empty.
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
    // The row test comes first because an empty grid would otherwise divide by zero. The limit is
    // the grid, not the number of points: with 70000 points, n = 65540 lands at column 1, row 5,
    // and numbers up to 131069 are still placed.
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
    // The base load runs on each call, but the grid is made once; filled offsets mean that it
    // exists.
    if (!m_offsets.empty()) return IOMessages::Ok;

    // The source scans by identifier; a later scan of the same identifier replaces the earlier one.
    std::map<Uuid, std::uint32_t> byId;
    const std::vector<std::uint32_t> ids = database->getScanIds();
    // The database's scan indices are used directly as positions here and in m_byIndex, so they
    // must be smaller than the number of scans.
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
        // Only the scan that byId kept for an identifier adds to the total, so a repeated
        // identifier is not counted twice. Scans of 2 x 3 and 4 x 5 points get the offsets 0 and
        // 6, and the total is 26.
        if (byId.at(idOf[index]) != index) continue;
        const ScanPointOctDataBase::ScanEntry* entry = database->scanEntry(index);
        offsets[idOf[index]] = total;
        total += static_cast<std::int64_t>(entry->rows) * static_cast<std::int64_t>(entry->cols);
    }
    const PointCloudGrid grid = PointCloudGrid::of(total);
    // No points at all means no grid. The column limit keeps the casts to int below exact.
    if (grid.rows == 0 || grid.cols > std::numeric_limits<int>::max()) return IOMessages::NoContext;

    // Scans that share an identifier share its offset, but each keeps its own row count.
    m_byIndex.assign(ids.size(), Placement{});
    for (std::uint32_t index : ids)
        m_byIndex[index] = {offsets.at(idOf[index]), database->scanEntry(index)->rows};
    // The offsets are stored only after the checks above have passed, so a load that failed there
    // leaves them empty and the next load tries again.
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
    // Also catches the 0xFFFFFFFF that scanOf returns for an unknown scan, as it is no valid
    // index.
    if (scanIndex >= m_byIndex.size() || m_byIndex[scanIndex].offset < 0) return {-1, -1};
    const Placement& p = m_byIndex[scanIndex];
    // Position 0 is the column and position 1 the row: column 2, row 5 of a scan with 10 rows and
    // offset 100 is point 5 + 2 * 10 + 100 = 125.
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
            // The second layer is loaded only when the database's format carries the normals flag;
            // a leaf lacking a required layer counts as failed.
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
            // A partly loaded leaf is an error rather than a shorter walk, so a caller cannot take
            // an incomplete cloud for the whole one.
            if (!points || points->loadedPoints() != points->totalPoints() || !points->boundingBox(box)) {
                leafResult = kVisitFailed;
            } else {
                visitor.setTrafoToGlobal(m_trafoToGlobal);
                visitor.setColRowInfoRequested(true);
                // Compact points are walked without a normal request; normals come from m_normals,
                // if fitted, through the wrapper below.
                visitor.setNormalRequested(false);
                if (m_normals.empty()) {
                    OctreePointsAsScanPointsVisitor asScanPoints(visitor, box, *leaf, *points, *this);
                    leafResult = leaf->runCompactVisitor(asScanPoints, AllPoints);
                } else {
                    WithCellNormals withNormals(visitor, m_normals, m_grid.rows);
                    // The wrapper now stands between the leaf and the caller, so it needs the
                    // transform and the request settings as well.
                    withNormals.setTrafoToGlobal(m_trafoToGlobal);
                    withNormals.setNormalRequested(false);
                    OctreePointsAsScanPointsVisitor asScanPoints(withNormals, box, *leaf, *points, *this);
                    leafResult = leaf->runCompactVisitor(asScanPoints, AllPoints);
                }
            }
        }
        result = mergeIOResults(result, leafResult);
        // Stops at the first leaf with an error; the visitor has by then already received the
        // points of the leaves before it.
        if (!IOMessages::isSuccess(result)) break;
    }
    return result;
}

int Final::fitPointNormals()
{
    const SmartPtr<ScanPointOctDataBase>& database = getDataBase();
    if (!database || m_grid.rows <= 0) return IOMessages::NoContext;
    // Cleared before the walk so that it takes the branch without the wrapper; if the walk fails,
    // no old normals remain.
    m_normals.clear();
    GridPoints grid(m_grid.rows);
    if (const int result = runScanPtVisitor(grid, AllPoints); !IOMessages::isSuccess(result)) return result;

    // The scanner of each source scan (its origin in root coordinates), by its first grid index.
    std::vector<std::pair<std::int64_t, cv::Vec3d>> scanners;
    for (std::uint32_t index = 0; index < m_byIndex.size(); ++index) {
        const SmartPtr<ScanDataInterf> scan = database->getScan(index);
        if (!scan || m_byIndex[index].offset < 0) continue;
        // The translation column of a scan's transform is the position of its scanner.
        const Vek_1_1::Mat4d<double> m = scan->getTrafoToGlobal();
        scanners.emplace_back(m_byIndex[index].offset, cv::Vec3d(m(0, 3), m(1, 3), m(2, 3)));
    }
    std::sort(scanners.begin(), scanners.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (scanners.empty()) return IOMessages::NoContext;
    std::vector<cv::Vec3d> viewpoints;
    for (const auto& s : scanners) viewpoints.push_back(s.second);
    std::vector<std::uint32_t> viewOf(grid.cells.size());
    for (std::size_t i = 0; i < grid.cells.size(); ++i) {
        // The last offset not above the cell names the scan: with offsets 0, 100 and 250, cell 120
        // finds 250 at index 2 and steps back to scan 1. This needs the sorting done above.
        const auto after = std::upper_bound(scanners.begin(), scanners.end(), grid.cells[i],
                                            [](std::int64_t n, const auto& s) { return n < s.first; });
        viewOf[i] = static_cast<std::uint32_t>(after == scanners.begin() ? 0 : after - scanners.begin() - 1);
    }
    // The matrix only wraps the collected positions without copying them, so grid must stay alive
    // and unchanged during the fit.
    const std::vector<cv::Vec3f> normals = fitNormals(
        cv::Mat(static_cast<int>(grid.positions.size()), 3, CV_32F, grid.positions.data()), viewOf, viewpoints);

    // Root coordinates (the walk's) into the sequence's, where the cloud keeps its points.
    cv::Matx33d toSequence;
    // Rows and columns are swapped on purpose: the transpose of a rotation is its inverse. This
    // holds only while the transform has no scale or shear.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) toSequence(r, c) = m_trafoToGlobal(c, r);
    // Sized for the whole grid, so each placed cell has an entry; cells that received no point
    // keep 0.
    m_normals.assign(static_cast<std::size_t>(m_grid.rows * m_grid.cols), 0);
    for (std::size_t i = 0; i < normals.size(); ++i)
        m_normals[static_cast<std::size_t>(grid.cells[i])] = packedNormal(toSequence * cv::Vec3d(normals[i]));
    return IOMessages::Ok;
}

// Ids, bounds and keys are kept as members, but the row/column interface only as a reference, so
// it must outlive the visitor.
SequencePointCloud::OctreePointsAsScanPointsVisitor::OctreePointsAsScanPointsVisitor(
    ScanPtVisitor& outer, const BoundingBox3d& box, OctreeLeaf&, const CompactScanPtContainer& points,
    const RowColInterface& rowCol)
    : ScanPtViaCompactScanPtVisitor(outer), m_ids(points.ids()), m_bounds(points.bounds()), m_rowCol(rowCol),
      m_keys(points.rangeKeys()), m_box(box)
{
}

// With bounds 10, 25, 40 and ids 3, 1, 7, key 10 gives scan 1, because a bound is not part of its
// own slot, and key 40 gives 0xFFFFFFFF.
std::uint32_t SequencePointCloud::OctreePointsAsScanPointsVisitor::scanOf(std::uint32_t key) const
{
    // The slots' bounds ascend: the first bound above the key names the slot.
    const std::size_t slots = std::min(m_bounds.size(), m_ids.size());
    const auto end = m_bounds.begin() + static_cast<std::ptrdiff_t>(slots);
    const auto it = std::upper_bound(m_bounds.begin(), end, key);
    return it == end ? 0xFFFFFFFFu : m_ids[static_cast<std::size_t>(it - m_bounds.begin())];
}

void SequencePointCloud::OctreePointsAsScanPointsVisitor::compactPointHook()
{
    if (!is2DCoordinateRequested()) return;
    const std::size_t index = currentIndex();
    const std::uint32_t scan = index < m_keys.size() ? scanOf(m_keys[index]) : 0xFFFFFFFFu;
    std::uint16_t position[2] = {0, 0};
    const auto [col, row] = get2DCoords(position) ? m_rowCol.toRowCol(scan, position) : std::pair<int, int>{-1, -1};
    // Set even when the point has no place, so the outer visitor gets (-1, -1) and not the place
    // of the point before.
    outer().setColRow(col, row);
}

} // namespace Tamv6m2p4i30t0

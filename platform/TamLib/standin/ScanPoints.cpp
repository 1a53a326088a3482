/*
 * Holds the points of a scan in memory, fills them from a file or from a stored copy, and lets
 * visitors walk, change and delete them. load() copies from the store into m_points, while
 * unload() drops m_points and keeps the store, so the points can be loaded again. m_storeMutex
 * guards the source, m_access the loaded points and m_ownerMutex the link to the owning point set.
 * Deletions made during a walk are collected per thread and applied when it ends. The PtSetObject
 * methods at the end reach this data through the object's point set.
 */
#include "TamLib/ScanPoints.h"

#include <chrono>
#include <cmath>

#include "ScanFile.h"

#include "Parallel/TryLockFor.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/GenericFunctor.h"
#include "TamLib/IOMessages.h"
#include "TamLib/PointSet.h"
#include "TamLib/ScanDataMulti.h"
#include "TamLib/TreeObjects.h"

namespace Tamv6m2p4i30t0 {

// A negative timeout blocks until the lock is held, zero tries once, and a positive one keeps
// trying for that many seconds. Kinds other than Read lock exclusively.
bool PtDataAccess::lock(int kind, double timeout)
{
    const bool shared = kind == Read;
    if (timeout < 0) {
        shared ? m_mutex.lock_shared() : m_mutex.lock();
        return true;
    }
    if (timeout == 0)
        return shared ? m_mutex.try_lock_shared() : m_mutex.try_lock();
    const auto wait = std::chrono::duration<double>(timeout);
    return shared ? parallel::tryLockFor([this] { return m_mutex.try_lock_shared(); }, wait)
                  : parallel::tryLockFor([this] { return m_mutex.try_lock(); }, wait);
}

// The kind must be the one passed to lock(), because shared and exclusive ownership are released
// by different calls.
void PtDataAccess::unlock(int kind)
{
    kind == Read ? m_mutex.unlock_shared() : m_mutex.unlock();
}

PtDataAccessLock::PtDataAccessLock(PtDataAccess* target, int kind, int mode, double timeout)
    : m_target(target), m_kind(kind), m_timeout(timeout)
{
    if (target) {
        // Mode 0 blocks and ignores the timeout. Other modes try once without waiting, and only
        // mode 2 then tries again for up to `timeout` seconds. A null target is never locked and
        // ends with kNotLocked.
        if (mode == 0)
            m_locked = target->lock(kind, -1);
        else
            m_locked = target->lock(kind, 0) || (mode == 2 && target->lock(kind, timeout));
    }
    if (!m_locked)
        m_error = kNotLocked;
}

PtDataAccessLock::~PtDataAccessLock()
{
    if (m_locked)
        m_target->unlock(m_kind);
}

// Records without a grid are kept as a single column: 12 records give 12 rows and 1 column, none
// give 0 by 0.
ScanDataInterf::ScanDataInterf(std::vector<ScanPoint> stored)
    : m_stored(std::move(stored)), m_storedRows(static_cast<int>(m_stored.size())), m_storedCols(m_stored.empty() ? 0 : 1)
{
}

ScanDataInterf::ScanDataInterf(std::vector<ScanPoint> stored, int rows, int cols) : m_stored(std::move(stored))
{
    // The grid is kept only if it matches the record count exactly. With 12 records, 3 x 4 is
    // accepted, but 3 x 5 falls back to 12 rows of one column. The widening to size_t keeps the
    // product from overflowing int.
    if (rows > 0 && cols > 0 && m_stored.size() == static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {
        m_storedRows = rows;
        m_storedCols = cols;
    } else {
        m_storedRows = static_cast<int>(m_stored.size());
        m_storedCols = m_stored.empty() ? 0 : 1;
    }
}

ScanDataInterf::ScanDataInterf(std::filesystem::path file) : m_storedFile(std::move(file)) {}

ScanDataInterf::ScanDataInterf(int rows, int cols)
{
    resize(rows, cols);
}

ScanDataInterf::~ScanDataInterf() = default;

// A negative `count` loads everything. A stored file takes precedence over stored records; with
// neither, the call succeeds only if points are already loaded.
int ScanDataInterf::load(std::int64_t count)
{
    std::unique_lock store(m_storeMutex);
    if (!m_storedFile.empty()) {
        const std::filesystem::path file = m_storedFile;
        // Released before the read, so storedFile() and hasStoredPoints() do not wait for the
        // disk. The path was copied for that reason.
        store.unlock();
        int rows = 0, cols = 0;
        std::vector<ScanPoint> records;
        // Records are read into a local vector first, so a failed read leaves the loaded points
        // and grid as they were.
        if (const int result = ScanFile::readData(file, rows, cols, records, count)) return result;
        // Held only for the swap, so readers holding the access lock see either the old grid or
        // the new one.
        PtDataAccessLock lock(&m_access, PtDataAccess::ReadWrite, 0);
        m_points.swap(records);
        m_rows = rows;
        m_cols = cols;
        setLoaded(true);
        return IOMessages::Ok;
    }
    if (m_stored.empty()) return isLoaded() ? IOMessages::Ok : IOMessages::NoContext;
    const std::size_t total = m_stored.size();
    const bool whole = count < 0 || static_cast<std::size_t>(count) >= total;
    const std::size_t n = whole ? total : static_cast<std::size_t>(count);
    PtDataAccessLock lock(&m_access, PtDataAccess::ReadWrite, 0);
    m_points.assign(m_stored.begin(), m_stored.begin() + static_cast<std::ptrdiff_t>(n));
    // A part of the records no longer fills the grid, so it becomes one column: 5 of a stored 3 x
    // 4 grid load as 5 rows of 1.
    m_rows = whole ? m_storedRows : static_cast<int>(n);
    m_cols = whole ? m_storedCols : (n ? 1 : 0);
    setLoaded(true);
    return IOMessages::Ok;
}

int ScanDataInterf::unload()
{
    PtDataAccessLock lock(&m_access, PtDataAccess::ReadWrite, 0);
    m_points.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    m_points.shrink_to_fit();
    m_rows = m_cols = 0;
    setLoaded(false);
    return IOMessages::Ok;
}

std::size_t ScanDataInterf::numLoadedPoints() const { return m_points.size(); }

// Counts the cells of the grid, not the records in memory; the two differ when setGridSize() gave
// a size without points. One factor is widened first, so the product is computed in 64 bits.
std::int64_t ScanDataInterf::numPoints() const { return static_cast<std::int64_t>(m_rows) * m_cols; }

// Replaces all loaded points with default ones and counts as loaded; negative sizes become 0. The
// store is not changed.
void ScanDataInterf::resize(int rows, int cols)
{
    m_rows = std::max(rows, 0);
    m_cols = std::max(cols, 0);
    m_points.assign(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_cols), ScanPoint{});
    setLoaded(true);
}

// Sets the size alone. While m_points is empty, readPoint() and writePoint() still return false
// for such a grid.
void ScanDataInterf::setGridSize(int rows, int cols)
{
    m_rows = std::max(rows, 0);
    m_cols = std::max(cols, 0);
}

bool ScanDataInterf::readPoint(int col, int row, ScanPoint& point) const
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows || m_points.empty())
        return false;
    // Points lie row by row: with 4 columns, column 2 of row 1 is index 1 * 4 + 2 = 6.
    point = m_points[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(col)];
    return true;
}

bool ScanDataInterf::writePoint(int col, int row, const ScanPoint& point)
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows || m_points.empty())
        return false;
    m_points[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(col)] = point;
    pointsChanged();
    return true;
}

// A walk running on this thread: the scan it walks and the items its visitor
// deleted. Nested walks of other scans stack.
class ScanDataInterf::WalkScope {
public:
    // Scopes form a list through m_outer, so they must end in the reverse of the order they began,
    // as locals do.
    explicit WalkScope(const ScanDataInterf& scan) : m_scan(&scan), m_outer(s_running) { s_running = this; }
    ~WalkScope() { s_running = m_outer; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
    // The deletions of this thread's innermost walk of `scan`; null outside one.
    static std::vector<std::int64_t>* deletionsOf(const ScanDataInterf& scan)
    {
        // Searches from the innermost walk outwards, so a visitor can delete from an outer scan
        // while it walks another one.
        for (WalkScope* w = s_running; w; w = w->m_outer)
            if (w->m_scan == &scan) return &w->deleted;
        return nullptr;
    }

    std::vector<std::int64_t> deleted;

private:
    const ScanDataInterf* m_scan;
    WalkScope* m_outer;
    static thread_local WalkScope* s_running;
};

thread_local ScanDataInterf::WalkScope* ScanDataInterf::WalkScope::s_running = nullptr;

// Returns 0 even when the visitor stops the walk with a nonzero result; -1 means that the mode is
// not supported and nothing was visited.
int ScanDataInterf::runScanPtVisitor(ScanPtVisitor& visitor, int mode)
{
    if (mode != AllPoints)
        return -1;
    const auto size = static_cast<std::int64_t>(m_points.size());
    // The range is cut to the points present: with 100 points, first 90 and count 20 visit items
    // 90 to 99. A negative count runs to the end.
    const std::int64_t first = std::clamp<std::int64_t>(visitor.first(), 0, size);
    const std::int64_t end = visitor.count() < 0 ? size : std::min(size, first + visitor.count());
    const bool transform = visitor.hasTrafoToGlobal();
    const bool colRow = visitor.isColRowInfoRequested() && m_cols > 0;
    const Vek_1_1::Mat4d<double>& trafo = visitor.trafoToGlobal();
    // A visitor given the records may write them: the version changes before and after its walk.
    const bool writes = visitor.isPointInfoRequested();
    if (writes)
        pointsChanged();
    // The walk's deletions are its own: readers of one scan may walk it at once.
    WalkScope walk(*this);
    visitor.m_data = this;
    for (std::int64_t i = first; i < end; ++i) {
        ScanPoint& stored = m_points[static_cast<std::size_t>(i)];
        visitor.m_record = visitor.isPointInfoRequested() ? &stored : nullptr;
        visitor.m_item = i;
        if (colRow)
            visitor.setColRow(static_cast<int>(i % m_cols), static_cast<int>(i / m_cols));
        int result = 0;
        if (transform) {
            // The visitor gets a moved copy, so the stored coordinates stay local. Changes it
            // makes to this copy are lost; only m_record leads to the stored point.
            ScanPoint seen = stored;
            const Vek_1_1::Vec3d<double> p = trafo.transform({stored.x, stored.y, stored.z});
            seen.x = static_cast<float>(p.x);
            seen.y = static_cast<float>(p.y);
            seen.z = static_cast<float>(p.z);
            result = visitor.visit(seen);
        } else {
            result = visitor.visit(stored);
        }
        if (result != 0)
            break;
    }
    // The pointers are valid only during the walk and are cleared so that the visitor keeps none
    // into m_points.
    visitor.m_record = nullptr;
    visitor.m_data = nullptr;
    visitor.m_item = -1;
    // Applied after the loop because removing points earlier would shift the indices still to be
    // visited.
    applyDeletions(std::move(walk.deleted));
    if (writes)
        pointsChanged();
    return 0;
}

// Only notes the item, and only during a walk of this scan on the calling thread; otherwise it
// returns false. Noting an item twice is harmless, since duplicates are dropped later.
bool ScanDataInterf::deletePoint(std::int64_t item)
{
    std::vector<std::int64_t>* deleted = WalkScope::deletionsOf(*this);
    if (!deleted || item < 0 || item >= static_cast<std::int64_t>(m_points.size()))
        return false;
    deleted->push_back(item);
    return true;
}

void ScanDataInterf::applyDeletions(std::vector<std::int64_t> deleted)
{
    if (deleted.empty())
        return;
    pointsChanged();
    // The pass below compares against one next deletion at a time, so the list must be ascending
    // and free of duplicates.
    std::sort(deleted.begin(), deleted.end());
    deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());
    // A single column has no grid to keep, so the remaining points close up: deleting 3 and 1 of
    // five points keeps 0, 2 and 4 and leaves 3 rows.
    if (m_cols == 1) {
        std::size_t out = 0, next = 0;
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            if (next < deleted.size() && static_cast<std::int64_t>(i) == deleted[next]) {
                ++next;
                continue;
            }
            m_points[out++] = m_points[i];
        }
        m_points.resize(out);
        m_rows = static_cast<int>(out);
        if (out == 0)
            m_cols = 0;
    } else {
        // In a real grid, removal would shift every later point to another cell, so deleted cells
        // are overwritten with a blue default point instead.
        ScanPoint filler;
        filler.b = 255;
        filler.flags = ScanPoint::kColorValid;
        for (const std::int64_t i : deleted) m_points[static_cast<std::size_t>(i)] = filler;
    }
}

PointSet* ScanDataInterf::getPointSet() const
{
    std::lock_guard lock(m_ownerMutex);
    return m_owner;
}

PtSetObject* ScanDataInterf::getPtSetObject() const
{
    const PointSet* owner = getPointSet();
    return owner ? owner->getContainer() : nullptr;
}

// Data without a point set, or whose set has no container, is treated as already global and gets
// the identity.
Vek_1_1::Mat4d<double> ScanDataInterf::getTrafoToGlobal() const
{
    const PtSetObject* object = getPtSetObject();
    return object ? object->calcTrafoTo(nullptr) : Vek_1_1::Mat4d<double>::identity();
}

// The file becomes the only source for load(). Points already loaded stay until the next load or
// unload.
void ScanDataInterf::setStoredFile(const std::filesystem::path& file)
{
    std::lock_guard lock(m_storeMutex);
    m_storedFile = file;
    m_stored.clear();
    m_stored.shrink_to_fit();
}

std::filesystem::path ScanDataInterf::storedFile() const
{
    std::lock_guard lock(m_storeMutex);
    return m_storedFile;
}

bool ScanDataInterf::hasStoredPoints() const
{
    std::lock_guard lock(m_storeMutex);
    return !m_storedFile.empty() || !m_stored.empty();
}

void ScanDataInterf::attachTo(PointSet* owner)
{
    std::lock_guard lock(m_ownerMutex);
    m_owner = owner;
}

ScanDataBlockInterf::ScanDataBlockInterf(const PointSet& pointSet)
    : ScanDataInterf(pointSet.sizeRows(), pointSet.sizeCols())
{
}

int ScanDataBlockInterf::load(std::int64_t count)
{
    // The blocks of a ScanDataMulti are gathered into this object; other owners use the ordinary
    // store.
    if (auto* multi = dynamic_cast<ScanDataMulti*>(getPointSet())) return multi->gather(*this);
    return ScanDataInterf::load(count);
}

Vek_1_1::SmartPtr<ScanDataInterf> PtSetObject::getScanDataInterf() const
{
    const Vek_1_1::SmartPtr<ScanDataXYZ> pointSet = getPointSet();
    return pointSet ? pointSet->getScanDataInterf() : Vek_1_1::SmartPtr<ScanDataInterf>();
}

void PtSetObject::setScanDataInterf(Vek_1_1::SmartPtr<ScanDataInterf> data)
{
    Vek_1_1::SmartPtr<ScanDataXYZ> pointSet;
    {
        std::lock_guard lock(m_pointSetMutex);
        // The first data given to an object without a point set creates one, with this object as
        // its container.
        if (!m_pointSet) {
            m_pointSet = Vek_1_1::SmartPtr<ScanDataXYZ>(
                new ScanDataXYZ(Vek_1_1::String(L""), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
            m_pointSet->setContainer(this);
        }
        pointSet = m_pointSet;
    }
    // Called after the mutex is released; the local reference keeps the point set alive even if
    // another thread replaces it meanwhile.
    pointSet->setScanDataInterf(std::move(data));
}

bool PtSetObject::hasValidData() const
{
    const Vek_1_1::SmartPtr<ScanDataInterf> data = getScanDataInterf();
    return data && data->isLoaded();
}

bool PtSetObject::loadDataBackground(const std::vector<Vek_1_1::SmartPtr<PtSetObject>>& scans, int,
                                     std::int64_t numPoints)
{
    // The functor owns copies of the smart pointers, so the scans live until it has run. Whether a
    // scan is loaded is tested then, not now, and null entries are skipped.
    return DelayedAppInterfaceOperations::instance().delayOperation(makeFunctor([scans, numPoints] {
                                                                        for (const auto& scan : scans)
                                                                            if (scan && !scan->hasValidData())
                                                                                scan->loadData(numPoints);
                                                                    }),
                                                                    true, -1);
}

} // namespace Tamv6m2p4i30t0

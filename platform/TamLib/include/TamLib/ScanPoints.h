// The host's scan-point data as far as the plug-in reaches it: the point
// record, the visitor walk over a scan's points, the per-scan point-data
// access lock and the organised point grid of a scan (read, write, load,
// unload).
//
// Points of a scan are kept in a grid of rows x columns addressed by
// (column, row); a scan read from storage as a plain list is one column wide
// (row i holds point i). Positions are 32-bit floats in the scan's own
// coordinates (metres). Walks visit the loaded points row by row, column by
// column within a row: the order is stable from one walk to the next as long
// as the scan is not resized or reloaded.
//
// Stored points: what an unload keeps and a load brings back. A scan is
// stored in memory (built from a list) or in a scan file of the repository
// (after a save); a scan built in memory has nothing stored until it is saved.
//
// Threads: readers of a scan that others may reach take its point-data
// access lock (Read shares, ReadWrite and Delete exclude); the grid takes no
// lock of its own for point reads, writes, resizes and walks. load and unload
// take the lock for writing themselves (so a caller must not hold it then).
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class PointSet;
class ScanDataInterf;
class PtSetObject;

#pragma pack(push, 1)
// The host's 18-byte point record. `normal` is the packed unit normal (0 is
// (0, 0, 1)); bit 0 of `flags` marks r, g, b as a colour, otherwise r and g
// hold a 16-bit reflectance (r the low byte).
struct ScanPoint {
    static constexpr std::uint8_t kColorValid = 0x1;

    float x = 0, y = 0, z = 0;
    std::uint16_t normal = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    std::uint8_t flags = 0;

    // (max + min of r, g, b) * 8 for a colour (0 to 4080), else the stored 16-bit value.
    int reflectance() const
    {
        if (flags & kColorValid) return (std::max({r, g, b}) + std::min({r, g, b})) * 8;
        return r | (g << 8);
    }
};
#pragma pack(pop)
static_assert(sizeof(ScanPoint) == 18);

class BaseScanPtVisitor {
public:
    // The points to visit: `count` points from `first`; a negative count means all from `first`.
    BaseScanPtVisitor(std::int64_t first, std::int64_t count) : m_first(first), m_count(count) {}
    virtual ~BaseScanPtVisitor() = default;
    std::int64_t first() const { return m_first; }
    std::int64_t count() const { return m_count; }

    // With a transform set, each visit sees the point's position mapped by it
    // (trafo * p); without one, the position as the scan stores it.
    void setTrafoToGlobal(const Vek_1_1::Mat4d<double>& trafo)
    {
        m_trafo = trafo;
        m_hasTrafo = true;
    }
    bool hasTrafoToGlobal() const { return m_hasTrafo; }
    const Vek_1_1::Mat4d<double>& trafoToGlobal() const { return m_trafo; }

    // A visitor that asks for the point information may change the stored
    // record of the point it visits (pointRecord()).
    void setPointInfoRequested(bool requested) { m_pointInfo = requested; }
    bool isPointInfoRequested() const { return m_pointInfo; }

    // A visitor that asks for column and row information is told, before
    // each visit, the (column, row) of the point in the grid it is read for
    // (colRow()); (-1, -1) when the point has no place there.
    void setColRowInfoRequested(bool requested) { m_colRowInfo = requested; }
    bool isColRowInfoRequested() const { return m_colRowInfo; }
    void setColRow(int col, int row)
    {
        m_col = col;
        m_row = row;
    }
    int col() const { return m_col; }
    int row() const { return m_row; }
    // Whether the visitor needs the packed normals (a source may leave them 0 otherwise).
    void setNormalRequested(bool requested) { m_normals = requested; }
    bool isNormalRequested() const { return m_normals; }

protected:
    // During a visit of a visitor that asked for the point information: the
    // stored record of the visited point (its position untransformed); what
    // the visit writes there stays in the scan. Null otherwise.
    ScanPoint* pointRecord() const { return m_record; }
    // During such a visit: the scan walked and the visited point's item
    // (its position in grid order), which ScanDataInterf::deletePoint takes.
    // Null and -1 otherwise.
    ScanDataInterf* getPointDataInterf() const { return m_record ? m_data : nullptr; }
    std::int64_t getSelectItem() const { return m_record ? m_item : -1; }

private:
    friend class ScanDataInterf;
    ScanDataInterf* m_data = nullptr;
    std::int64_t m_item = -1;
    std::int64_t m_first, m_count;
    Vek_1_1::Mat4d<double> m_trafo = Vek_1_1::Mat4d<double>::identity();
    bool m_hasTrafo = false;
    bool m_pointInfo = false;
    bool m_colRowInfo = false;
    bool m_normals = true;
    int m_col = -1, m_row = -1;
    ScanPoint* m_record = nullptr;
};

class ScanPtVisitor : public BaseScanPtVisitor {
public:
    using BaseScanPtVisitor::BaseScanPtVisitor;
    // Called once per point in the scan's point order; 0 continues the walk.
    virtual int visit(const ScanPoint& point) = 0;
};

// The point-data access object of a scan: readers share it, writers and deleters hold it alone.
class PtDataAccess {
public:
    enum Kind { ReadWrite = 0, Read = 1, Delete = 2 };
    // timeout < 0 waits for ever, 0 tries once, otherwise waits up to `timeout` seconds.
    bool lock(int kind, double timeout);
    void unlock(int kind);

private:
    std::shared_mutex m_mutex;
};

// Scope of a point-data access lock. Mode 0 waits, 1 tries once, 2 tries and
// then waits up to the timeout (5 s unless given). A lock that is not
// obtained (or a null target) leaves error() == kNotLocked; nothing is thrown.
class PtDataAccessLock {
public:
    static constexpr int kNotLocked = 0x8001;
    static constexpr double kDefaultTimeout = 5.0;

    PtDataAccessLock(PtDataAccess* target, int kind, int mode, double timeout = kDefaultTimeout);
    ~PtDataAccessLock();
    PtDataAccessLock(const PtDataAccessLock&) = delete;
    PtDataAccessLock& operator=(const PtDataAccessLock&) = delete;

    bool isLocked() const { return m_locked; }
    int error() const { return m_error; }
    double timeout() const { return m_timeout; }

private:
    PtDataAccess* m_target;
    int m_kind;
    double m_timeout;
    bool m_locked = false;
    int m_error = 0;
};

// The short forms: kind Read (1) and kind ReadWrite (0).
class PtDataReadLock : public PtDataAccessLock {
public:
    explicit PtDataReadLock(PtDataAccess* target, int mode = 2) : PtDataAccessLock(target, PtDataAccess::Read, mode) {}
};
class PtDataWriteLock : public PtDataAccessLock {
public:
    explicit PtDataWriteLock(PtDataAccess* target, int mode = 2)
        : PtDataAccessLock(target, PtDataAccess::ReadWrite, mode) {}
};

// The point data of one scan: the stored points (what a saved scan keeps) and
// the loaded grid that walks, reads and writes work on. Results of load and
// unload are host I/O codes (IOMessages: 0 success).
class ScanDataInterf : public Vek_1_1::RefCounted {
public:
    enum WalkMode { AllPoints = 1 };

    // A stored scan of these points (one column, point i in row i), not loaded yet.
    explicit ScanDataInterf(std::vector<ScanPoint> stored);
    // A stored scan of rows x columns points (row by row), not loaded yet.
    ScanDataInterf(std::vector<ScanPoint> stored, int rows, int cols);
    // A scan stored in the scan file `file`, not loaded yet.
    explicit ScanDataInterf(std::filesystem::path file);
    ~ScanDataInterf() override;

    // Loads the stored points: the whole grid when count < 0 or count covers
    // it, else the first `count` points in one column. A scan with nothing
    // stored keeps what it holds. 0 when the scan is loaded afterwards;
    // otherwise the stored file's read error, or 27 (nothing stored, nothing loaded).
    virtual int load(std::int64_t count);
    // Drops the loaded points without storing them; 0.
    virtual int unload();
    bool isLoaded() const { return m_loaded.load(); }
    std::size_t numLoadedPoints() const;
    // The points the scan has: its grid size (rows x columns).
    virtual std::int64_t numPoints() const;

    // The loaded grid.
    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    // Makes the loaded grid rows x columns of zero records (negative sizes
    // count as 0) and marks the scan loaded.
    virtual void resize(int rows, int cols);
    // The record at (column, row) of the loaded grid; false outside it.
    bool readPoint(int col, int row, ScanPoint& point) const;
    bool writePoint(int col, int row, const ScanPoint& point);

    // Walks the loaded points of the visitor's range in grid order until a
    // visit returns non-zero; a visitor that asks for them is told each
    // point's (column, row). Only the walk over all points (mode 1) exists;
    // other modes return -1 without visiting. The caller holds the point-data
    // lock (kind Delete or ReadWrite when the visitor deletes points).
    virtual int runScanPtVisitor(ScanPtVisitor& visitor, int mode);

    // Deletes the point of `item` (a visitor's getSelectItem) when the walk
    // that visits it ends: a scan one column wide loses the row (the later
    // rows move up), a wider grid keeps its shape and the point becomes a
    // filler record (origin, colour (0, 0, 255), colour valid). False for an
    // item outside the grid or outside a walk.
    bool deletePoint(std::int64_t item);

    PtDataAccess& ptDataAccess() { return m_access; }

    // A number that changes whenever the loaded points may have changed (a
    // load, unload or resize, a write, a walk whose visitor is given the point
    // records, its deletions); nothing for an interface that serves its points
    // from elsewhere. Lets a viewer keep what it collected from an unchanged scan.
    virtual std::optional<std::uint64_t> pointsVersion() const { return m_version.load(); }

    // The point set that holds this interface; null when none does. Valid
    // while that point set is held.
    PointSet* getPointSet() const;
    // The scan object of that point set; null when there is none.
    PtSetObject* getPtSetObject() const;
    // The scan object's transform to the model's root coordinates; the
    // identity without a scan object.
    Vek_1_1::Mat4d<double> getTrafoToGlobal() const;

    // Marks the loaded points as stored in the scan file `file`, which holds
    // exactly them: an unload then drops them and a load reads the file.
    void setStoredFile(const std::filesystem::path& file);
    // The scan file the points are stored in; empty when none.
    std::filesystem::path storedFile() const;
    // Whether an unload keeps something a load can bring back.
    bool hasStoredPoints() const;

protected:
    // An in-memory scan of rows x columns zero records, loaded, with nothing stored.
    ScanDataInterf(int rows, int cols);
    // The grid size without records (for interfaces that serve their points from elsewhere).
    void setGridSize(int rows, int cols);
    void setLoaded(bool loaded)
    {
        m_loaded = loaded;
        pointsChanged();
    }
    void pointsChanged() { ++m_version; }

private:
    friend class PointSet;
    class WalkScope;
    void attachTo(PointSet* owner);
    void applyDeletions(std::vector<std::int64_t> deleted);

    mutable std::mutex m_storeMutex;
    std::vector<ScanPoint> m_stored;  // in memory, row by row
    int m_storedRows = 0;
    int m_storedCols = 0;
    std::filesystem::path m_storedFile;
    std::vector<ScanPoint> m_points;  // row by row
    int m_rows = 0;
    int m_cols = 0;
    std::atomic<bool> m_loaded{false};
    std::atomic<std::uint64_t> m_version{0};
    PtDataAccess m_access;
    mutable std::mutex m_ownerMutex;
    PointSet* m_owner = nullptr;
};

// The block interface a new scan is written through: a grid of the point
// set's size at the time it is built. Over a multi-scan point set
// (ScanDataMulti) a load gathers the points of its scans instead.
class ScanDataBlockInterf : public ScanDataInterf {
public:
    explicit ScanDataBlockInterf(const PointSet& pointSet);
    int load(std::int64_t count) override;
};

} // namespace Tamv6m2p4i30t0

// The host's scan-point data as far as the plug-in reaches it: the point
// record, the visitor walk over a scan's points, the per-scan point-data
// access lock and the loading of a scan's points.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0 {

#pragma pack(push, 1)
// The host's 18-byte point record.
struct ScanPoint {
    float x = 0, y = 0, z = 0;
    std::uint16_t normal = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    std::uint8_t flags = 0;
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

private:
    std::int64_t m_first, m_count;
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
    std::shared_timed_mutex m_mutex;
};

// Scope of a point-data access lock. Mode 0 waits, 1 tries once, 2 tries and
// then waits up to the timeout. A lock that is not obtained leaves
// error() == kNotLocked; nothing is thrown.
class PtDataAccessLock {
public:
    static constexpr int kNotLocked = 0x8001;

    PtDataAccessLock(PtDataAccess* target, int kind, int mode, double timeout = 5.0);
    ~PtDataAccessLock();
    PtDataAccessLock(const PtDataAccessLock&) = delete;
    PtDataAccessLock& operator=(const PtDataAccessLock&) = delete;

    bool isLocked() const { return m_locked; }
    int error() const { return m_error; }

private:
    PtDataAccess* m_target;
    int m_kind;
    bool m_locked = false;
    int m_error = 0;
};

// The point data of one scan: the stored points and the part of them that is loaded.
class ScanDataInterf : public Vek_1_1::RefCounted {
public:
    enum WalkMode { AllPoints = 1 };

    explicit ScanDataInterf(std::vector<ScanPoint> stored);

    // Loads the first `count` stored points (all when count < 0); false when none are stored.
    bool load(std::int64_t count);
    void unload();
    bool isLoaded() const { return m_loaded.load(); }
    std::size_t numLoadedPoints() const;

    // Walks the loaded points of the visitor's range in their stored order until a
    // visit returns non-zero. Only the walk over all points (mode 1) exists; other
    // modes return -1 without visiting. The caller holds the point-data lock.
    int runScanPtVisitor(ScanPtVisitor& visitor, int mode) const;

    PtDataAccess& ptDataAccess() { return m_access; }

private:
    const std::vector<ScanPoint> m_stored;
    std::vector<ScanPoint> m_points;
    std::atomic<bool> m_loaded{false};
    PtDataAccess m_access;
};

struct PointSet {
    // The number of points the host loads when a scan's points are requested.
    static std::int64_t getDefaultNumLoadPoints();
};

} // namespace Tamv6m2p4i30t0

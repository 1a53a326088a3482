#include "TamLib/ScanPoints.h"

#include <chrono>
#include <cmath>

#include "TamLib/PointSet.h"
#include "TamLib/TreeObjects.h"

namespace Tamv6m2p4i30t0 {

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
    return shared ? m_mutex.try_lock_shared_for(wait) : m_mutex.try_lock_for(wait);
}

void PtDataAccess::unlock(int kind)
{
    kind == Read ? m_mutex.unlock_shared() : m_mutex.unlock();
}

PtDataAccessLock::PtDataAccessLock(PtDataAccess* target, int kind, int mode, double timeout)
    : m_target(target), m_kind(kind), m_timeout(timeout)
{
    if (target) {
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

ScanDataInterf::ScanDataInterf(std::vector<ScanPoint> stored) : m_stored(std::move(stored)) {}

ScanDataInterf::ScanDataInterf(int rows, int cols)
{
    resize(rows, cols);
}

ScanDataInterf::~ScanDataInterf() = default;

bool ScanDataInterf::load(std::int64_t count)
{
    if (m_stored.empty())
        return isLoaded();
    const std::size_t n = count < 0 ? m_stored.size() : std::min(m_stored.size(), static_cast<std::size_t>(count));
    PtDataAccessLock lock(&m_access, PtDataAccess::ReadWrite, 0);
    m_points.assign(m_stored.begin(), m_stored.begin() + static_cast<std::ptrdiff_t>(n));
    m_rows = static_cast<int>(n);
    m_cols = n ? 1 : 0;
    m_loaded = true;
    return true;
}

void ScanDataInterf::unload()
{
    PtDataAccessLock lock(&m_access, PtDataAccess::ReadWrite, 0);
    m_points.clear();
    m_points.shrink_to_fit();
    m_rows = m_cols = 0;
    m_loaded = false;
}

std::size_t ScanDataInterf::numLoadedPoints() const { return m_points.size(); }

void ScanDataInterf::resize(int rows, int cols)
{
    m_rows = std::max(rows, 0);
    m_cols = std::max(cols, 0);
    m_points.assign(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_cols), ScanPoint{});
    m_loaded = true;
}

bool ScanDataInterf::readPoint(int col, int row, ScanPoint& point) const
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return false;
    point = m_points[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(col)];
    return true;
}

bool ScanDataInterf::writePoint(int col, int row, const ScanPoint& point)
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return false;
    m_points[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_cols) + static_cast<std::size_t>(col)] = point;
    return true;
}

int ScanDataInterf::runScanPtVisitor(ScanPtVisitor& visitor, int mode)
{
    if (mode != AllPoints)
        return -1;
    const auto size = static_cast<std::int64_t>(m_points.size());
    const std::int64_t first = std::clamp<std::int64_t>(visitor.first(), 0, size);
    const std::int64_t end = visitor.count() < 0 ? size : std::min(size, first + visitor.count());
    const bool transform = visitor.hasTrafoToGlobal();
    const Vek_1_1::Mat4d<double>& trafo = visitor.trafoToGlobal();
    m_deleted.clear();
    m_walking = true;
    visitor.m_data = this;
    for (std::int64_t i = first; i < end; ++i) {
        ScanPoint& stored = m_points[static_cast<std::size_t>(i)];
        visitor.m_record = visitor.isPointInfoRequested() ? &stored : nullptr;
        visitor.m_item = i;
        int result = 0;
        if (transform) {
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
    visitor.m_record = nullptr;
    visitor.m_data = nullptr;
    visitor.m_item = -1;
    m_walking = false;
    applyDeletions();
    return 0;
}

bool ScanDataInterf::deletePoint(std::int64_t item)
{
    if (!m_walking || item < 0 || item >= static_cast<std::int64_t>(m_points.size()))
        return false;
    m_deleted.push_back(item);
    return true;
}

void ScanDataInterf::applyDeletions()
{
    if (m_deleted.empty())
        return;
    std::sort(m_deleted.begin(), m_deleted.end());
    m_deleted.erase(std::unique(m_deleted.begin(), m_deleted.end()), m_deleted.end());
    if (m_cols == 1) {
        std::size_t out = 0, next = 0;
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            if (next < m_deleted.size() && static_cast<std::int64_t>(i) == m_deleted[next]) {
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
        ScanPoint filler;
        filler.b = 255;
        filler.flags = ScanPoint::kColorValid;
        for (const std::int64_t i : m_deleted) m_points[static_cast<std::size_t>(i)] = filler;
    }
    m_deleted.clear();
}

PointSet* ScanDataInterf::getPointSet() const
{
    std::lock_guard lock(m_ownerMutex);
    return m_owner;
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
        if (!m_pointSet)
            m_pointSet = Vek_1_1::SmartPtr<ScanDataXYZ>(
                new ScanDataXYZ(Vek_1_1::String(L""), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
        pointSet = m_pointSet;
    }
    pointSet->setScanDataInterf(std::move(data));
}

bool PtSetObject::hasValidData() const
{
    const Vek_1_1::SmartPtr<ScanDataInterf> data = getScanDataInterf();
    return data && data->isLoaded();
}

bool PtSetObject::load(std::int64_t numPoints)
{
    const Vek_1_1::SmartPtr<ScanDataInterf> data = getScanDataInterf();
    return data && data->load(numPoints);
}

} // namespace Tamv6m2p4i30t0

#include "TamLib/ScanPoints.h"

#include <algorithm>
#include <chrono>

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
    : m_target(target), m_kind(kind)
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

bool ScanDataInterf::load(std::int64_t count)
{
    if (m_stored.empty())
        return false;
    const std::size_t n = count < 0 ? m_stored.size() : std::min(m_stored.size(), static_cast<std::size_t>(count));
    PtDataAccessLock lock(&m_access, PtDataAccess::ReadWrite, 0);
    m_points.assign(m_stored.begin(), m_stored.begin() + static_cast<std::ptrdiff_t>(n));
    m_loaded = true;
    return true;
}

void ScanDataInterf::unload()
{
    PtDataAccessLock lock(&m_access, PtDataAccess::ReadWrite, 0);
    m_points.clear();
    m_loaded = false;
}

std::size_t ScanDataInterf::numLoadedPoints() const { return m_points.size(); }

int ScanDataInterf::runScanPtVisitor(ScanPtVisitor& visitor, int mode) const
{
    if (mode != AllPoints)
        return -1;
    const auto size = static_cast<std::int64_t>(m_points.size());
    const std::int64_t first = std::clamp<std::int64_t>(visitor.first(), 0, size);
    const std::int64_t end = visitor.count() < 0 ? size : std::min(size, first + visitor.count());
    for (std::int64_t i = first; i < end; ++i)
        if (visitor.visit(m_points[static_cast<std::size_t>(i)]) != 0)
            break;
    return 0;
}

std::int64_t PointSet::getDefaultNumLoadPoints() { return 20'000'000; }

Vek_1_1::SmartPtr<ScanDataInterf> PtSetObject::getScanDataInterf() const
{
    std::lock_guard<std::mutex> guard(m_dataMutex);
    return m_data;
}

void PtSetObject::setScanDataInterf(Vek_1_1::SmartPtr<ScanDataInterf> data)
{
    std::lock_guard<std::mutex> guard(m_dataMutex);
    m_data = std::move(data);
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

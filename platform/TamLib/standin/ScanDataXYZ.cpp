/*
 * Registers the class in the runtime type system and gives access to the scan's header values: id,
 * distance limit, angles and description. Each header accessor holds m_mutex for one copy in or
 * out, so threads may read and write at the same time. The lock ends with the call, so startPhi()
 * followed by endPhi() can straddle another thread's update.
 */
#include "TamLib/ScanDataXYZ.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

Vek_1_1::TamClass* ScanDataXYZ::Class()
{
    // Built on the first call, which also runs PointSet::Class(), so the parent's record is there
    // before this one refers to it.
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"ScanDataXYZ"), PointSet::Class());
    return &record;
}
const Vek_1_1::TamClass* ScanDataXYZ::getClassType() const { return Class(); }

Uuid ScanDataXYZ::getUuid() const
{
    std::lock_guard lock(m_mutex);
    return m_id;
}

void ScanDataXYZ::setUuid(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    m_id = id;
}

#define KYR_SCAN_HEADER_VALUE(Setter, Getter, member) \
    void ScanDataXYZ::Setter(double v)                 \
    {                                                  \
        std::lock_guard lock(m_mutex);                 \
        member = v;                                    \
    }                                                  \
    double ScanDataXYZ::Getter() const                 \
    {                                                  \
        std::lock_guard lock(m_mutex);                 \
        return member;                                 \
    }

KYR_SCAN_HEADER_VALUE(setMaxDistance, maxDistance, m_maxDistance)
KYR_SCAN_HEADER_VALUE(setStartPhi, startPhi, m_startPhi)
KYR_SCAN_HEADER_VALUE(setEndPhi, endPhi, m_endPhi)
KYR_SCAN_HEADER_VALUE(setStartTheta, startTheta, m_startTheta)
KYR_SCAN_HEADER_VALUE(setEndTheta, endTheta, m_endTheta)
#undef KYR_SCAN_HEADER_VALUE

void ScanDataXYZ::setDescription(const ScanObjectDesc& desc)
{
    std::lock_guard lock(m_mutex);
    m_desc = desc;
}

ScanObjectDesc ScanDataXYZ::description() const
{
    std::lock_guard lock(m_mutex);
    // The returned copy is made before the lock is released.
    return m_desc;
}

} // namespace Tamv6m2p4i30t0

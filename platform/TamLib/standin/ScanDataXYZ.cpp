#include "TamLib/ScanDataXYZ.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

Vek_1_1::TamClass* ScanDataXYZ::Class()
{
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"ScanDataXYZ"), Vek_1_1::BaseNode::Class());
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

} // namespace Tamv6m2p4i30t0

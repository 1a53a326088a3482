// The point data of a scan object. Only what the tree objects need so far:
// the scanner-type name, the storage distance factor and the identifier by
// which the scan repository knows the scan.
#pragma once

#include "TamBase/Uuid.h"
#include "VekBase/BaseNode.h"
#include "VekBase/String.h"

#include <mutex>

namespace Tamv6m2p4i30t0 {

namespace ScanData {
// Distance units per metre of the high-precision storage.
constexpr double HIGH_PRECISION_STORAGE_DIST_FACT = 10000.0;
} // namespace ScanData

class ScanDataXYZ : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    ScanDataXYZ(Vek_1_1::String name, double storageFactor) : m_name(std::move(name)), m_storageFactor(storageFactor) {}

    const Vek_1_1::String& name() const { return m_name; }
    double storageFactor() const { return m_storageFactor; }
    Uuid getUuid() const;
    void setUuid(const Uuid& id);

private:
    Vek_1_1::String m_name;
    double m_storageFactor;
    mutable std::mutex m_mutex;
    Uuid m_id;
};

} // namespace Tamv6m2p4i30t0

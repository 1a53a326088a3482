// The point set of a scan taken from one position (PointSet.h) with its
// header: the scanner-type name, the storage distance factor, the
// identifier by which the scan repository knows the scan, the range, the
// angular extent and the description record that names the scan.
#pragma once

#include "TamBase/Uuid.h"
#include "TamLib/PointSet.h"
#include "VekBase/String.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Tamv6m2p4i30t0 {

namespace ScanData {
// Distance units per metre of the high-precision storage.
constexpr double HIGH_PRECISION_STORAGE_DIST_FACT = 10000.0;
} // namespace ScanData

// The host's scan description record: names the scan and its file.
struct ScanObjectDesc {
    Vek_1_1::String name;
    Vek_1_1::String fileName;
    Vek_1_1::String text;
    std::uint32_t flags = 0;
    std::uint64_t value = 0;
    Uuid id;
};

class ScanDataXYZ : public PointSet {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    ScanDataXYZ(Vek_1_1::String name, double storageFactor) : m_name(std::move(name)), m_storageFactor(storageFactor) {}

    const Vek_1_1::String& name() const { return m_name; }
    double storageFactor() const { return m_storageFactor; }
    Uuid getUuid() const;
    void setUuid(const Uuid& id);

    // The largest distance (metres) the scanner measures.
    void setMaxDistance(double metres);
    double maxDistance() const;
    // Angular extent in radians: phi across, theta up and down.
    void setStartPhi(double v);
    void setEndPhi(double v);
    void setStartTheta(double v);
    void setEndTheta(double v);
    double startPhi() const;
    double endPhi() const;
    double startTheta() const;
    double endTheta() const;

    void setDescription(const ScanObjectDesc& desc);
    ScanObjectDesc description() const;

    // The scan is a point cloud (points of many positions) rather than one position's scan.
    void setIsPointCloud(bool pointCloud) { m_pointCloud = pointCloud; }
    bool isPointCloud() const { return m_pointCloud; }

private:
    Vek_1_1::String m_name;
    double m_storageFactor;
    mutable std::mutex m_mutex;
    Uuid m_id;
    double m_maxDistance = 0.0;
    double m_startPhi = 0.0, m_endPhi = 0.0, m_startTheta = 0.0, m_endTheta = 0.0;
    ScanObjectDesc m_desc;
    std::atomic<bool> m_pointCloud{false};
};

} // namespace Tamv6m2p4i30t0

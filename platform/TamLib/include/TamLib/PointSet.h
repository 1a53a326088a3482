// The point set of a scan object: the organised grid's size, the state of
// its data (valid, modified, normals), its statistics and the point-data
// interface that holds the points (ScanPoints.h).
//
// Sizes: setSize(rows, columns) sizes the installed interface's grid to zero
// records; without an interface the size is kept for the next
// ScanDataBlockInterf built over the point set. All members may be called
// from any thread.
#pragma once

#include "TamLib/ScanPoints.h"
#include "TamLib/StatisticVal.h"
#include "VekBase/BaseNode.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Tamv6m2p4i30t0 {

class PtSetObject;

class PointSet : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    PointSet() = default;
    ~PointSet() override;
    PointSet(const PointSet&) = delete;
    PointSet& operator=(const PointSet&) = delete;

    // The number of points the host loads when a scan's points are requested.
    static std::int64_t getDefaultNumLoadPoints();

    void setSize(int rows, int cols);
    int sizeRows() const;
    int sizeCols() const;
    // rows x columns.
    std::int64_t numPoints() const;

    // The data were built and may be shown (set once the scan is made).
    void validateData() { m_valid = true; }
    bool isDataValid() const { return m_valid; }
    void setModified(bool modified) { m_modified = modified; }
    bool isModified() const { return m_modified; }
    void setNormalsAvailable(bool available) { m_normals = available; }
    bool normalsAvailable() const { return m_normals; }

    // Reflectance (type: 0 the records' reflectance) and distance ranges; `set`
    // false clears the range.
    void setReflStat(const StatisticValLimits<double>& limits, bool set, int type);
    void setDistStat(const StatisticValLimitsRounded<double>& limits, bool set);
    bool hasReflStat() const;
    StatisticValLimits<double> reflStat() const;
    int reflStatType() const;
    bool hasDistStat() const;
    StatisticValLimits<double> distStat() const;

    // Installs the interface (the point set holds it; null removes it).
    void setScanDataInterf(Vek_1_1::SmartPtr<ScanDataInterf> data);
    Vek_1_1::SmartPtr<ScanDataInterf> getScanDataInterf() const;

    // The scan object that holds this point set (set by PtSetObject::setPointSet); null when none.
    PtSetObject* getContainer() const;
    // A radius (metres) around the scan's origin that holds all its points:
    // the upper distance limit when the distance statistics are set, else
    // the largest distance of a loaded point; 0 without either.
    virtual double getExtent() const;

private:
    friend class PtSetObject;
    void setContainer(PtSetObject* container);

    mutable std::mutex m_mutex;
    Vek_1_1::SmartPtr<ScanDataInterf> m_data;
    PtSetObject* m_container = nullptr;
    int m_rows = 0;
    int m_cols = 0;
    std::atomic<bool> m_valid{false};
    std::atomic<bool> m_modified{false};
    std::atomic<bool> m_normals{false};
    bool m_hasRefl = false;
    StatisticValLimits<double> m_refl;
    int m_reflType = 0;
    bool m_hasDist = false;
    StatisticValLimits<double> m_dist;
};

} // namespace Tamv6m2p4i30t0

/*
 * Holds a scan's size, its reflectance and distance limits, its container and a shared pointer to
 * the point data, all guarded by one mutex. While data is attached, its own rows and columns
 * answer the size queries; the stored numbers serve only without data. Data and set are linked
 * both ways, so replacing the data or destroying the set also clears the link in the data.
 */
#include "TamLib/PointSet.h"

#include "VekBase/TamClass.h"

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

Vek_1_1::TamClass* PointSet::Class()
{
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"PointSet"), Vek_1_1::BaseNode::Class());
    return &record;
}
const Vek_1_1::TamClass* PointSet::getClassType() const { return Class(); }

PointSet::~PointSet()
{
    // The data is shared and can outlive this set, so its link back is cleared here.
    if (m_data) m_data->attachTo(nullptr);
}

std::int64_t PointSet::getDefaultNumLoadPoints() { return 20'000'000; }

void PointSet::setSize(int rows, int cols)
{
    std::lock_guard lock(m_mutex);
    m_rows = std::max(rows, 0);
    m_cols = std::max(cols, 0);
    if (m_data) m_data->resize(m_rows, m_cols);
}

int PointSet::sizeRows() const
{
    std::lock_guard lock(m_mutex);
    return m_data ? m_data->rows() : m_rows;
}

int PointSet::sizeCols() const
{
    std::lock_guard lock(m_mutex);
    return m_data ? m_data->cols() : m_cols;
}

std::int64_t PointSet::numPoints() const
{
    std::lock_guard lock(m_mutex);
    // Widened before multiplying: 50,000 rows by 50,000 columns are 2,500,000,000 points, too many
    // for a 32-bit int.
    return m_data ? static_cast<std::int64_t>(m_data->rows()) * m_data->cols()
                  : static_cast<std::int64_t>(m_rows) * m_cols;
}

void PointSet::setReflStat(const StatisticValLimits<double>& limits, bool set, int type)
{
    std::lock_guard lock(m_mutex);
    m_hasRefl = set;
    // Clearing also resets the limits, so no stale values stay behind a false flag.
    m_refl = set ? limits : StatisticValLimits<double>();
    m_reflType = type;
}

void PointSet::setDistStat(const StatisticValLimitsRounded<double>& limits, bool set)
{
    std::lock_guard lock(m_mutex);
    m_hasDist = set;
    // Only the base part of the rounded limits is kept.
    m_dist = set ? static_cast<const StatisticValLimits<double>&>(limits) : StatisticValLimits<double>();
}

bool PointSet::hasReflStat() const
{
    std::lock_guard lock(m_mutex);
    return m_hasRefl;
}

StatisticValLimits<double> PointSet::reflStat() const
{
    std::lock_guard lock(m_mutex);
    return m_refl;
}

int PointSet::reflStatType() const
{
    std::lock_guard lock(m_mutex);
    return m_reflType;
}

bool PointSet::hasDistStat() const
{
    std::lock_guard lock(m_mutex);
    return m_hasDist;
}

StatisticValLimits<double> PointSet::distStat() const
{
    std::lock_guard lock(m_mutex);
    return m_dist;
}

void PointSet::setScanDataInterf(Vek_1_1::SmartPtr<ScanDataInterf> data)
{
    std::lock_guard lock(m_mutex);
    if (m_data == data) return;
    // The old data is detached before the pointer to it is given up, and the new data attached
    // after it is stored.
    if (m_data) m_data->attachTo(nullptr);
    m_data = std::move(data);
    if (m_data) m_data->attachTo(this);
}

Vek_1_1::SmartPtr<ScanDataInterf> PointSet::getScanDataInterf() const
{
    std::lock_guard lock(m_mutex);
    return m_data;
}

PtSetObject* PointSet::getContainer() const
{
    std::lock_guard lock(m_mutex);
    return m_container;
}

void PointSet::setContainer(PtSetObject* container)
{
    std::lock_guard lock(m_mutex);
    m_container = container;
}

double PointSet::getExtent() const
{
    // Known distance limits save the walk over the points. The lock is not held here, since each
    // getter takes it for itself.
    if (hasDistStat()) return distStat().max;
    const Vek_1_1::SmartPtr<ScanDataInterf> data = getScanDataInterf();
    if (!data || !data->isLoaded()) return 0.0;
    double largest = 0.0;
    ScanPoint p;
    // The farthest readable point from the scan's own origin counts: (3, 4, 0) gives 5. Without
    // loaded data the extent is 0.
    for (int row = 0; row < data->rows(); ++row)
        for (int col = 0; col < data->cols(); ++col)
            if (data->readPoint(col, row, p))
                largest = std::max(largest, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
    return largest;
}

} // namespace Tamv6m2p4i30t0

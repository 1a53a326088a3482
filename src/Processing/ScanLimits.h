// The running limits a scan writer keeps for the header statistics: the
// least and greatest point distance (metres) and reflectance of the records
// written, starting at the values a scan without points keeps.
#pragma once

#include "src/ScanPoints/ScanPointRecord.h"

#include "TamLib/PointSet.h"

#include <algorithm>
#include <cfloat>

namespace Tamv6m2p4i30t0 {

struct ScanLimits {
    double minDistance = DBL_MAX;
    double maxDistance = 0.0;
    int minReflectance = 0x7FFFFFFF;
    int maxReflectance = 0;

    void add(const ScanPointRecord& record, double distance)
    {
        minDistance = std::min(minDistance, distance);
        maxDistance = std::max(maxDistance, distance);
        minReflectance = std::min(minReflectance, record.reflectance());
        maxReflectance = std::max(maxReflectance, record.reflectance());
    }

    // The point set's reflectance (type 0) and distance statistics.
    void setStatistics(PointSet& pointSet) const
    {
        pointSet.setReflStat(StatisticValLimits<double>(minReflectance, maxReflectance), true, 0);
        pointSet.setDistStat(StatisticValLimitsRounded<double>(minDistance, maxDistance), true);
    }
};

} // namespace Tamv6m2p4i30t0

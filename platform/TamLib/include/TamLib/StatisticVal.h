// Running statistics of the host framework: a value record (mean, minimum,
// maximum, standard deviation, count) and the accumulator that fills it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

template <class T>
struct StatisticValSet {
    T mean{};
    T min{};
    T max{};
    T stdDev{};
    std::int32_t count = 0;
};

// Adds values one at a time; `set()` gives the record. The standard deviation
// is sqrt(mean of squares - squared mean), 0 when that is negative; an empty
// accumulator gives 0 in all five values.
template <class T>
class StatisticVal {
public:
    void add(T value)
    {
        if (m_count == 0) {
            m_min = m_max = value;
        } else {
            m_min = std::min(m_min, value);
            m_max = std::max(m_max, value);
        }
        m_sum += static_cast<double>(value);
        m_sumSquares += static_cast<double>(value) * static_cast<double>(value);
        ++m_count;
    }

    std::int32_t count() const { return m_count; }
    T mean() const { return m_count ? static_cast<T>(m_sum / m_count) : T{}; }

    StatisticValSet<T> set() const
    {
        StatisticValSet<T> s;
        if (m_count == 0) {
            return s;
        }
        const double mean = m_sum / m_count;
        const double variance = m_sumSquares / m_count - mean * mean;
        s.mean = static_cast<T>(mean);
        s.min = m_min;
        s.max = m_max;
        s.stdDev = static_cast<T>(variance > 0.0 ? std::sqrt(variance) : 0.0);
        s.count = m_count;
        return s;
    }

private:
    double m_sum = 0.0;
    double m_sumSquares = 0.0;
    T m_min{};
    T m_max{};
    std::int32_t m_count = 0;
};

} // namespace Tamv6m2p4i30t0

namespace Tamv6m2p4i30t0 {

// The value range of a scan's statistics (reflectance, distance).
template <class T>
struct StatisticValLimits {
    T min{};
    T max{};
    StatisticValLimits() = default;
    StatisticValLimits(T low, T high) : min(low), max(high) {}
};

// A range whose limits are rounded outwards to whole steps of 1/`unitsPerValue`
// (a distance range to the storage resolution of a scan); limits that would
// not stay finite are kept as given.
template <class T>
struct StatisticValLimitsRounded : StatisticValLimits<T> {
    StatisticValLimitsRounded() = default;
    StatisticValLimitsRounded(T low, T high, double unitsPerValue = 10000.0)
        : StatisticValLimits<T>(round(low, unitsPerValue, false), round(high, unitsPerValue, true))
    {
    }

private:
    static T round(T v, double units, bool up)
    {
        const double scaled = static_cast<double>(v) * units;
        if (!std::isfinite(scaled) || !(units > 0.0)) return v;
        return static_cast<T>((up ? std::ceil(scaled) : std::floor(scaled)) / units);
    }
};

} // namespace Tamv6m2p4i30t0

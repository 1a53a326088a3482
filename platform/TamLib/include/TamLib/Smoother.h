// A window over the last N values of a measurement.
#pragma once

#include <cstddef>
#include <deque>
#include <numeric>

namespace Tamv6m2p4i30t0 {

template <std::size_t N>
class Smoother {
public:
    virtual ~Smoother() = default;

    // Appends a value, first dropping the oldest when N are stored.
    virtual void add(double value)
    {
        if (m_values.size() >= N) {
            m_values.pop_front();
        }
        m_values.push_back(value);
    }

    // Mean of the stored values, 0 when none is stored.
    double average() const
    {
        return m_values.empty() ? 0.0
                                : std::accumulate(m_values.begin(), m_values.end(), 0.0) / m_values.size();
    }

    std::size_t size() const { return m_values.size(); }
    void clear() { m_values.clear(); }

private:
    std::deque<double> m_values;
};

} // namespace Tamv6m2p4i30t0

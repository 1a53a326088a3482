// A sliding window over the last N samples of a measurement: the capture
// loop's rate and speed windows (N = 10) and the flash brightness (N = 5).
// Every read of an empty window answers 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <numeric>
#include <vector>

template <std::size_t N>
class Smoother {
public:
    static_assert(N > 0, "a window holds at least one sample");

    virtual ~Smoother() = default;

    // Appends a sample, first dropping the oldest when N are held.
    virtual void add(double sample)
    {
        if (m_samples.size() >= N) m_samples.pop_front();
        m_samples.push_back(sample);
    }

    // The element at count / 2 of the sorted samples (the upper middle one for an even count).
    double median() const
    {
        if (m_samples.empty()) return 0.0;
        std::vector<double> sorted(m_samples.begin(), m_samples.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double mean() const
    {
        return m_samples.empty() ? 0.0 : std::accumulate(m_samples.begin(), m_samples.end(), 0.0) / m_samples.size();
    }
    double max() const { return m_samples.empty() ? 0.0 : *std::max_element(m_samples.begin(), m_samples.end()); }
    double last() const { return m_samples.empty() ? 0.0 : m_samples.back(); }

    std::size_t size() const { return m_samples.size(); }
    bool empty() const { return m_samples.empty(); }
    void clear() { m_samples.clear(); }

private:
    std::deque<double> m_samples; // oldest first
};

// Time base of the simulated scanner, in milliseconds.
#pragma once

#include <atomic>

namespace KyrSim {

class SimClock {
public:
    virtual ~SimClock() = default;
    virtual double nowMs() const = 0;
};

// The process's steady clock: the same milliseconds as the plug-in's tick count.
class SteadyClock : public SimClock {
public:
    double nowMs() const override;
};

// A clock that moves only when told, for deterministic runs.
class ManualClock : public SimClock {
public:
    explicit ManualClock(double startMs = 0.0) : m_now(startMs) {}
    double nowMs() const override { return m_now.load(); }
    void set(double ms) { m_now.store(ms); }
    void advance(double ms) { m_now.store(m_now.load() + ms); }

private:
    std::atomic<double> m_now;
};

} // namespace KyrSim

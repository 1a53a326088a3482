// Time base of the simulated scanner, in milliseconds, and the clock of the
// process: what the platform's tick count reads (TamBase/Time.h), so that the
// scanner's time stamps and the plug-in's agree.
#pragma once

#include <atomic>
#include <memory>

namespace KyrSim {

class SimClock {
public:
    virtual ~SimClock() = default;
    virtual double nowMs() const = 0;
    // The calling thread waits `ms` on this clock; here a sleep, as for a
    // clock that waits do not move.
    virtual void waitMs(double ms) const;
};

// The process's steady clock: the same milliseconds as the plug-in's tick
// count while no other process clock is installed.
class SteadyClock : public SimClock {
public:
    double nowMs() const override;
};

// A clock that moves only when told, for deterministic runs; a wait on it
// moves it by the time waited at once. Thread-safe.
class ManualClock : public SimClock {
public:
    explicit ManualClock(double startMs = 0.0) : m_now(startMs) {}
    double nowMs() const override { return m_now.load(); }
    void waitMs(double ms) const override;
    void set(double ms) { m_now.store(ms); }
    void advance(double ms) { m_now.store(m_now.load() + ms); }
    // Moves the clock to `ms` when that is later than now; never back.
    void advanceTo(double ms);

private:
    mutable std::atomic<double> m_now; // a wait moves it
};

// The process clock: the steady clock unless a simulation has installed its
// own (a ManualClock that its scanner moves frame by frame, SimScanner.h).
// Install it before the plug-in loads, so that every tick count the plug-in
// reads comes from it; null goes back to the steady clock. Thread-safe.
void installProcessClock(std::shared_ptr<const SimClock> clock);
double processClockMs();
// A wait of the calling thread on the process clock: a sleep on the steady
// clock, no wall time on a simulation's manual clock.
void waitOnProcessClock(double ms);

} // namespace KyrSim

// The capture loop's two state words: nominal (the mode a run was started
// with) and current (the live state; the passes go on while it holds every
// bit of nominal). Command tools and the drawing read them on other threads
// while the loop's thread changes them, so both are atomic.
#pragma once

#include <atomic>
#include <cstdint>

class LoopState {
public:
    enum Bit : std::uint32_t {
        Running = 0x1,          // counts as running (set by nothing here)
        Record = 0x2,           // the sensor's raw recording is written
        Process = 0x4,          // frames are tracked
        StopRequested = 0x100,
        FindMode = 0x400,       // tracking was lost: searching a known position
        SourceHasDepth = 0x100000,
        SensorRun = 0x1000000,  // live scanner or camera
        FileRun = 0x2000000,    // replay of a recording
    };
    static constexpr std::uint32_t kLowByte = 0xFF;
    // The bits of nominal that set-up copies into current once the source is open.
    static constexpr std::uint32_t kModeBits = 0x0F0000FF;
    // What tear-down keeps of current.
    static constexpr std::uint32_t kKeptAfterRun = 0xF00FF000;

    std::uint32_t nominal() const { return m_nominal.load(); }
    void nominal(std::uint32_t v) { m_nominal.store(v); }
    std::uint32_t current() const { return m_current.load(); }
    void current(std::uint32_t v) { m_current.store(v); }

    bool running() const { return (current() & (Running | Process)) != 0; }
    bool runningFile() const { return (current() & FileRun) != 0; }
    bool runningSensor() const { return (current() & SensorRun) != 0; }
    // True when current holds every bit of `bits`.
    bool is(std::uint32_t bits) const { return (current() & bits) == bits; }
    void add(std::uint32_t bits) { m_current.fetch_or(bits); }
    void clear(std::uint32_t bits) { m_current.fetch_and(~bits); }
    // Clears the low byte and requests a stop, in one step.
    void stop()
    {
        std::uint32_t v = m_current.load();
        while (!m_current.compare_exchange_weak(v, (v & ~kLowByte) | StopRequested)) {
        }
    }
    // The passes go on while current holds every bit of nominal.
    bool passesGoOn() const { return is(nominal()); }

private:
    std::atomic<std::uint32_t> m_nominal{0};
    std::atomic<std::uint32_t> m_current{0};
};

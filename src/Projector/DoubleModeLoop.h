// Pieces of the double-mode detection loop: the laser power sweep and the
// rows of its "log.csv" table.
//
// Powers are laser power potentiometer values (0..255); times milliseconds
// of the tick count. Threads: the loop's thread.
#pragma once

#include "src/Projector/LaserPowerControl.h"

#include <cstdint>
#include <string>

namespace Kyr::Projector {

// The automatic sweep: from the initial power down by one per step to 60,
// then up to the initial power + 10, where it ends. A step is due when more
// than the delay has passed since the last one (never for a negative delay).
// A step that would leave 0..255 or the limits ends the sweep instead (once).
class PowerSweep {
public:
    enum class Outcome {
        None,     // no step was due
        Step,     // power is the next value
        Finished, // power is the end value (initial + 10): the loop ends after this frame
        OutOfRange, // the next value lies outside 0..255 or the limits: the sweep ends, power unchanged
    };
    struct Result {
        Outcome outcome = Outcome::None;
        int power = 0;
    };

    PowerSweep(int initialPower, std::uint64_t startTick, LaserPowerLimits limits)
        : m_initial(initialPower), m_last(startTick), m_limits(limits)
    {
    }
    Result step(int power, std::uint64_t now, int delaySec);
    bool goingUp() const { return m_up; }
    bool ended() const { return m_ended; }

private:
    int m_initial;
    std::uint64_t m_last;
    LaserPowerLimits m_limits;
    bool m_up = false;
    bool m_ended = false;
};

// One row of the table: %f with a decimal comma, ';' between the columns.
struct DoubleModeRow {
    double time = 0, dist = 0, rms = 0;
    int laserPower = 0;
    double tempUsb = 0, tempLaser = 0;
    unsigned long long pointCount = 0;
    int doubleMode = 0;
    double probability = 0, laserCurrent = 0, monitorCurrent = 0;
    int powerChanged = 0;
    double wavelength = 0;
};
std::string formatDoubleModeRow(const DoubleModeRow& row);
extern const char* const kDoubleModeHeader;

} // namespace Kyr::Projector

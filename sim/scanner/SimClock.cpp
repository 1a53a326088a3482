#include "sim/scanner/SimClock.h"

#include <chrono>

namespace KyrSim {

double SteadyClock::nowMs() const
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace KyrSim

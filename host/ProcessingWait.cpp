/*
 * Alternates between serving the user-interface queue and asking the library, through exports
 * looked up by name, whether its work is done, until two rounds in a row find it idle.
 */
#include "ProcessingWait.h"

#include "PluginLibrary.h"

#include "src/Processing/KyrMainJobApi.h"

namespace KyrHost {

ProcessingWait waitForProcessing(const PluginLibrary& library, const std::function<void()>& serve,
                                 const std::function<bool()>& awaitsUser)
{
    const auto idle = reinterpret_cast<KyrJobWorkerIdleFunction>(library.findSymbol("KyrJobWorkerIdle"));
    if (!idle) return ProcessingWait::NoPlugin;
    // A calibration that a command started on a thread of its own counts as queued work.
    using CalibrationIdle = int (*)(double);
    const auto calibrationIdle = reinterpret_cast<CalibrationIdle>(library.findSymbol("KyrCalibrationIdle"));
    for (int idleSeen = 0; idleSeen < 2;) {
        serve();
        const int answer = idle(0.02);
        if (answer < 0) return ProcessingWait::NoPlugin;
        const bool calibrating = calibrationIdle && calibrationIdle(0.0) == 0;
        // A busy round starts the count again, since serving a hand-off may queue new work.
        // Without a calibration, answers 1, 0, 1, 1 end the wait after the fourth round.
        idleSeen = answer == 1 && !calibrating ? idleSeen + 1 : 0;
        if (idleSeen == 0 && awaitsUser && awaitsUser()) return ProcessingWait::UserAwaited;
    }
    return ProcessingWait::Idle;
}

} // namespace KyrHost

// Waiting for the work a command queued on the plug-in's processing thread
// (worker 4), while the user-interface thread serves what that work hands
// over to it (views, commits, progress): a wait that did not serve the hand-off
// would never end.
#pragma once

#include <functional>

namespace KyrHost {

class PluginLibrary;

enum class ProcessingWait { Idle, NoPlugin, UserAwaited };

// Runs `serve` (the user-interface queue) until worker 4 has had nothing
// queued or running, and no calibration has run, across two rounds. NoPlugin when the library offers no
// such query or no plug-in runs. Call on the user-interface thread. There is
// no time-out: processing a long recording takes as long as it takes.
// UserAwaited as soon as `awaitsUser` (when given) answers true after a
// round: the work waits for what only the user's next action gives (a
// recording runs until it is stopped).
ProcessingWait waitForProcessing(const PluginLibrary& library, const std::function<void()>& serve,
                                 const std::function<bool()>& awaitsUser = {});

} // namespace KyrHost

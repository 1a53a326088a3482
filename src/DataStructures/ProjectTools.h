// The command tools that concern the host project and its workspace view,
// which the capture loop uses below the processing layer (the rest of the
// command tools are in src/Processing/KyrCmdTools.h).
#pragma once

#include "VekBase/String.h"

#include <cstdint>

namespace KyrCmdTools {

// The directory of the current model context's scan repository; empty when
// there is no context, no repository or no directory.
Vek_1_1::String projectDirectory();
bool hasProjectDirectory();
// Bytes free for this user on the volume of the project directory; all bits
// set when there is no directory or the volume cannot be asked.
std::uint64_t freeDiskSpace();
// Shows (true) or hides the host's workspace view by running "Quarn:Workspace"
// when it is not in the wished state already; the visibility before the call.
bool showWorkspace(bool visible);

} // namespace KyrCmdTools

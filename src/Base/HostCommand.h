// Runs a host command by its token once the host is ready for it.
#pragma once

#include "VekBase/String.h"

#include <chrono>
#include <optional>

namespace HostCommand {

// Waits, in steps of kWaitStep up to waitSeconds * 10 steps, until the host
// has a current model context and an application interface, then executes
// the host command `token`: directly (its own execute) when `direct`, else
// as the plain action command it is. The command's result; nothing when no
// command has the token or the host was not ready in time.
std::optional<int> execute(const Vek_1_1::String& token, bool direct, int waitSeconds);

inline constexpr std::chrono::milliseconds kWaitStep{100};

} // namespace HostCommand

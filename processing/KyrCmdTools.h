// Command helpers of the processing pipeline.
#pragma once

#include "VekBase/String.h"

#include <chrono>
#include <optional>

class KyrCmdTools {
public:
    // Waits, in steps of 100 ms up to waitSeconds * 10 steps, until the host
    // has a current model context and an application interface, then executes
    // the host command `token`: directly (its own execute) when `direct`, else
    // as the plain action command it is. The command's result; nothing when no
    // command has the token or the host was not ready in time.
    static std::optional<int> excuteCmd(const Vek_1_1::String& token, bool direct, int waitSeconds);

    static constexpr std::chrono::milliseconds kWaitStep{100};
};

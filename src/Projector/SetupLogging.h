// The log lines of the set-up loops: the source "VgOrvandineSetupLoops" (or the
// given one) and the device operation's name instead of this layer's own.
#pragma once

#include "src/Base/VgLogging.h"

#define KYR_SETUP_LOG_AS(source, function, level, format, ...)                                              \
    ::VgLogging::log(source, __LINE__, function, (level), L"" format __VA_OPT__(, ) __VA_ARGS__)
#define KYR_SETUP_LOG(function, level, format, ...)                                                          \
    KYR_SETUP_LOG_AS("VgOrvandineSetupLoops", function, level, format __VA_OPT__(, ) __VA_ARGS__)

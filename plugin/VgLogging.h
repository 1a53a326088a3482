// The plug-in's one way to write diagnostics into the host log.
#pragma once

#include "VekBase/String.h"

namespace VgLogging {

// Formats `format` (host printf semantics: "%s" is a wide text) into at most
// 1023 characters and appends the line to the host log. Text that comes from
// outside must be passed as a value, never as the format.
void log(const char* sourceFile, unsigned int line, const char* functionName, int level, const wchar_t* format, ...);

// Hands a coded error with its two texts to the host's model.
void reportException(int code, const Vek_1_1::String& info, const Vek_1_1::String& details);

} // namespace VgLogging

#define KYR_LOG(level, ...) ::VgLogging::log(__FILE__, __LINE__, __func__, (level), __VA_ARGS__)

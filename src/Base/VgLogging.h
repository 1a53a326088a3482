// The plug-in's one way to write diagnostics into the host log.
#pragma once

#include "VekBase/String.h"

namespace VgLogging {

// Formats `format` (host printf semantics: "%s" is a wide text) into at most
// 1023 characters and appends the line to the host log. Text that comes from
// outside must be passed as a value, never as the format.
void log(const char* sourceFile, unsigned int line, const char* functionName, int level, const wchar_t* format, ...);

// "Class::method" from a compiler's full function signature (return type and
// parameters dropped), cut to 127 characters.
struct FunctionName {
    char text[128];
};
FunctionName functionName(const char* signature) noexcept;

// Adds a KyrException with the code and the two texts to the root object of
// the current model; nothing without a model.
void reportException(int code, const Vek_1_1::String& info, const Vek_1_1::String& details);

} // namespace VgLogging

// The format must be a wide string literal (a text from outside goes in as a
// "%s" value): anything else does not compile. The function's name is worked
// out once per place of call.
#define KYR_LOG(level, format, ...)                                                                        \
    do {                                                                                                   \
        static const ::VgLogging::FunctionName kyrLogFunction = ::VgLogging::functionName(__PRETTY_FUNCTION__); \
        ::VgLogging::log(__FILE__, __LINE__, kyrLogFunction.text, (level), L"" format __VA_OPT__(, ) __VA_ARGS__); \
    } while (false)

#include "plugin/VgLogging.h"

#include "TamLib/Models.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace VgLogging {

namespace {
constexpr std::size_t kLineCapacity = 1024;

// Lines go to the host log, and to standard error when KYR_LOG_STDERR names
// the highest level to show.
void appendToHostLog(const Vek_1_1::String& text, int level, const char* file, unsigned line, const char* function)
{
    Tamv6m2p4i30t0::Models::appendLogMsgExt(text, level, file, static_cast<int>(line), function);
    static const int shown = [] {
        const char* v = std::getenv("KYR_LOG_STDERR");
        return v ? std::atoi(v) : 0;
    }();
    if (level <= shown) {
        std::fprintf(stderr, "[%d] %s:%u %s: %s\n", level, file ? file : "", line, function ? function : "",
                     text.stringAnsi().c_str());
    }
}
} // namespace

void log(const char* sourceFile, unsigned int line, const char* functionName, int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const Vek_1_1::String text = Vek_1_1::String::vformatTruncated(kLineCapacity, format, args);
    va_end(args);
    appendToHostLog(text, level, sourceFile, line, functionName);
}

void reportException(int code, const Vek_1_1::String& info, const Vek_1_1::String& details)
{
    log(__FILE__, __LINE__, "VgLogging::reportException", 1, L"Error 0x%X: %s (%s)", code, info.c_str(),
        details.c_str());
}

} // namespace VgLogging

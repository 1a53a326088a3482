/*
 * Passes diagnostics to the host: log sends one formatted text line, while reportException adds a
 * coded error object to the host's root object.
 */
#include "plugin/VgLogging.h"

#include "commands/KyrException.h"

#include "TamLib/Models.h"

#include <cstdarg>

namespace VgLogging {

namespace {
constexpr std::size_t kLineCapacity = 1024;  // wide characters, the terminator included
} // namespace

void log(const char* sourceFile, unsigned int line, const char* functionName, int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const Vek_1_1::String text = Vek_1_1::String::vformatTruncated(kLineCapacity, format, args);
    va_end(args);
    Tamv6m2p4i30t0::Models::appendLogMsgExt(text, level, sourceFile, static_cast<int>(line), functionName);
}

void reportException(int code, const Vek_1_1::String& info, const Vek_1_1::String& details)
{
    Tamv6m2p4i30t0::RootObject* root = Tamv6m2p4i30t0::Models::instance().theRoot(-1);
    // Without a root object there is nothing to attach the error to, so it is dropped and the
    // caller is not told.
    if (!root) return;
    Vek_1_1::SmartPtr<KyrException> exception(new KyrException(code));
    exception->setInfo(info);
    exception->setInfo2(details);
    root->addException(exception);
}

} // namespace VgLogging

/*
 * Turns printf-style calls into host log lines and error codes into exceptions on the model's root
 * object. KYR_LOG works out a short name with functionName once, then passes it to log at each
 * call. log formats the text, appends it to the host log and then offers it to the stderr mirror.
 * reportException is a separate path that writes no log line.
 */
#include "src/Base/VgLogging.h"

#include "src/Base/KyrException.h"

#include "TamLib/Models.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace VgLogging {

namespace {
constexpr std::size_t kLineCapacity = 1024;  // wide characters, the terminator included

// Developer aid: KYR_LOG_STDERR=<level> mirrors log lines up to that level to
// standard error.
void mirrorToStderr(const Vek_1_1::String& text, int level, const char* file, unsigned line, const char* function)
{
    // The variable is read once, at the first log line; later changes have no effect. Unset or
    // non-numeric text gives 0, so a line of level 1000 is mirrored only from KYR_LOG_STDERR=1000
    // upwards.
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
    Tamv6m2p4i30t0::Models::appendLogMsgExt(text, level, sourceFile, static_cast<int>(line), functionName);
    mirrorToStderr(text, level, sourceFile, line, functionName);
}

// Scans forward for the parameter list, then backward for the blank before the name.
// "std::map<int, int> A::f<B, C>(int)" gives "A::f<B, C>": the blanks inside both template lists
// lie at depth 1 and are skipped. A null signature gives an empty name.
FunctionName functionName(const char* signature) noexcept
{
    FunctionName name{};
    const std::string_view full(signature ? signature : "");
    // The parameter list opens at the first '(' outside template arguments.
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = 0; i < full.size() && open == std::string_view::npos; ++i) {
        if (full[i] == '<') ++depth;
        else if (full[i] == '>') --depth;
        else if (full[i] == '(' && depth == 0) open = i;
    }
    if (open == std::string_view::npos) open = full.size();
    // The name starts after the last space before it outside template arguments.
    std::size_t start = 0;
    depth = 0;
    // Going backward the brackets swap roles: '>' enters a template list and '<' leaves it. If no
    // blank is found, start stays 0 and the name begins with the text.
    for (std::size_t i = open; i-- > 0;) {
        if (full[i] == '>') ++depth;
        else if (full[i] == '<') --depth;
        else if (full[i] == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    const std::string_view qualified = full.substr(start, open - start);
    // One byte is kept for the terminator, so a longer name is cut and the result is still a valid
    // C string.
    const std::size_t n = std::min(qualified.size(), sizeof(name.text) - 1);
    std::memcpy(name.text, qualified.data(), n);
    name.text[n] = '\0';
    return name;
}

void reportException(int code, const Vek_1_1::String& info, const Vek_1_1::String& details)
{
    Tamv6m2p4i30t0::RootObject* root = Tamv6m2p4i30t0::Models::instance().theRoot(-1);
    if (!root) return;
    Vek_1_1::SmartPtr<KyrException> exception(new KyrException(code));
    exception->setInfo(info);
    exception->setInfo2(details);
    root->addException(exception);
}

} // namespace VgLogging

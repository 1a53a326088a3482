#include "ThreadReport.h"

#include "VekBase/String.h"

#include <cstdio>

namespace Tamv6m2p4i30t0 {

void reportThreadFailure(const wchar_t* where, const char* what)
{
    const Vek_1_1::String text = Vek_1_1::String::format(L"%s: work failed: %hs", where, what);
    std::fprintf(stderr, "%s\n", text.stringAnsi().c_str());
}

} // namespace Tamv6m2p4i30t0

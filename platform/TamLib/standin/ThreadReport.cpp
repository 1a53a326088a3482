/*
 * Turns a failure into one host log line.
 */
#include "ThreadReport.h"

#include "TamLib/Models.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

void reportThreadFailure(const wchar_t* where, const char* what)
{
    // `what` is a narrow string, hence %hs in the wide format.
    Models::appendLogMsgExt(Vek_1_1::String::format(L"%s: work failed: %hs", where, what), 1, __FILE__, __LINE__,
                            "reportThreadFailure");
}

} // namespace Tamv6m2p4i30t0

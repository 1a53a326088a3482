/*
 * Writes the log line for a failed stage, with null texts logged as empty.
 */
#include "src/Tracking/GuardedCall.h"

#include "src/Base/VgLogging.h"

namespace Tamv6m2p4i30t0 {

void logStageFailure(const char* stage, const char* what)
{
    KYR_LOG(1, L"%hs failed: %hs", stage ? stage : "", what ? what : "");
}

} // namespace Tamv6m2p4i30t0

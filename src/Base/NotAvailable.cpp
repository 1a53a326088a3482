/*
 * Builds the same message for the log and the progress channel, then returns a result the caller
 * can pass on.
 */
#include "src/Base/NotAvailable.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"

#include "TamLib/CommandInterf.h"

int reportNotAvailable(const Vek_1_1::String& what)
{
    KYR_LOG(3, L"%s is not available yet", what.c_str());
    postProgressMessage(L"error:", L"%s is not available yet", what.c_str());
    return Tamv6m2p4i30t0::CommandResult::NotAvailable;
}

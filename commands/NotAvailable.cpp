/*
 * Reports an unavailable function to the log and, when a progress display is current, there as
 * well, then returns the matching command result.
 */
#include "commands/NotAvailable.h"

#include "plugin/VgLogging.h"

#include "TamLib/CommandInterf.h"
#include "TamLib/ProgressDisplay.h"

int reportNotAvailable(const Vek_1_1::String& what)
{
    KYR_LOG(3, L"%s is not available yet", what.c_str());
    if (Tamv6m2p4i30t0::ProgressDisplay* display = Tamv6m2p4i30t0::ProgressDisplay::current())
        display->showProgressMessage(Vek_1_1::String(L"error: ") + what + Vek_1_1::String(L" is not available yet"));
    return Tamv6m2p4i30t0::CommandResult::NotAvailable;
}

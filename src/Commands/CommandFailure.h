// A command that cannot do its work says what failed and why: a log line,
// an error on the progress channel and an error in the model root's list,
// which the host shows the user. The error's text is "<token>: <why>".
#pragma once

#include "TamLib/CommandInterf.h"
#include "VekBase/String.h"

// Returns `result`; `code` is the error's code in the root's list.
int reportCommandFailure(const Vek_1_1::String& token, const Vek_1_1::String& why, int code,
                         int result = Tamv6m2p4i30t0::CommandResult::Failed);

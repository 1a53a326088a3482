// The answer of behaviour that is not built yet: an error in the host log and
// on the progress channel, and the result NotAvailable.
#pragma once

#include "VekBase/String.h"

int reportNotAvailable(const Vek_1_1::String& what);

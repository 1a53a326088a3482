// The values an option may take where its meaning sets a limit: counts are
// >= 0, sizes > 0, codes with a fixed set of values stay inside it, distances,
// errors, rates and times are >= 0 (shares at most 1), and a double is always
// finite. Options without a limit take any value of their type. The ranges of
// the named options are the option catalog's (OptionCatalog.h).
#pragma once

#include "TamLib/Attribute.h"
#include "VekBase/String.h"

#include <string>

namespace OptionRange {

// Why `value` cannot be the option `name`; empty when it can.
std::string refusal(const Vek_1_1::String& name, const Tamv6m2p4i30t0::Attribute& value);

} // namespace OptionRange

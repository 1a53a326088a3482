// The keys of the named options the system knows: those some part of it reads
// or writes by key (getOptionValue, setOptionValue). A settings file or a
// registry store that names an option neither declared nor named here holds
// a key nothing reads: it is refused, never kept or saved.
#pragma once

#include "VekBase/String.h"

namespace OptionKeys {

// Compared without regard to case, as the host's keys are.
bool isNamedOption(const Vek_1_1::String& name);

} // namespace OptionKeys

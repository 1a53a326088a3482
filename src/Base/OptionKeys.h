// The keys of the named options the system knows: the names of the option
// catalog (OptionCatalog.h). A settings file or a registry store that names an
// option neither declared nor in the catalog holds a key nothing reads: it is
// refused, never kept or saved.
#pragma once

#include "VekBase/String.h"

namespace OptionKeys {

// Compared without regard to case, as keys in settings files may be written.
bool isNamedOption(const Vek_1_1::String& name);

} // namespace OptionKeys

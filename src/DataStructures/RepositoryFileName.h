// Where a file named after an object ("<parent name>.<extension>") is in a
// scan repository.
#pragma once

#include "TamLib/ScanDataRepository.h"

namespace Tamv6m2p4i30t0 {

// The repository's own path of `name` for `mode`; for mode Existing the copy
// in its "RawScans" folder when that exists; else `base`, a separator and the
// name. Empty (and logged) when the name is not usable as one file name, so
// that no name read from a project can reach outside the repository.
Vek_1_1::String repositoryFileName(const ScanDataRepository& repository, const Vek_1_1::String& name,
                                   const Vek_1_1::String& base, int mode);

} // namespace Tamv6m2p4i30t0

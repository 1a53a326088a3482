/*
 * Turns an object's file name into a path, trying the repository's lookup, then a raw-scan copy,
 * then a plain join with the base folder.
 */
#include "src/DataStructures/RepositoryFileName.h"

#include "src/Base/VgLogging.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::String;

String repositoryFileName(const ScanDataRepository& repository, const String& name, const String& base, int mode)
{
    if (!Vek_1_1::isPlainPathLevel(name)) {
        KYR_LOG(3, L"The name %s cannot name a file.", name.c_str());
        return String(L"");
    }
    if (String path = repository.getMiscFilePath(name, mode); !path.isEmpty()) return path;
    if (mode == ScanDataRepository::Existing && repository.getDirectory()) {
        const Vek_1_1::File copy = repository.rawScansDirectory().file(name);
        if (copy.exists()) return copy.getFullPath();
    }
    // The joined path is not checked for existence, even in mode Existing.
    return base + String(L"/") + name;
}

} // namespace Tamv6m2p4i30t0

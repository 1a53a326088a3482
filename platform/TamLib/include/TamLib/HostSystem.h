// System services of the host: its temporary folder, the path of its program
// and its version.
#pragma once

#include "VekBase/String.h"

#include <mutex>

namespace Tamv6m2p4i30t0 {

// The host's temporary folder, without a trailing separator: $TMPDIR when it
// is set and not empty, else "/tmp".
Vek_1_1::String getTempDir();

// The full path of the host's program file. The host program may name itself
// (setApplicationFilePath, an empty text restores the default); by default
// it is the running executable.
Vek_1_1::String getApplicationFilePath();
void setApplicationFilePath(const Vek_1_1::String& path);

// The folder of a file path, ending with a separator; empty when the path
// has no folder.
Vek_1_1::String getDirectory(const Vek_1_1::String& filePath);

// The release numbers of a program version.
struct VersionNum {
    int major = 0;
    int minor = 0;
    int release = 0;
    // "major.minor.release"
    Vek_1_1::String getReleaseNumbers() const;
};

// The host's version object, set by the host program at start-up. Read and
// replaced under versionProtect().
class Version {
public:
    static std::mutex& versionProtect();
    // The version, null when the host has none; read it under the lock.
    static const VersionNum* current();
    // Takes the lock itself; null removes the version.
    static void setCurrent(const VersionNum* version);
};

} // namespace Tamv6m2p4i30t0

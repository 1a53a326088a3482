// System services of the host: its temporary folder, the path of its program,
// its version, the languages of its user interface and the system metrics.
#pragma once

#include "VekBase/String.h"

#include <mutex>
#include <optional>
#include <vector>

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

// The abbreviations of the host's user-interface languages, most preferred
// first, as the host names its translations. By default they come from the
// environment (LANGUAGE, a colon list, else LC_ALL, LC_MESSAGES, LANG): each
// locale's language part in upper case ("de_DE.UTF-8" gives "DE"); "C" and
// "POSIX" name no language. The host program may set the list (nothing
// restores the default). Any thread.
std::vector<Vek_1_1::String> GetUsedLangAbbrevs();
void setUsedLangAbbrevs(std::optional<std::vector<Vek_1_1::String>> languages);

// The system metrics the plug-in reads.
constexpr int SM_CXVSCROLL = 2;   // width of a vertical scroll bar, pixels
constexpr int SM_DIGITIZER = 94;  // touch digitizer bits
constexpr int NID_INTEGRATED_TOUCH = 0x01;
constexpr int NID_READY = 0x80;
// SM_CXVSCROLL is 17; SM_DIGITIZER the bits the host program set (0, no
// digitizer, by default); any other index 0. Any thread.
int GetSystemMetrics(int index);
void setDigitizerBits(int bits);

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

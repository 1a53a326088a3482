// The file library: the plug-in family's data folders and whole-file reading
// and writing of attribute containers.
#pragma once

#include "VekBase/String.h"

#include <istream>
#include <string>

namespace Tamv6m2p4i30t0 {
class AttrContainer;
}

// A container file is the line "KyrFile N " (N the host model format, 0 to 2)
// followed by the container's block in that format.
namespace KyrFile {

// Data folder kinds.
enum DataFolder : int {
    UserData = 2,           // per-user data (settings file, calibrations)
    CalibrationPlates = 3,  // the calibration plates' data files (*.cpd)
};

// The folder of `kind`, created when missing. The per-user folder is
// $KYR_DATA_HOME when set, else $XDG_DATA_HOME/Tarq/Kyr, else
// ~/.local/share/Tarq/Kyr; the plates' folder is its "CalibrationPlates". A
// null text for an unknown kind or when no home folder is known.
Vek_1_1::String getDataFolder(int kind);
// The same folder without creating it.
Vek_1_1::String dataFolderPath(int kind);

// Reads the file at `path` into `container` through its readFrom; nothing
// but blanks may follow the container's block. Returns 0 or an IOMessages
// code; on failure the container is unchanged and, when given, `message`
// tells the file, line and cause.
int read(Tamv6m2p4i30t0::AttrContainer& container, const Vek_1_1::String& path, std::string* message = nullptr);
// The same from the text of a container file in `in`; `path` names it in messages.
int read(Tamv6m2p4i30t0::AttrContainer& container, std::istream& in, const Vek_1_1::String& path,
         std::string* message = nullptr);

// Writes `container` in `format` (with default values when `writeDefaults`).
// The file is replaced only once it was written whole: a failed write keeps
// the old file. Returns 0 or an IOMessages code.
int write(const Tamv6m2p4i30t0::AttrContainer& container, const Vek_1_1::String& path, int format,
          bool writeDefaults, std::string* message = nullptr);

} // namespace KyrFile

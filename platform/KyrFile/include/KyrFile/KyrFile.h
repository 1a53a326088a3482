// The file library: the plug-in family's data folders and whole-file reading
// and writing of attribute containers.
#pragma once

#include "VekBase/String.h"

namespace KyrFile {

// Data folder kinds.
enum DataFolder : int {
    UserData = 2,  // per-user data (settings file, calibrations)
};

// The folder of `kind`, created when missing. The per-user folder is
// $KYR_DATA_HOME when set, else $XDG_DATA_HOME/Tarq/Kyr, else
// ~/.local/share/Tarq/Kyr. A null text for an unknown kind or when no home
// folder is known.
Vek_1_1::String getDataFolder(int kind);

} // namespace KyrFile

#include "src/Base/CalibrationFolders.h"

#include "KyrFile/KyrFile.h"

namespace {

KyrStartup::CalibrationFolders makeCalibrationFolders()
{
    using Vek_1_1::String;
    KyrStartup::CalibrationFolders f;
    f.networkStorageRoot = String(L"C:\\CalibrationDataNetwork");
    f.defaultRoot = String(L"C:\\CalibrationDataOV");
    const String data = KyrFile::getDataFolder(2);
    f.userCalibrations = data.isNull() ? String() : data + String(L"/Calibrations");
    f.inputFolder = String(L"10 input");
    f.rootAttribute = String(L"CalibrationDataRoot");
    return f;
}

} // namespace

// Computed on first use: finding the data folder creates it, which loading the library should not do.
const KyrStartup::CalibrationFolders& KyrStartup::calibrationFolders()
{
    static const CalibrationFolders folders = makeCalibrationFolders();
    return folders;
}

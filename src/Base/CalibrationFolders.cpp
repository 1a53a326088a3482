/*
 * Joins the per-user data folder with fixed names and fills in the fixed configuration keys.
 */
#include "src/Base/CalibrationFolders.h"

#include "KyrFile/KyrFile.h"

KyrStartup::CalibrationFolders KyrStartup::calibrationFolders()
{
    using Vek_1_1::String;
    const String data = KyrFile::dataFolderPath(KyrFile::UserData);
    // Without a data folder the paths stay empty instead of starting at the file system root; the
    // input folder name and the keys are still set.
    const auto inData = [&data](const wchar_t* name) { return data.isNull() ? String(L"") : data + String(name); };
    CalibrationFolders f;
    f.networkStorageRoot = inData(L"/CalibrationDataNetwork");
    f.defaultRoot = inData(L"/CalibrationDataOV");
    f.userCalibrations = inData(L"/Calibrations");
    f.configFile = inData(L"/calibrationConfig.xml");
    f.inputFolder = String(L"10 input");
    f.rootAttribute = String(L"CalibrationDataRoot");
    f.networkAttribute = String(L"CalibrationDataNetwork");
    return f;
}

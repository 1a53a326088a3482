#include "src/Base/VgCalibrationFileBase.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "KyrFile/KyrFile.h"

#include <filesystem>
#include <system_error>

int VgCalibrationFileBase::init(bool create)
{
    const std::filesystem::path folder(VgCaptureDevice::calibrationFolder().wstr());
    std::error_code ec;
    if (create)
        std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec) ? 0 : 1;
}

int VgCalibrationFileBase::getCameraCalibDefaultCalib(Vek_1_1::String& path) const
{
    const std::filesystem::path folder(VgCaptureDevice::calibrationFolder().wstr());
    path = Vek_1_1::String((folder / L"ORVANDINE_Default.xml").wstring());
    return 0;
}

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

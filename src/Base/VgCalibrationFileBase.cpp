#include "src/Base/VgCalibrationFileBase.h"

#include "KyrDevice/VgCaptureDevice.h"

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

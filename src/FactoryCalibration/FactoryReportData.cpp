/*
 * Brings a destination folder up to date with the report files kept beside the host program. The
 * source path is derived from the program's own location, and a loop then decides for each file by
 * its time stamp whether to copy it. A file that fails to copy is logged and the loop goes on with
 * the next one.
 */
#include "src/FactoryCalibration/FactoryReportData.h"

#include "src/Base/VgLogging.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/HostSystem.h"

namespace FactoryCalibrationHelpers {

namespace fs = std::filesystem;
using Vek_1_1::String;

fs::path factoryReportFolder()
{
    const String folder = Tamv6m2p4i30t0::getDirectory(Tamv6m2p4i30t0::getApplicationFilePath());
    return fs::path(folder.wstr()) / "OrvandineProduction" / "FactoryReport";
}

int copyNewerFiles(const fs::path& source, const fs::path& destination)
{
    std::error_code ec;
    if (!fs::is_directory(source, ec))
        return 0;
    fs::create_directories(destination, ec);
    int copied = 0;
    // If the folder cannot be opened, the iterator starts at its end and the result is 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
        std::error_code fileError;
        if (!entry.is_regular_file(fileError))
            continue;
        const fs::path target = destination / entry.path().filename();
        // Equal time stamps count as up to date, so such a file is skipped.
        if (fs::exists(target, fileError) &&
            fs::last_write_time(target, fileError) >= fs::last_write_time(entry.path(), fileError))
            continue;
        std::string error;
        if (durable::copyFile(entry.path(), target, &error))
            ++copied;
        else
            KYR_LOG(5, L" the report file %hs was not copied: %hs", entry.path().string().c_str(), error.c_str());
    }
    return copied;
}

void copyReportData(const String& destination)
{
    const fs::path source = factoryReportFolder();
    const String command = String(L"xcopy \"") + String((source / "*").wstring()) + String(L"\" \"") + destination +
                           String(L"\"  /I /Y /D");
    KYR_LOG(1000, L" cmd: %s", command.c_str());
    // The number of copied files is not passed on, so the caller learns of failures only from the
    // log.
    copyNewerFiles(source, fs::path(destination.wstr()));
}

} // namespace FactoryCalibrationHelpers

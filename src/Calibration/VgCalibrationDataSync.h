// Moves the finished calibration data of one device from its local device
// folder (VgCalibrationFileBase::getRootPathCalibration) into its network
// folder (getNetworkStoragePath): every run folder is copied, the copy is
// checked file by file (size and CRC-32) and only when every run folder is
// safely on the network are the local run folders removed, and then the
// device folder when nothing else is left in it. A failed or wrong copy
// takes back the copies this call made and leaves the local data untouched.
// Local and network folders that lie inside one another are refused.
//
// Results (IOMessages codes): 0 moved; 2 no folders object; 4 the data is on
// the network but something stayed local (a run folder that could not be
// removed, or files of the device folder that were never transferred);
// 171 nothing moved (no network folder, no device folder, overlapping
// folders, or a copy that failed and was taken back). Each case is logged.
//
// Threads: synchronous on the caller's thread; no lock. The folder
// operations are injectable for tests of failures the file system cannot be
// made to show.
#pragma once

#include "src/Base/VgCalibrationFileBase.h"

#include "VekBase/SmartPtr.h"

#include <filesystem>
#include <functional>

class VgCalibrationDataSync {
public:
    struct FolderOperations {
        // Copies a folder tree into a folder that exists; false on failure.
        std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
        // Removes a folder with its contents; false when it is still there.
        std::function<bool(const std::filesystem::path& folder)> remove;
    };
    static FolderOperations fileSystemOperations();

    explicit VgCalibrationDataSync(FolderOperations operations = fileSystemOperations());

    // 2 for an empty pointer (the folders stay as they were), else 0.
    int setCalibrationFileBase(Vek_1_1::SmartPtr<VgCalibrationFileBase> folders);
    // The move; `qprs` goes through the "QPRs" level of the network storage.
    [[nodiscard]] int moveCurrentCalibration(bool qprs);

private:
    Vek_1_1::SmartPtr<VgCalibrationFileBase> m_calibrationFileBase;
    FolderOperations m_operations;
};

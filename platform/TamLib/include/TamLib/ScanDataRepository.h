// The scan repository of a model context: a directory with a "RawScans" folder.
#pragma once

#include "TamBase/Uuid.h"
#include "VekBase/File.h"
#include "VekBase/String.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class ScanDataRepository {
public:
    static constexpr const wchar_t* kRawScansFolder = L"RawScans";
    enum Mode { Existing = 0, ForWriting = 1 };

    // Creates the directory and its "RawScans" folder when missing.
    explicit ScanDataRepository(std::filesystem::path directory);

    // The path of the file `name` in the repository directory: with
    // Mode::Existing only when the file exists, with Mode::ForWriting always.
    // Empty when there is no such file or `name` is not a plain file name.
    Vek_1_1::String getMiscFilePath(const Vek_1_1::String& name, int mode = Existing) const;
    // The repository directory; null when it does not exist.
    const Vek_1_1::Directory* getDirectory() const;
    Vek_1_1::Directory rawScansDirectory() const;

    void informScanDeleted(const Uuid& scanId);
    std::vector<Uuid> deletedScans() const;

private:
    Vek_1_1::Directory m_directory;
    mutable std::mutex m_mutex;
    std::vector<Uuid> m_deleted;
};

} // namespace Tamv6m2p4i30t0

// The temporary files of unfinished whole-file writes (DurableFile) below a
// folder: a write that failed or ended must leave none.
#pragma once

#include "DurableFile/DurableFile.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace KyrTestSupport {

inline std::vector<std::filesystem::path> temporaryFilesBelow(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (durable::isTemporaryFile(it->path()) || it->path().extension() == ".tmp") found.push_back(it->path());
    return found;
}

} // namespace KyrTestSupport

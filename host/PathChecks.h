// Checks of the places the host program reads and writes, made at start-up
// before anything is written. Each throws std::runtime_error naming the path.
#pragma once

#include <filesystem>

namespace KyrHost {

// A file can be written at `file`: an existing regular file that may be
// written, or a missing one whose nearest existing folder may be written.
void checkWritableFile(const std::filesystem::path& file);
// A folder can be used at `folder`: an existing folder that may be written,
// or a missing one that can be created.
void checkWritableFolder(const std::filesystem::path& folder);
// Nothing, or a regular file, is at `file` (a folder or a device is refused).
void checkFileOrNothing(const std::filesystem::path& file);

} // namespace KyrHost

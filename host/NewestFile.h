// The newest regular file below a folder (recursively) that a test accepts,
// written at or after `since`; empty when none (or the folder cannot be read).
#pragma once

#include <filesystem>
#include <functional>

namespace KyrHost {

std::filesystem::path newestFileWhere(const std::filesystem::path& folder,
                                      const std::function<bool(const std::filesystem::path&)>& accepts,
                                      std::filesystem::file_time_type since = std::filesystem::file_time_type::min());

} // namespace KyrHost

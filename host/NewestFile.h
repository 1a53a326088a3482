// The newest regular file below a folder (recursively) that a test accepts,
// written at or after `since`; empty when none (or the folder cannot be read).
//
// Take `since` from fileClockNow, not from the clock itself: the file system
// stamps files with a coarse clock that lags the precise one by up to a
// tick, so a file written just after clock::now() can carry an earlier time.
#pragma once

#include <filesystem>
#include <functional>

namespace KyrHost {

std::filesystem::path newestFileWhere(const std::filesystem::path& folder,
                                      const std::function<bool(const std::filesystem::path&)>& accepts,
                                      std::filesystem::file_time_type since = std::filesystem::file_time_type::min());

// The time the file system stamps on a file written in `folder` now (it
// writes and removes a scratch file there); when it cannot, the clock's
// time one second ago.
std::filesystem::file_time_type fileClockNow(const std::filesystem::path& folder);

} // namespace KyrHost

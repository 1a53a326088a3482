/*
 * Walks a folder tree for the latest accepted file, and reads the file system's own clock by
 * stamping a scratch file. A caller takes the stamp first, lets files be written, then passes it
 * as `since`. Failures are not thrown by the walk's steps but end it, leaving the best match so
 * far.
 */
#include "NewestFile.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace KyrHost {

std::filesystem::path newestFileWhere(const std::filesystem::path& folder,
                                      const std::function<bool(const std::filesystem::path&)>& accepts,
                                      std::filesystem::file_time_type since)
{
    std::filesystem::path best;
    std::filesystem::file_time_type bestTime{};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file() || !accepts(it->path())) continue;
        const auto time = it->last_write_time(ec);
        // On equal times the file met first stays, as only a later time replaces it.
        if (time >= since && (best.empty() || time > bestTime)) {
            best = it->path();
            bestTime = time;
        }
    }
    return best;
}

std::filesystem::file_time_type fileClockNow(const std::filesystem::path& folder)
{
    const auto fallback = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    const std::filesystem::path probe = folder / (".clock-" + std::to_string(::getpid()));
    {
        // The inner scope closes the stream before the time is read and the probe removed.
        std::ofstream file(probe, std::ios::trunc);
        if (!file) return fallback;
    }
    std::error_code ec;
    const auto stamped = std::filesystem::last_write_time(probe, ec);
    const bool read = !ec;
    std::filesystem::remove(probe, ec);
    return read ? stamped : fallback;
}

} // namespace KyrHost

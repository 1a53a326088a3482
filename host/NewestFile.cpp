#include "NewestFile.h"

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
        if (time >= since && (best.empty() || time > bestTime)) {
            best = it->path();
            bestTime = time;
        }
    }
    return best;
}

} // namespace KyrHost

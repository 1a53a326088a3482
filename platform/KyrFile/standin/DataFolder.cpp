#include "KyrFile/KyrFile.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace KyrFile {

namespace {
std::filesystem::path userDataFolder()
{
    const auto env = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        return value && *value ? value : nullptr;
    };
    if (const char* own = env("KYR_DATA_HOME")) {
        return own;
    }
    std::filesystem::path base;
    if (const char* xdg = env("XDG_DATA_HOME")) {
        base = xdg;
    } else if (const char* home = env("HOME")) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / "Tarq" / "Kyr";
}
} // namespace

Vek_1_1::String getDataFolder(int kind)
{
    if (kind != UserData) {
        return {};
    }
    const std::filesystem::path folder = userDataFolder();
    if (folder.empty()) {
        return {};
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return Vek_1_1::String(folder.string());
}

} // namespace KyrFile

/*
 * Builds the user's data folder path from environment variables and, on request, creates it on
 * disk. An unknown kind, or an environment without a usable variable, gives an empty string and
 * creates nothing.
 */
#include "KyrFile/KyrFile.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace KyrFile {

namespace {
std::filesystem::path userDataFolder()
{
    const auto env = [](const char* name) -> const char* {
        // A variable set to empty text counts as unset, so the next candidate is tried.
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
        // HOME=/home/a, with the other two unset, gives a base of /home/a/.local/share.
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / "Tarq" / "Kyr";
}
} // namespace

Vek_1_1::String dataFolderPath(int kind)
{
    std::filesystem::path folder;
    if (kind == UserData) folder = userDataFolder();
    if (kind == CalibrationPlates && !userDataFolder().empty()) folder = userDataFolder() / "CalibrationPlates";
    return folder.empty() ? Vek_1_1::String() : Vek_1_1::String(folder.string());
}

Vek_1_1::String getDataFolder(int kind)
{
    const Vek_1_1::String folder = dataFolderPath(kind);
    if (!folder.isNull()) {
        std::error_code ignored;
        // A failed creation is not reported: the path is returned either way.
        std::filesystem::create_directories(folder.stringAnsi(), ignored);
    }
    return folder;
}

} // namespace KyrFile

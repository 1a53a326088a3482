/*
 * Tests whether a file or folder could be written, without creating anything. An existing target
 * is checked for its type and write permission. For a missing one the check moves up to the
 * nearest existing ancestor, which must be a writable folder, since the missing levels would be
 * created below it.
 */
#include "PathChecks.h"

#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace KyrHost {

namespace fs = std::filesystem;

namespace {

bool mayWrite(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

// The nearest existing path at or above `path` ("." for a relative path without one).
fs::path nearestExisting(const fs::path& path)
{
    // Made absolute first so that a bare file name has parents to climb through.
    std::error_code ec;
    for (fs::path p = fs::absolute(path, ec); !p.empty(); p = p.parent_path()) {
        // symlink_status does not follow links, so a dangling link counts as existing and stops
        // the climb; checkCreatable then refuses it as not a folder.
        if (fs::exists(fs::symlink_status(p, ec))) return p;
        // The file system's root is its own parent, so without this the loop would not end.
        if (p == p.parent_path()) break;
    }
    return fs::path(".");
}

void checkCreatable(const fs::path& path)
{
    // For "/a/b/c.txt" where only "/a" exists, it is "/a" that must be a writable folder.
    const fs::path existing = nearestExisting(path);
    std::error_code ec;
    if (!fs::is_directory(existing, ec))
        throw std::runtime_error(path.string() + ": cannot be created: " + existing.string() + " is not a folder");
    if (!mayWrite(existing))
        throw std::runtime_error(path.string() + ": cannot be created: the folder " + existing.string() +
                                 " cannot be written");
}

} // namespace

void checkFileOrNothing(const fs::path& file)
{
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw std::runtime_error(file.string() + ": not a regular file");
}

void checkWritableFile(const fs::path& file)
{
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) return checkCreatable(file);
    checkFileOrNothing(file);
    if (!mayWrite(file)) throw std::runtime_error(file.string() + ": the file cannot be written");
}

void checkWritableFolder(const fs::path& folder)
{
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) return checkCreatable(folder);
    if (!fs::is_directory(status)) throw std::runtime_error(folder.string() + ": not a folder");
    if (!mayWrite(folder)) throw std::runtime_error(folder.string() + ": the folder cannot be written");
}

} // namespace KyrHost

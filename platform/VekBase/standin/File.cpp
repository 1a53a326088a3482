/*
 * Wraps std::filesystem paths in item, file and directory operations that report failure through
 * their return value. The filesystem calls that touch the disk take an error_code, so a failed
 * query shows as false or a fallback instead of an exception. An empty path stands for no item:
 * existence checks and creation reject it, and joining an unacceptable name to a directory
 * produces it.
 */
#include "VekBase/File.h"

#include "DurableFile/DurableFile.h"
#include "VekBase/Format.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Vek_1_1 {

std::filesystem::path FileSystemItem::pathFromString(const String& text)
{
    std::string s = text.stringAnsi();
    // Both separator styles are accepted on input, so "a\b" and "a/b" name the same path on every
    // platform.
    for (char& c : s)
        if (c == '\\') c = '/';
    return fs::path(s);
}

bool FileSystemItem::exists() const
{
    std::error_code ec;
    return !m_path.empty() && fs::exists(m_path, ec);
}

String FileSystemItem::getFullPath() const
{
    if (m_path.empty()) return String(L"");
    std::error_code ec;
    fs::path abs = fs::absolute(m_path, ec);
    // If no absolute path can be formed, the stored one is used. Normalising is purely textual:
    // "a/../b" becomes "b" without looking at links on disk.
    return String(std::string_view((ec ? m_path : abs).lexically_normal().string()));
}

String FileSystemItem::getName() const { return String(std::string_view(m_path.filename().string())); }

bool FileSystemItem::stat(std::int64_t& mtimeSeconds) const
{
    std::error_code ec;
    const auto t = fs::last_write_time(m_path, ec);
    if (ec) return false;
    const auto sys = std::chrono::file_clock::to_sys(t);
    // Counts from the system clock's epoch and drops fractions of a second. The output is left
    // untouched when the time cannot be read.
    mtimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    return true;
}

// Accepts a name only if it adds exactly one level to a path. Separators, "..", or a drive-like
// "c:x" could lead a join somewhere other than directly below the directory.
bool isPlainPathLevel(const String& name)
{
    if (name.isEmpty()) return false;
    const std::wstring_view v = name.view();
    if (v == L"." || v == L"..") return false;
    for (wchar_t c : v)
        if (c == L'/' || c == L'\\' || c == L'\0' || c == L':') return false;
    return true;
}

bool File::exists() const
{
    std::error_code ec;
    return !m_path.empty() && fs::is_regular_file(m_path, ec);
}

Directory File::getDirectory() const { return Directory(m_path.parent_path()); }

String File::getExtension() const
{
    std::string ext = m_path.extension().string();
    // The library's extension includes the dot, which is dropped here: "a.tar.gz" gives "gz".
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return String(std::string_view(ext));
}

File File::replaceExtension(const String& ext) const
{
    fs::path p = m_path;
    // The extension is expected without its dot, and an empty one removes the present extension:
    // "a.txt" becomes "a".
    p.replace_extension(ext.isEmpty() ? fs::path() : fs::path("." + ext.stringAnsi()));
    return File(p);
}

bool File::copy(const File& target) const
{
    std::error_code ec;
    // Never overwrites: anything already at the target, even a directory, makes the copy fail.
    if (!exists() || target.m_path.empty() || fs::exists(target.m_path, ec)) return false;
    return durable::copyFile(m_path, target.m_path);
}

bool File::create() const
{
    if (m_path.empty()) return false;
    std::error_code ec;
    if (m_path.has_parent_path()) fs::create_directories(m_path.parent_path(), ec);
    if (exists()) return true;
    // Append mode creates a missing file but would not empty one that appeared since the check
    // above.
    std::ofstream out(m_path, std::ios::app);
    return out.good();
}

bool File::remove() const
{
    std::error_code ec;
    return fs::remove(m_path, ec);
}

bool Directory::exists() const
{
    std::error_code ec;
    return !m_path.empty() && fs::is_directory(m_path, ec);
}

Directory Directory::appendLevel(const String& level) const
{
    if (!isPlainPathLevel(level)) return Directory();
    return Directory(m_path / fs::path(level.stringAnsi()));
}

File Directory::file(const String& name) const
{
    if (!isPlainPathLevel(name)) return File();
    return File(m_path / fs::path(name.stringAnsi()));
}

bool Directory::create() const
{
    if (m_path.empty()) return false;
    std::error_code ec;
    fs::create_directories(m_path, ec);
    // create_directories returns false when the directory is already there, so the answer comes
    // from checking the result instead.
    return exists();
}

} // namespace Vek_1_1

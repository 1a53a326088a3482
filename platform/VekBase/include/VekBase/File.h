// File-system paths of the base library, on std::filesystem.
#pragma once

#include "VekBase/String.h"

#include <cstdint>
#include <filesystem>

namespace Vek_1_1 {

class FileSystemItem {
public:
    FileSystemItem() = default;
    explicit FileSystemItem(std::filesystem::path path) : m_path(std::move(path)) {}

    // Accepts '/' and '\' as separators.
    static std::filesystem::path pathFromString(const String& text);

    bool exists() const;
    bool isEmpty() const { return m_path.empty(); }
    String getFullPath() const;  // absolute, normalised
    String getName() const;      // last level
    const std::filesystem::path& path() const { return m_path; }
    // Modification time in seconds since the epoch; false when missing.
    bool stat(std::int64_t& mtimeSeconds) const;

protected:
    std::filesystem::path m_path;
};

class Directory;

class File : public FileSystemItem {
public:
    File() = default;
    explicit File(std::filesystem::path path) : FileSystemItem(std::move(path)) {}
    static File fromString(const String& text) { return File(pathFromString(text)); }

    bool exists() const;  // a regular file
    Directory getDirectory() const;
    String getExtension() const;  // without the dot
    // The same path with its extension replaced (`ext` without the dot).
    File replaceExtension(const String& ext) const;
    // Copies to `target`; never overwrites an existing file. False on failure.
    bool copy(const File& target) const;
    // Creates an empty file (and missing parent folders); keeps an existing one.
    bool create() const;
    bool remove() const;
};

class Directory : public FileSystemItem {
public:
    Directory() = default;
    explicit Directory(std::filesystem::path path) : FileSystemItem(std::move(path)) {}
    static Directory fromString(const String& text) { return Directory(pathFromString(text)); }

    bool exists() const;  // a directory
    // One level further down. `level` must be a single plain name: separators,
    // "." and ".." are refused (the result is then empty).
    Directory appendLevel(const String& level) const;
    File file(const String& name) const;  // same rule as appendLevel
    // Creates the directory and its parents; true when it exists afterwards.
    bool create() const;
};

// True when `name` is usable as one level of a path (no separators, not "." or "..", no NUL).
bool isPlainPathLevel(const String& name);

} // namespace Vek_1_1

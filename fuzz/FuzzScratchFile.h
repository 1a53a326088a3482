// A file of the memory file system that a fuzz target writes each input to,
// under the name a user would give it; its folder is removed at the end of
// the run.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz_support {

inline std::filesystem::path scratchFile(const std::string& name, const void* data, std::size_t size)
{
    struct Folder {
        const std::filesystem::path path =
            std::filesystem::path("/dev/shm") / ("kyr_fuzz_storage_" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() { std::filesystem::remove_all(path); }
    };
    static const Folder folder;
    const std::filesystem::path file = folder.path / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

} // namespace fuzz_support

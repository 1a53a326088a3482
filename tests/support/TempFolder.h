// A folder of its own in the temporary folder for scratch files; it goes,
// with everything in it, when the object goes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace KyrTestSupport {

class ScratchFolder {
public:
    // `<temporary folder>/<prefix>_<process id>`, made empty.
    explicit ScratchFolder(const std::string& prefix)
        : m_path(std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(::getpid())))
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace KyrTestSupport

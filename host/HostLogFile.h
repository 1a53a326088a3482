// Writes the host log to a file, one line per entry:
// "level<TAB>file:line<TAB>function<TAB>text".
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>

namespace KyrHost {

class HostLogFile {
public:
    // Throws std::runtime_error naming the file when it cannot be opened.
    explicit HostLogFile(const std::filesystem::path& file);
    ~HostLogFile();  // detaches from the host log
    HostLogFile(const HostLogFile&) = delete;
    HostLogFile& operator=(const HostLogFile&) = delete;

private:
    std::mutex m_mutex;
    std::ofstream m_out;
};

} // namespace KyrHost

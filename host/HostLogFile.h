// Writes the host log to a file, one line per entry:
// "level<TAB>file:line<TAB>function<TAB>text".
#pragma once

#include "VekBase/String.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <source_location>

namespace KyrHost {

// A line of the host program's own in the host log, at the caller's place.
void hostLog(int level, const Vek_1_1::String& text, std::source_location where = std::source_location::current());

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

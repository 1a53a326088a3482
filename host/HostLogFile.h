// Writes the host log to a file, one line per entry:
// "level<TAB>file:line<TAB>function<TAB>text".
#pragma once

#include "VekBase/String.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace Tamv6m2p4i30t0 {
struct LogLine;
}

namespace KyrHost {

// A line of the host program's own in the host log, at the caller's place.
void hostLog(int level, const Vek_1_1::String& text, const char* file = __builtin_FILE(), int line = __builtin_LINE());

class HostLogFile {
public:
    // Starts with the lines the host log holds already. Throws
    // std::runtime_error naming the file when it cannot be opened.
    explicit HostLogFile(const std::filesystem::path& file);
    ~HostLogFile();  // detaches from the host log
    HostLogFile(const HostLogFile&) = delete;
    HostLogFile& operator=(const HostLogFile&) = delete;

    // Empty while every line reached the file; else what failed first (the
    // file and the system's cause, e.g. a full disk). Lines after a failure
    // are not written.
    std::string error() const;

private:
    void write(const Tamv6m2p4i30t0::LogLine& line);

    const std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::ofstream m_out;
    std::string m_error;
};

} // namespace KyrHost

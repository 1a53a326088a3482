/*
 * Copies host log entries to a text file: the constructor replays the lines already held, then
 * hooks later ones into the same write(), which keeps its first failure for error().
 */
#include "HostLogFile.h"

#include "TamLib/Models.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;

void hostLog(int level, const Vek_1_1::String& text, const char* file, int line)
{
    Tam::Models::appendLogMsgExt(text, level, file, line, "kyr_host");
}

namespace {
void writeLine(std::ostream& out, const Tam::LogLine& line)
{
    out << line.level << '\t' << line.file << ':' << line.line << '\t' << line.function << '\t'
        << line.text.stringAnsi() << '\n';
}
} // namespace

HostLogFile::HostLogFile(const std::filesystem::path& file) : m_file(file)
{
    if (file.has_parent_path()) {
        std::error_code ignored;
        // A folder that could not be made shows up as a failed open below.
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    m_out.open(file, std::ios::out | std::ios::trunc);
    if (!m_out) {
        throw std::runtime_error(file.string() + ": cannot open the log file for writing");
    }
    for (const Tam::LogLine& line : Tam::Models::logLines()) write(line);
    Tam::Models::setLogHook([this](const Tam::LogLine& line) { write(line); });
}

void HostLogFile::write(const Tam::LogLine& line)
{
    std::lock_guard lock(m_mutex);
    if (!m_error.empty()) return;
    // Cleared so that the cause appended below is not left over from an earlier call.
    errno = 0;
    writeLine(m_out, line);
    // Flushing each line reveals a full disk at once, not when the buffer fills.
    if (!m_out.flush())
        m_error = m_file.string() + ": the host log could not be written" +
                  (errno ? std::string(": ") + std::strerror(errno) : std::string());
}

std::string HostLogFile::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

HostLogFile::~HostLogFile()
{
    // The hook captured this object's pointer, so it must not outlive it.
    Tam::Models::setLogHook(nullptr);
}

} // namespace KyrHost

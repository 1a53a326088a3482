#include "HostLogFile.h"

#include "TamLib/Models.h"

#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;

void hostLog(int level, const Vek_1_1::String& text, std::source_location where)
{
    Tam::Models::appendLogMsgExt(text, level, where.file_name(), static_cast<int>(where.line()), "kyr_host");
}

HostLogFile::HostLogFile(const std::filesystem::path& file)
{
    if (file.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    m_out.open(file, std::ios::out | std::ios::trunc);
    if (!m_out) {
        throw std::runtime_error(file.string() + ": cannot open the log file for writing");
    }
    Tam::Models::setLogHook([this](const Tam::LogLine& line) {
        std::lock_guard lock(m_mutex);
        m_out << line.level << '\t' << line.file << ':' << line.line << '\t' << line.function << '\t'
              << line.text.stringAnsi() << '\n';
        m_out.flush();
    });
}

HostLogFile::~HostLogFile()
{
    Tam::Models::setLogHook(nullptr);
}

} // namespace KyrHost

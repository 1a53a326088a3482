/*
 * Creates a uniquely named directory, below `parent` or the system's temporary directory, and
 * deletes it with its contents on destruction.
 */
#include "TamLib/TempDirectory.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace Tamv6m2p4i30t0 {

TempDirectory::TempDirectory(const Vek_1_1::Directory* parent)
{
    std::error_code ec;
    const std::filesystem::path below = parent ? parent->path() : std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::string pattern = (below / "kyr-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` then holds the real path. On
    // failure m_directory stays empty.
    if (::mkdtemp(pattern.data())) m_directory = Vek_1_1::Directory(pattern);
}

TempDirectory::~TempDirectory()
{
    std::error_code ec;
    if (!m_directory.isEmpty()) std::filesystem::remove_all(m_directory.path(), ec);
}

} // namespace Tamv6m2p4i30t0

#include "TamLib/ScanDataRepository.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Directory;
using Vek_1_1::String;

ScanDataRepository::ScanDataRepository(std::filesystem::path directory) : m_directory(std::move(directory))
{
    m_directory.create();
    rawScansDirectory().create();
}

String ScanDataRepository::getMiscFilePath(const String& name, int mode) const
{
    const Vek_1_1::File file = m_directory.file(name);
    if (file.isEmpty()) return String(L"");
    if (mode == Existing && !file.exists()) return String(L"");
    return file.getFullPath();
}

const Directory* ScanDataRepository::getDirectory() const { return m_directory.exists() ? &m_directory : nullptr; }

Directory ScanDataRepository::rawScansDirectory() const { return m_directory.appendLevel(String(kRawScansFolder)); }

void ScanDataRepository::informScanDeleted(const Uuid& scanId)
{
    std::lock_guard lock(m_mutex);
    m_deleted.push_back(scanId);
}

std::vector<Uuid> ScanDataRepository::deletedScans() const
{
    std::lock_guard lock(m_mutex);
    return m_deleted;
}

} // namespace Tamv6m2p4i30t0

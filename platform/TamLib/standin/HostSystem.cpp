#include "TamLib/HostSystem.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace Tamv6m2p4i30t0 {

namespace {

std::mutex& applicationPathMutex()
{
    static std::mutex m;
    return m;
}

Vek_1_1::String& applicationPathSlot()
{
    static Vek_1_1::String path;
    return path;
}

std::optional<VersionNum>& versionSlot()
{
    static std::optional<VersionNum> version;
    return version;
}

} // namespace

Vek_1_1::String getTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return Vek_1_1::String(std::string_view(folder));
}

Vek_1_1::String getApplicationFilePath()
{
    {
        const std::lock_guard lock(applicationPathMutex());
        if (!applicationPathSlot().isEmpty()) return applicationPathSlot();
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? Vek_1_1::String(L"") : Vek_1_1::String(std::string_view(self.string()));
}

void setApplicationFilePath(const Vek_1_1::String& path)
{
    const std::lock_guard lock(applicationPathMutex());
    applicationPathSlot() = path;
}

Vek_1_1::String getDirectory(const Vek_1_1::String& filePath)
{
    std::string text = filePath.stringAnsi();
    const std::size_t cut = text.find_last_of("/\\");
    if (cut == std::string::npos) return Vek_1_1::String(L"");
    return Vek_1_1::String(std::string_view(text.substr(0, cut + 1)));
}

Vek_1_1::String VersionNum::getReleaseNumbers() const { return Vek_1_1::String::format(L"%d.%d.%d", major, minor, release); }

std::mutex& Version::versionProtect()
{
    static std::mutex m;
    return m;
}

const VersionNum* Version::current()
{
    const std::optional<VersionNum>& v = versionSlot();
    return v ? &*v : nullptr;
}

void Version::setCurrent(const VersionNum* version)
{
    const std::lock_guard lock(versionProtect());
    if (version) versionSlot() = *version;
    else versionSlot().reset();
}

} // namespace Tamv6m2p4i30t0

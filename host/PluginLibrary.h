// The plug-in library, loaded with dlopen. Loading checks every export the
// host calls before anything of the library runs beyond its load-time
// registrations.
#pragma once

#include "TamLib/PluginEntry.h"

#include <filesystem>

namespace KyrHost {

class PluginLibrary {
public:
    // Throws std::runtime_error naming the file when it cannot be loaded or
    // lacks an export.
    explicit PluginLibrary(const std::filesystem::path& file);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::filesystem::path& file() const noexcept { return m_file; }
    bool attach();
    bool init(Tamv6m2p4i30t0::PluginInitRecord* record, int argc, wchar_t** argv);
    bool postInit(Tamv6m2p4i30t0::PluginInitRecord* record);
    // Detaches once after a successful attach.
    void detach();
    // An export the host uses only when present; null when the library lacks it.
    void* findSymbol(const char* name) const;

private:
    void* symbol(const char* name);

    std::filesystem::path m_file;
    void* m_handle = nullptr;
    Tamv6m2p4i30t0::PluginEntry::AttachFunction m_attach = nullptr;
    Tamv6m2p4i30t0::PluginEntry::DetachFunction m_detach = nullptr;
    Tamv6m2p4i30t0::PluginEntry::InitFunction m_init = nullptr;
    Tamv6m2p4i30t0::PluginEntry::PostInitFunction m_postInit = nullptr;
    bool m_attached = false;
};

} // namespace KyrHost

/*
 * Loads the plug-in's shared library and forwards calls to its four entry points. The constructor
 * resolves all four, so an object that exists has each of them. attach records its success, and
 * that flag decides whether detach, called directly or by the destructor, reaches the library.
 */
#include "PluginLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace KyrHost {

namespace PE = Tamv6m2p4i30t0::PluginEntry;

PluginLibrary::PluginLibrary(const std::filesystem::path& file) : m_file(file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        throw std::runtime_error(file.string() + ": plug-in library not found");
    }
    // RTLD_NOW makes an unresolved symbol fail here with a message, not at a later call;
    // RTLD_LOCAL keeps the library's symbols out of later loads' lookups.
    m_handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = ::dlerror();
        throw std::runtime_error(file.string() + ": cannot load the plug-in library: " + (why ? why : "unknown error"));
    }
    // The destructor does not run for a constructor that throws, so the handle is closed here.
    try {
        m_attach = reinterpret_cast<PE::AttachFunction>(symbol(PE::kAttach));
        m_detach = reinterpret_cast<PE::DetachFunction>(symbol(PE::kDetach));
        m_init = reinterpret_cast<PE::InitFunction>(symbol(PE::kInit));
        m_postInit = reinterpret_cast<PE::PostInitFunction>(symbol(PE::kPostInit));
    } catch (...) {
        ::dlclose(m_handle);
        throw;
    }
}

PluginLibrary::~PluginLibrary()
{
    // Must precede dlclose, which may unmap the code m_detach points to.
    detach();
    ::dlclose(m_handle);
}

void* PluginLibrary::symbol(const char* name)
{
    void* address = findSymbol(name);
    if (!address) {
        throw std::runtime_error(m_file.string() + ": not a compatible plug-in library: the export '" +
                                 std::string(name) + "' is missing");
    }
    return address;
}

void* PluginLibrary::findSymbol(const char* name) const
{
    ::dlerror();
    return ::dlsym(m_handle, name);
}

bool PluginLibrary::attach()
{
    m_attached = m_attach(m_handle) == 1;
    return m_attached;
}

bool PluginLibrary::init(Tamv6m2p4i30t0::PluginInitRecord* record, int argc, wchar_t** argv)
{
    return m_init(record, argc, argv) == 1;
}

bool PluginLibrary::postInit(Tamv6m2p4i30t0::PluginInitRecord* record)
{
    return m_postInit(record) == 1;
}

void PluginLibrary::detach()
{
    if (m_attached) {
        // Cleared before the call, so a repeated or nested detach does nothing.
        m_attached = false;
        m_detach();
    }
}

} // namespace KyrHost

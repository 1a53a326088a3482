// The plug-in library's exports: the functions the host calls when it loads,
// starts and unloads the library.
#include "src/Plugin/KyrLibrary.h"

#define KYR_EXPORT extern "C" __attribute__((visibility("default")))

KYR_EXPORT int TamLibraryAttach(void* instance) { return KyrLibrary::attach(instance); }

KYR_EXPORT int TamLibraryDetach() { return KyrLibrary::detach(); }

KYR_EXPORT int TamInit(Tamv6m2p4i30t0::PluginInitRecord* record, int argc, wchar_t** argv)
{
    return KyrLibrary::tamInit(record, argc, argv);
}

KYR_EXPORT int TarqPostInit(Tamv6m2p4i30t0::PluginInitRecord* record) { return KyrLibrary::tarqPostInit(record); }

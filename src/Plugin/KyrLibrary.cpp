/*
 * Brings the plug-in up and down and passes the host's two initialisation calls to it. attach has
 * to succeed first: it prepares the resource module and sets up the plug-in that takeRecord later
 * looks up. detach undoes this, destroying the plug-in before the resource module is closed.
 */
#include "src/Plugin/KyrLibrary.h"

#include "src/Base/VgLogging.h"
#include "src/Devices/UIState.h"
#include "src/Plugin/KyrPlugin.h"

namespace {
KyrExtensionModule g_extension;

// Steps 1 to 3 of both initialisation functions.
KyrPlugin* takeRecord(Tamv6m2p4i30t0::PluginInitRecord* record)
{
    KyrPlugin* plugin = KyrPlugin::plugin(nullptr);
    // A missing record or plug-in gives null, which both initialisation functions answer with -1;
    // attach reports failure as 0 instead.
    if (!record || !plugin) return nullptr;
    plugin->setInitInfo(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::PluginInitRecord>(record));
    record->setName(Vek_1_1::String(L"KyrPlugin"));
    return plugin;
}
} // namespace

namespace KyrLibrary {

int attach(void* instance)
{
    Vek_1_1::Module& module = KyrPlugin::resourceModule();
    module.internalInit(instance);
    // Failing here leaves g_extension untouched and no plug-in set up.
    if (!module.isInitialised()) return 0;
    g_extension = KyrExtensionModule{};
    g_extension.instance = instance;
    g_extension.initialised = true;
    if (!KyrPlugin::plugin(&g_extension)) return 0;
    if (const auto ui = KyrStartup::uiState()) ui->watchConnections(true);
    KYR_LOG(1000, L"KyrPlugin: library attached");
    return 1;
}

int detach()
{
    KYR_LOG(1000, L"KyrPlugin: library detached");
    // No connection events into a plug-in that goes.
    if (const auto ui = KyrStartup::uiState()) ui->watchConnections(false);
    KyrPlugin::destroy();
    g_extension = KyrExtensionModule{};
    KyrPlugin::resourceModule().internalTerm();
    return 1;
}

int tamInit(Tamv6m2p4i30t0::PluginInitRecord* record, int argc, wchar_t** argv)
{
    KyrPlugin* plugin = takeRecord(record);
    if (!plugin) return -1;
    KYR_LOG(1000, L"KyrPlugin: TamInit with %d start arguments", argc);
    // Argument 0 is skipped, and a null argv or a null entry ends the list even when argc is
    // larger.
    for (int i = 1; i < argc && argv && argv[i]; ++i) KYR_LOG(1000, L"KyrPlugin: start argument %d: %s", i, argv[i]);
    return plugin->initPlugin(argc, argv) ? 1 : -1;
}

int tarqPostInit(Tamv6m2p4i30t0::PluginInitRecord* record)
{
    KyrPlugin* plugin = takeRecord(record);
    if (!plugin) return -1;
    KYR_LOG(1000, L"KyrPlugin: TarqPostInit");
    return plugin->postInit() ? 1 : -1;
}

} // namespace KyrLibrary

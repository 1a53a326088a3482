/*
 * Turns the host's attach, init and detach calls into calls on the resource module and the plug-in
 * object, and reports the outcome as an integer. attach fills g_extension and hands its address to
 * KyrPlugin; the two init functions then fetch the plug-in with a null argument, store the host's
 * record in it and run their own start step.
 */
#include "plugin/KyrLibrary.h"

#include "plugin/KyrPlugin.h"

namespace {
KyrExtensionModule g_extension;

// Steps 1 to 3 of both initialisation functions.
KyrPlugin* takeRecord(Tamv6m2p4i30t0::PluginInitRecord* record)
{
    KyrPlugin* plugin = KyrPlugin::plugin(nullptr);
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
    if (!module.isInitialised()) return 0;
    g_extension = KyrExtensionModule{};
    g_extension.instance = instance;
    g_extension.initialised = true;
    return KyrPlugin::plugin(&g_extension) ? 1 : 0;
}

int detach()
{
    // The plug-in goes first because attach gave it the address of g_extension, which the next
    // line resets.
    KyrPlugin::destroy();
    g_extension = KyrExtensionModule{};
    KyrPlugin::resourceModule().internalTerm();
    return 1;
}

int tamInit(Tamv6m2p4i30t0::PluginInitRecord* record, int argc, wchar_t** argv)
{
    KyrPlugin* plugin = takeRecord(record);
    return plugin && plugin->initPlugin(argc, argv) ? 1 : -1;
}

int tarqPostInit(Tamv6m2p4i30t0::PluginInitRecord* record)
{
    KyrPlugin* plugin = takeRecord(record);
    return plugin && plugin->postInit() ? 1 : -1;
}

} // namespace KyrLibrary

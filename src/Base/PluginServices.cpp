#include "src/Base/PluginServices.h"

#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"
#include "src/Base/PluginResources.h"

#include "VekBase/TamClass.h"

#include <atomic>

using Vek_1_1::SmartPtr;

namespace {
// Written on the host's main thread only (attach, detach); read from any thread.
std::atomic<PluginServices*> g_services{nullptr};
} // namespace

PluginServices* PluginServices::registered() { return g_services.load(std::memory_order_acquire); }

void PluginServices::registerServices(PluginServices* services)
{
    g_services.store(services, std::memory_order_release);
}

SmartPtr<Options> PluginServices::opts()
{
    const PluginServices* services = registered();
    return services ? services->currentOptions() : SmartPtr<Options>();
}

SmartPtr<KyrCmdDispatcher> PluginServices::dispatcher()
{
    const PluginServices* services = registered();
    return services ? services->cmdDispatcher() : SmartPtr<KyrCmdDispatcher>();
}

SmartPtr<Tamv6m2p4i30t0::FunctorThread> PluginServices::worker(int index)
{
    const PluginServices* services = registered();
    return services ? services->functorThread(index) : SmartPtr<Tamv6m2p4i30t0::FunctorThread>();
}

MainVideoLoop* PluginServices::loop()
{
    const PluginServices* services = registered();
    return services ? services->liveLoop() : nullptr;
}

Vek_1_1::Module& PluginServices::resourceModule()
{
    static Vek_1_1::Module module(Vek_1_1::String(L"KyrPlugin"));
    static const bool withResources = (addPluginStringResources(module), addPluginCommandResources(module), true);
    (void)withResources;
    return module;
}

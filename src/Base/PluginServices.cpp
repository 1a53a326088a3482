#include "src/Base/PluginServices.h"

#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"
#include "src/Base/PluginResources.h"

#include "VekBase/TamClass.h"

#include <mutex>
#include <shared_mutex>

using Vek_1_1::SmartPtr;

namespace {
// The registration against the accessors' calls: an accessor calls the
// services under the shared lock, the registration and the services' changes
// take it alone, so that the plug-in object is not changed or deleted under a
// call from another thread (the connection watcher's). The services' getters
// take no lock.
std::shared_mutex g_servicesMutex;
PluginServices* g_services = nullptr; // under g_servicesMutex
} // namespace

template <class Result, class Call>
Result PluginServices::callRegistered(Call&& call)
{
    std::shared_lock lock(g_servicesMutex);
    return g_services ? call(*g_services) : Result();
}

PluginServices* PluginServices::registered()
{
    std::shared_lock lock(g_servicesMutex);
    return g_services;
}

void PluginServices::registerServices(PluginServices* services)
{
    std::unique_lock lock(g_servicesMutex);
    g_services = services;
}

std::unique_lock<std::shared_mutex> PluginServices::changingServices()
{
    return std::unique_lock(g_servicesMutex);
}

SmartPtr<Options> PluginServices::opts()
{
    return callRegistered<SmartPtr<Options>>([](const PluginServices& s) { return s.currentOptions(); });
}

SmartPtr<KyrCmdDispatcher> PluginServices::dispatcher()
{
    return callRegistered<SmartPtr<KyrCmdDispatcher>>([](const PluginServices& s) { return s.cmdDispatcher(); });
}

SmartPtr<Tamv6m2p4i30t0::FunctorThread> PluginServices::worker(int index)
{
    return callRegistered<SmartPtr<Tamv6m2p4i30t0::FunctorThread>>(
        [index](const PluginServices& s) { return s.functorThread(index); });
}

SmartPtr<Tamv6m2p4i30t0::FunctorThread> PluginServices::worker(PluginWorker role)
{
    return worker(static_cast<int>(role));
}

MainVideoLoop* PluginServices::loop()
{
    return callRegistered<MainVideoLoop*>([](const PluginServices& s) { return s.liveLoop(); });
}

Vek_1_1::Module& PluginServices::resourceModule()
{
    static Vek_1_1::Module module(Vek_1_1::String(L"KyrPlugin"));
    static const bool withResources = (addPluginStringResources(module), addPluginCommandResources(module), true);
    (void)withResources;
    return module;
}

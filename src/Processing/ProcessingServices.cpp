#include "src/Processing/ProcessingServices.h"

#include "src/Base/PluginOption.h"

namespace Tamv6m2p4i30t0 {

int processingOption(const wchar_t* key, int defaultValue) { return pluginOption(key, defaultValue); }
double processingOption(const wchar_t* key, double defaultValue) { return pluginOption(key, defaultValue); }
bool processingOption(const wchar_t* key, bool defaultValue) { return pluginOption(key, defaultValue); }

Vek_1_1::SmartPtr<FunctorThread> processingWorker(PluginWorker role)
{
    return PluginServices::worker(role);
}

} // namespace Tamv6m2p4i30t0

// What the processing steps and scan creators take from the plug-in: its
// named options (read at the moment of use by catalog key, created with the
// catalog's default on the first read) and its worker threads. Without a
// plug-in (a unit test, a tool) the defaults answer and there is no worker.
#pragma once

#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "TamLib/FunctorThread.h"
#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0 {

template <class T>
T processingOption(const OptionKey<std::type_identity_t<T>>& key)
{
    return pluginOption<T>(key);
}

// The plug-in's worker of that role; null without a plug-in.
Vek_1_1::SmartPtr<FunctorThread> processingWorker(PluginWorker role);

} // namespace Tamv6m2p4i30t0

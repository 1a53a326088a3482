/*
 * Fetches a worker thread for the processing steps from the plug-in's services.
 */
#include "src/Processing/ProcessingServices.h"

#include "src/Base/PluginOption.h"

namespace Tamv6m2p4i30t0 {


Vek_1_1::SmartPtr<FunctorThread> processingWorker(PluginWorker role)
{
    return PluginServices::worker(role);
}

} // namespace Tamv6m2p4i30t0

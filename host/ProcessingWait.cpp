#include "ProcessingWait.h"

#include "PluginLibrary.h"

#include "src/Processing/KyrMainJobApi.h"

namespace KyrHost {

ProcessingWait waitForProcessing(const PluginLibrary& library, const std::function<void()>& serve)
{
    const auto idle = reinterpret_cast<KyrJobWorkerIdleFunction>(library.findSymbol("KyrJobWorkerIdle"));
    if (!idle) return ProcessingWait::NoPlugin;
    for (int idleSeen = 0; idleSeen < 2;) {
        serve();
        const int answer = idle(0.02);
        if (answer < 0) return ProcessingWait::NoPlugin;
        idleSeen = answer == 1 ? idleSeen + 1 : 0;
    }
    return ProcessingWait::Idle;
}

} // namespace KyrHost

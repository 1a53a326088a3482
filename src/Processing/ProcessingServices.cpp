#include "src/Processing/ProcessingServices.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

namespace Tamv6m2p4i30t0 {

namespace {
template <class T>
T readOption(const wchar_t* key, const T& defaultValue)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<T>(*options, Vek_1_1::String(key), defaultValue) : defaultValue;
}
} // namespace

int processingOption(const wchar_t* key, int defaultValue) { return readOption(key, defaultValue); }
double processingOption(const wchar_t* key, double defaultValue) { return readOption(key, defaultValue); }
bool processingOption(const wchar_t* key, bool defaultValue) { return readOption(key, defaultValue); }

Vek_1_1::SmartPtr<FunctorThread> processingWorker(int index)
{
    return PluginServices::worker(index);
}

} // namespace Tamv6m2p4i30t0

/*
 * Keeps the sink in a function-local static behind a mutex, so attaching it and sending messages
 * may happen on different threads.
 */
#include "src/Devices/VgUserMessage.h"

#include "src/Base/VgLogging.h"

#include <mutex>

namespace VgUserMessage {

namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
Sink& sinkSlot()
{
    static Sink s;
    return s;
}
} // namespace

void setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void inform(const Vek_1_1::String& text)
{
    Sink sink;
    {
        // Only the copy is made under the lock; a sink that itself called inform or setSink would
        // otherwise deadlock.
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink)
        sink(text);
    else
        KYR_LOG(5, L"%s", text.c_str());
}

} // namespace VgUserMessage

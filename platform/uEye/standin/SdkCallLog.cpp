/*
 * Keeps a mutex-guarded list of SDK calls in the order they are recorded. Readers get copies, so
 * they can walk the result while other threads go on recording, and a handle of 0 in the filter
 * matches calls on any handle.
 */
#include "uEye/SdkCallLog.h"

namespace uEye {

void SdkCallLog::record(SdkCall call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

void SdkCallLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::vector<SdkCall> SdkCallLog::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<SdkCall> SdkCallLog::calls(const std::string& operation, Handle handle) const
{
    std::lock_guard lock(m_mutex);
    std::vector<SdkCall> out;
    for (const SdkCall& c : m_calls)
        if (c.operation == operation && (handle == 0 || c.handle == handle))
            out.push_back(c);
    return out;
}

SdkCallLog& sdkCallLog()
{
    static SdkCallLog log;
    return log;
}

} // namespace uEye

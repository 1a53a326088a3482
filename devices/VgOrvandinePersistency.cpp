/*
 * Refuses every recording: opening logs the path and fails, and both calls leave the object
 * closed.
 */
#include "devices/VgOrvandinePersistency.h"

#include "plugin/VgLogging.h"

bool VgOrvandinePersistency::open(const std::string& path)
{
    KYR_LOG(1, L"Scanner recordings are not available yet ('%hs').", path.c_str());
    m_open = false;
    return false;
}

void VgOrvandinePersistency::close(bool)
{
    m_open = false;
}

/*
 * Keeps the sink handed to a plug-in's init record; registering again replaces the earlier one.
 */
#include "TamLib/PluginEntry.h"

#include "TamBase/PluginSink.h"

namespace Tamv6m2p4i30t0 {

PluginInitRecord::PluginInitRecord() = default;
PluginInitRecord::~PluginInitRecord() = default;

void PluginInitRecord::registerSink(const Vek_1_1::SmartPtr<PluginSink>& sink)
{
    m_sink = sink;
}

} // namespace Tamv6m2p4i30t0

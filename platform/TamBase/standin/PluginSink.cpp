/*
 * Supplies the sink's class record, built on the first Class() call from its name and BaseNode's
 * record.
 */
#include "TamBase/PluginSink.h"

#include "VekBase/TamClass.h"

namespace Tamv6m2p4i30t0 {

Vek_1_1::TamClass* PluginSink::Class()
{
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"PluginSink"), Vek_1_1::BaseNode::Class());
    return &record;
}

const Vek_1_1::TamClass* PluginSink::getClassType() const { return Class(); }

} // namespace Tamv6m2p4i30t0

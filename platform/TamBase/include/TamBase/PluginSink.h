// The host's hooks into a plug-in: the plug-in registers one sink object.
#pragma once

#include "VekBase/BaseNode.h"

namespace Tamv6m2p4i30t0 {

class PluginSink : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A command message from the host's frame; true when handled.
    virtual bool onCommandMessage(unsigned int /*id*/) { return false; }
    // The host is about to exit (sent before any object is torn down).
    virtual void informPreExit() {}
    // The host exits.
    virtual void informExit() {}
};

} // namespace Tamv6m2p4i30t0

// The host's hooks into a plug-in: the plug-in registers one sink object.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

class Observer;

class PluginSink : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // A command message from the host's frame; true when handled.
    virtual bool onCommandMessage(unsigned int /*id*/) { return false; }
    // The host is about to exit (sent before any object is torn down).
    virtual void informPreExit() {}
    // The host exits. False when the plug-in could not keep what it had to
    // keep (its settings); it has logged why.
    virtual bool informExit() { return true; }
    // An observer of the plug-in known by name; null by default.
    virtual Observer* inqObserver(const Vek_1_1::String& /*name*/) const { return nullptr; }
};

} // namespace Tamv6m2p4i30t0

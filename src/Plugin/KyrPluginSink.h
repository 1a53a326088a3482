// The plug-in's sink: the host tells the plug-in through it that it exits.
#pragma once

#include "TamBase/PluginSink.h"
#include "TamLib/Observer.h"

class KyrPlugin;

class KyrPluginSink : public Tamv6m2p4i30t0::PluginSink {
public:
    // Named "KyrPluginSink" (parent PluginSink); the record creates no object.
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    explicit KyrPluginSink(KyrPlugin* owner) : m_owner(owner) {}

    // Host command messages are not handled by the plug-in object.
    bool onCommandMessage(unsigned int id) override;
    // Saves the options: the registry always, the settings file when the
    // option "SaveOptions" is set. False when a save failed.
    bool informExit() override;
    // "Options" answers the plug-in's options (the host program reports them).
    Tamv6m2p4i30t0::Observer* inqObserver(const Vek_1_1::String& name) const override;

private:
    KyrPlugin* m_owner;  // the plug-in owns the sink
};

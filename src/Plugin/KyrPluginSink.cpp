/*
 * Answers the host's exit notice by saving the options, and its lookup by name with the options
 * object. Both fetch the options through KyrPlugin::opts() at the time of the call, so missing
 * options count as a successful exit and a null lookup.
 */
#include "src/Plugin/KyrPluginSink.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/VgLogging.h"
#include "src/Plugin/KyrPlugin.h"

// The sink is never created through the class registry.
Vek_1_1::TamClass* KyrPluginSink::Class()
{
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"KyrPluginSink"), Tamv6m2p4i30t0::PluginSink::Class(),
                                         &KyrPlugin::resourceModule());
    return &record;
}
const Vek_1_1::TamClass* KyrPluginSink::getClassType() const { return Class(); }

bool KyrPluginSink::onCommandMessage(unsigned int) { return false; }

bool KyrPluginSink::informExit()
{
    KYR_LOG(1000, L"KyrPlugin: exit notification received");
    const Vek_1_1::SmartPtr<Options> options = KyrPlugin::opts();
    if (!options) return true;
    options->executeAction(Vek_1_1::String(Options::kSaveOptions));
    // Taken before the next action runs, which sets a result of its own.
    bool saved = options->lastCommandResult() == 0;
    if (getOptionValue<bool>(*options, L"SaveOptions")) {
        options->executeAction(Vek_1_1::String(Options::kSaveToFile));
        // Both saves must succeed: a failed first save stays a failure even when the file is
        // written.
        saved = options->lastCommandResult() == 0 && saved;
    }
    return saved;
}

Tamv6m2p4i30t0::Observer* KyrPluginSink::inqObserver(const Vek_1_1::String& name) const
{
    if (name == L"Options" && m_owner) return KyrPlugin::opts().get();
    return nullptr;
}

// The scan-placement (easy-registration) commands around the host's two
// views of the mode, "Quarn:EasyRegistrationView" and
// "Quarn:EndEasyRegistrationView". Whether the mode is active is always read
// from the host (EasyRegistration::isEasyRegActivated). Both run under the
// host's model allocation lock; a host that lacks one of the two views gets
// the host's answer 1 (not available) for the command that needs it.
#pragma once

#include "src/Commands/KyrCmd.h"

// "KyrCmd:EasyReg": shown pressed while scan placement is active; executing
// it ends the mode when active and starts it otherwise, then brings back the
// simple toolbar. Disabled while a recording or post-processing runs.
class KyrCmdStartEasyReg : public KyrCmdOnUIThread {
public:
    KyrCmdStartEasyReg() : KyrCmdOnUIThread(L"KyrCmd:EasyReg") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

// "KyrCmd:EndEasyReg": only ends the mode, when the host's end view is
// enabled; the stop command runs it.
class KyrCmdEndEasyReg : public KyrCmdOnUIThread {
public:
    KyrCmdEndEasyReg() : KyrCmdOnUIThread(L"KyrCmd:EndEasyReg") {}
    CommandState state(Tam::StateContext& context) override;

protected:
    int run(Tam::StateContext& context) override;
};

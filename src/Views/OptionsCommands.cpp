#include "src/Views/OptionsCommands.h"

#include "src/Base/NotAvailable.h"

class KyrOptionsDlg {};

KyrCmdOptions::KyrCmdOptions() : KyrCmdOnUIThread(L"KyrCmd:Options") {}
KyrCmdOptions::~KyrCmdOptions() = default;

int KyrCmdOptions::run(Tam::StateContext&) { return reportNotAvailable(name()); }

CommandState KyrCmdOptionsContext::state(Tam::StateContext& context)
{
    return guarded(context, [] { return false; });
}

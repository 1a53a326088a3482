/*
 * Runs the host command named by the current options; without options it does nothing, and a
 * command that was not executed is only logged.
 */
#include "src/Plugin/SetUI.h"

#include "src/Base/Options.h"
#include "src/Base/VgLogging.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/Processing/KyrCmdTools.h"

void SetUI::call()
{
    const Vek_1_1::SmartPtr<Options> options = KyrPlugin::opts();
    if (!options) return;
    const Vek_1_1::String style = options->UIStyle();
    if (!KyrCmdTools::excuteCmd(style, true, kWaitSeconds))
        KYR_LOG(3, L"User-interface style command %s was not executed", style.c_str());
}

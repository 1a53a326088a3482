/*
 * Selects the simple toolbar's interface style, and does nothing while no user-interface state
 * exists.
 */
#include "src/Commands/SimpleToolbar.h"

#include "src/Base/PluginResources.h"
#include "src/Devices/UIState.h"

void switchToSimpleToolbar()
{
    if (const Vek_1_1::SmartPtr<UIState> ui = KyrStartup::uiState()) ui->setUIStyle(static_cast<int>(kSimpleToolbar));
}

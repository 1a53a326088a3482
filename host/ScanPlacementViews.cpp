/*
 * Switches the interactive scan placement on or off through two commands of one class, told apart
 * by m_start; the mode itself is one flag in EasyRegistration that both read.
 */
#include "ScanPlacementViews.h"

#include "HostLogFile.h"

#include "TamLib/EasyRegistration.h"
#include "TamLib/Models.h"

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

ScanPlacementView::ScanPlacementView(bool start)
    : Command(String(start ? L"Quarn:EasyRegistrationView" : L"Quarn:EndEasyRegistrationView"), nullptr),
      m_start(start)
{
}

bool ScanPlacementView::evaluate(Tam::StateContext& context)
{
    const bool active = Tam::EasyRegistration::isEasyRegActivated();
    if (!m_start) return active;
    return !active && Tam::Models::instance().theRoot(context.modelContext) != nullptr;
}

int ScanPlacementView::execute(Tam::StateContext& context)
{
    // Checked again here, so a command run at the wrong moment fails and leaves the mode
    // unchanged.
    if (!evaluate(context)) return Tam::CommandResult::Failed;
    Tam::EasyRegistration::setEasyRegActivated(m_start);
    hostLog(5, String(m_start ? L"scan placement started" : L"scan placement ended"));
    return Tam::CommandResult::Done;
}

} // namespace KyrHost

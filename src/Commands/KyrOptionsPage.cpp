/*
 * Walks the open dialogs and calls OnCancel on each visible one whose class name is
 * kOptionsDialogTemplate.
 */
#include "src/Commands/KyrOptionsPage.h"

namespace Tam = Tamv6m2p4i30t0;

void closeOptionsDialog()
{
    for (const Vek_1_1::SmartPtr<Tam::DlgBase>& dialog : Tam::DlgBase::openDialogs())
        if (dialog->className() == Vek_1_1::String(kOptionsDialogTemplate) && dialog->window() &&
            dialog->window()->visible())
            dialog->OnCancel();
}

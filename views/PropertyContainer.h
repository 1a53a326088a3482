// The property dialog host: a modeless dialog over the host's main window
// that shows the property pages of one object (a sequence scan, a marker or
// the markers folder). Its pages belong to the views subsystem.
#pragma once

#include "TamLib/DlgBase.h"

namespace Kyr {

class PropertyContainer : public Tamv6m2p4i30t0::DlgBase {
public:
    // The class record that names the dialog class and its module.
    static Vek_1_1::TamClass* Class();

    PropertyContainer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object, Tamv6m2p4i30t0::ViewWindow* parent);
};

} // namespace Kyr

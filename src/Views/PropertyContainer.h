// The property dialog host: a modeless dialog over the host's main window
// that shows the property pages of one object (a sequence scan, a marker or
// the markers folder). Its pages belong to the views subsystem.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/DataStructures/PropertyDialogs.h"

#include "TamLib/DlgBase.h"

class PropertyContainer : public Tamv6m2p4i30t0::DlgBase {
    KYR_DECLARE_PLUGIN_CLASS()

    PropertyContainer() = default;
    // Named and moduled after its class record.
    PropertyContainer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object, Tamv6m2p4i30t0::ViewWindow* parent);

    // The property dialogs as the data model opens them: one PropertyContainer each.
    static const Tamv6m2p4i30t0::PropertyDialogs& dialogs();
};

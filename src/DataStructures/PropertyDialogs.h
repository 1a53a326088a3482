// The property dialog of an object (a sequence scan, a marker, the markers
// folder) as the data model opens it from the object's properties action.
// The views subsystem implements it (src/Views/PropertyContainer.h) and the
// plug-in installs that (ServiceSlot<PropertyDialogs>); without it no dialog
// opens.
#pragma once

#include "TamLib/DlgBase.h"
#include "TamLib/Object.h"
#include "TamLib/ViewWindow.h"

namespace Tamv6m2p4i30t0 {

class PropertyDialogs {
public:
    // A dialog showing the properties of `object` over `parent`, not shown yet.
    virtual Vek_1_1::SmartPtr<DlgBase> create(Vek_1_1::SmartPtr<Object> object, ViewWindow* parent) const = 0;

    // The installed dialogs; null without them.
    static const PropertyDialogs* installed();

protected:
    ~PropertyDialogs() = default;
};

} // namespace Tamv6m2p4i30t0

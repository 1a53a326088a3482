// The class record of the automatic infrared exposure controller.
#include "devices/AutoIRExposureCtrl.h"

#include "plugin/KyrPlugin.h"

#include "VekBase/BaseNode.h"

Vek_1_1::TamClass* AutoIRExposureCtrl::Class()
{
    static Vek_1_1::AbstractClass record(Vek_1_1::String(L"AutoIRExposureCtrl"), Vek_1_1::BaseNode::Class(),
                                         &KyrPlugin::resourceModule());
    return &record;
}

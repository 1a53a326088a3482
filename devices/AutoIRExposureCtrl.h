// The automatic infrared exposure controller. Only its class record is built;
// the control loop is not available yet.
#pragma once

#include "plugin/PluginClass.h"

#include "VekBase/BaseNode.h"

class AutoIRExposureCtrl : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()
};

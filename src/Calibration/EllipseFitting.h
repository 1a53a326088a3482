// The ellipse-fitting classes of the factory calibration. Only their class
// records are built; the fitting is not available yet.
#pragma once

#include "src/Base/PluginClass.h"

#include "VekBase/BaseNode.h"

class FittedEllipse : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()
};

class CommonTangentsOptimization : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()
};

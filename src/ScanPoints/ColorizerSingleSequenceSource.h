// The one-scan colouriser source. Only its class record is built; the
// colourisation is not available yet.
#pragma once

#include "src/Base/PluginClass.h"

#include "VekBase/BaseNode.h"

class ColorizerSingleSequenceSource : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()
};

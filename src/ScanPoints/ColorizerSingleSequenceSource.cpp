#include "src/ScanPoints/ColorizerSingleSequenceSource.h"

KYR_DEFINE_PLUGIN_CLASS(ColorizerSingleSequenceSource, L"ColorizerSingleSequenceSource", Vek_1_1::BaseNode)

/*
 * Defines the class records of two node types without behaviour.
 */
#include "src/Calibration/EllipseFitting.h"

KYR_DEFINE_PLUGIN_CLASS(FittedEllipse, L"FittedEllipse", Vek_1_1::BaseNode)
KYR_DEFINE_PLUGIN_CLASS(CommonTangentsOptimization, L"CommonTangentsOptimization", Vek_1_1::BaseNode)

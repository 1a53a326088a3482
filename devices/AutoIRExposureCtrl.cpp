/*
 * Gives the plug-in class macro the controller's name and base class.
 */
#include "devices/AutoIRExposureCtrl.h"

KYR_DEFINE_PLUGIN_CLASS(AutoIRExposureCtrl, L"AutoIRExposureCtrl", Vek_1_1::BaseNode)

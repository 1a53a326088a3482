/*
 * Expands the shared list of view classes into one plug-in class definition per entry.
 */
#include "src/Views/ViewClasses.h"

#define KYR_DEFINE_VIEW_CLASS(Type, Base) KYR_DEFINE_PLUGIN_CLASS(Type, L"" #Type, Base)
KYR_VIEW_CLASSES(KYR_DEFINE_VIEW_CLASS)
#undef KYR_DEFINE_VIEW_CLASS

// The plug-in's dialogs and viewers whose windows are not available yet: only
// their class records are built (so they are known and creatable by name).
// The property dialog, its pages and the virtual-scan dialog have headers of
// their own.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/Views/DlgSequenceEditor.h"
#include "src/Views/DlgSequenceSplitter.h"
#include "src/Views/DlgVirtualScansCreation.h"
#include "src/Views/PropertyContainer.h"

#include "TamLib/ViewBases.h"

#define KYR_VIEW_CLASSES(X)                          \
    X(DlgCalibration, Tamv6m2p4i30t0::DlgBase)       \
    X(DlgProductionSettings, Tamv6m2p4i30t0::DlgBase)

#define KYR_DECLARE_VIEW_CLASS(Type, Base) \
    class Type : public Base {             \
        KYR_DECLARE_PLUGIN_CLASS()         \
    };
KYR_VIEW_CLASSES(KYR_DECLARE_VIEW_CLASS)
#undef KYR_DECLARE_VIEW_CLASS

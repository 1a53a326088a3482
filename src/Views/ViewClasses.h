// The plug-in's dialogs, viewers and property pages. Only their class records
// are built (so they are known and creatable by name); their windows are not
// available yet. The property dialog host has a header of its own.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/Views/PropertyContainer.h"

#include "TamLib/ViewBases.h"

#define KYR_VIEW_CLASSES(X)                          \
    X(DlgCalibration, Tamv6m2p4i30t0::DlgBase)       \
    X(DlgProductionSettings, Tamv6m2p4i30t0::DlgBase) \
    X(DlgVirtualScansCreation, Tamv6m2p4i30t0::DlgBase) \
    X(DlgSequenceEditor, Tamv6m2p4i30t0::BaseViewer) \
    X(DlgSequenceSplitter, Tamv6m2p4i30t0::BaseViewer) \
    X(MarkerPage, Tamv6m2p4i30t0::PropBase)          \
    X(SequencePreviewPage, Tamv6m2p4i30t0::PropBase) \
    X(MarkersPage, Tamv6m2p4i30t0::PropBase)         \
    X(SequencePropsPage, Tamv6m2p4i30t0::PropBase)   \
    X(StatisticsPage, Tamv6m2p4i30t0::PropBase)      \
    X(SequenceHistoryPage, Tamv6m2p4i30t0::PropBase)

#define KYR_DECLARE_VIEW_CLASS(Type, Base) \
    class Type : public Base {             \
        KYR_DECLARE_PLUGIN_CLASS()         \
    };
KYR_VIEW_CLASSES(KYR_DECLARE_VIEW_CLASS)
#undef KYR_DECLARE_VIEW_CLASS

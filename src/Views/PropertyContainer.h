// The "Properties" dialog of the plug-in's objects: a modeless dialog over the
// host's main window with a property sheet whose pages depend on the object:
//   Sequence, SequenceScan   Preview, General, Transformation, Statistics,
//                            Capture, History (Preview active);
//   Marker                   Position;
//   Markers                  the markers page while "ShowDeveloperOptions" or
//                            "ShowManufacturingOptions" is on, else General.
// Any other object gets no sheet. Get refills every page, Apply writes the
// transformation and the capture settings back (OK applies and closes).
// The sheet covers the dialog's property area widened by 5 pixels to the
// left; its tab control is 5 pixels narrower and 8 lower than the area.
// Threads: the user-interface thread.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/DataStructures/PropertyDialogs.h"
#include "src/Views/MarkerPages.h"
#include "src/Views/SequencePages.h"

#include "TamLib/DlgBase.h"
#include "TamLib/HostPages.h"
#include "TamLib/PropBase.h"

class PropertyContainer : public Tamv6m2p4i30t0::DlgBase {
    KYR_DECLARE_PLUGIN_CLASS()

    // Window styles of the sheet.
    static constexpr std::uint32_t kChild = 0x40000000, kVisible = 0x10000000, kTabStop = 0x00010000,
                                   kControlParent = 0x00010000;

    PropertyContainer();
    // Named and moduled after its class record; titled with the object's display name.
    PropertyContainer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object, Tamv6m2p4i30t0::ViewWindow* parent);

    // The pages for the dialog's object, in the sheet; false (no sheet) for another object.
    virtual bool createPages();
    void getValues() override;
    void setValues() override;

    Tamv6m2p4i30t0::PropertySheet& sheet() { return m_sheet; }

    // The property dialogs as the data model opens them: one PropertyContainer each.
    static const Tamv6m2p4i30t0::PropertyDialogs& dialogs();

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    Tamv6m2p4i30t0::PropertySheet m_sheet;
    Tamv6m2p4i30t0::DlgTransform m_transform;
    Tamv6m2p4i30t0::DlgGeneralPropsExt m_general;
    SequencePreviewPage m_preview;
    MarkerPage m_marker;
    MarkersPage m_markers;
    SequencePropsPage m_capture;
    StatisticsPage m_statistics;
    SequenceHistoryPage m_history;
};

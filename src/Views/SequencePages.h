// The property pages of a recorded sequence (the page's object is a Sequence,
// or a SequenceScan whose field "Scan" holds it):
//   "Preview"     the picture of the sequence's video, stretched over the page
//                 ("icon_nopreview" without one);
//   "Statistics"  sensor name ("unknown" without "SensorID"), capture time,
//                 number of frames, number of measuring points;
//   "Capture"     the five recording settings in the embedded sequence options
//                 dialog, editable only while the recording file is available;
//                 Apply stores what changed and resets the processing state to
//                 "captured", and a sequence scan whose cloud is gone is turned
//                 back into its sequence;
//   "History"     the processing history (date, operation, details).
// A page without window, object or sequence leaves its controls as they are.
// Threads: the user-interface thread; the sequence is read and written under
// the model's allocation lock, which is released before a scan is converted.
#pragma once

#include "src/Base/Options.h"
#include "src/Base/PluginClass.h"
#include "src/Commands/KyrOptionsSequenceDlg.h"
#include "src/DataStructures/Sequence.h"
#include "src/Views/ReportCtrl.h"

#include "TamLib/BitmapPS.h"
#include "TamLib/PropBase.h"

#include <memory>

// The sequence of a page's object: the object itself, the "Scan" sequence of
// a sequence scan, else null.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> pageSequence(Tamv6m2p4i30t0::Object* object);

// A date and time as the pages show it: "YYYY-MM-DD hh:mm:ss", local time.
Vek_1_1::String timeText(double secondsSince1970);

class SequencePreviewPage : public Tamv6m2p4i30t0::PropBase {
    KYR_DECLARE_PLUGIN_CLASS()

    SequencePreviewPage() = default;
    explicit SequencePreviewPage(Tamv6m2p4i30t0::PropertySheet* sheet);

    void getValues() override;
    // The picture shown: the video's bitmap, or none and the resource named by pictureResource.
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::BitmapPS> picture() const { return m_bitmap; }
    const Vek_1_1::String& pictureResource() const { return m_resource; }
    // Where the last paint put the picture (the page's client area).
    const Tamv6m2p4i30t0::WindowRect& paintedRect() const { return m_painted; }

protected:
    bool OnInitDialog() override;
    void onPaint() override;

private:
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::BitmapPS> m_bitmap;
    Vek_1_1::String m_resource{L""};
    Tamv6m2p4i30t0::WindowRect m_painted;
};

class StatisticsPage : public Tamv6m2p4i30t0::PropBase {
    KYR_DECLARE_PLUGIN_CLASS()

    StatisticsPage() = default;
    explicit StatisticsPage(Tamv6m2p4i30t0::PropertySheet* sheet);

    void getValues() override;

protected:
    bool OnInitDialog() override;
};

class SequencePropsPage : public Tamv6m2p4i30t0::PropBase {
    KYR_DECLARE_PLUGIN_CLASS()

    SequencePropsPage() = default;
    explicit SequencePropsPage(Tamv6m2p4i30t0::PropertySheet* sheet);

    void getValues() override;
    void setValues() override;
    KyrOptionsSequenceDlg* optionsDialog() const { return m_dialog.get(); }

protected:
    bool OnInitDialog() override;

private:
    std::unique_ptr<KyrOptionsSequenceDlg> m_dialog;
    Vek_1_1::SmartPtr<Options> m_options;
};

class SequenceHistoryPage : public Tamv6m2p4i30t0::PropBase {
    KYR_DECLARE_PLUGIN_CLASS()

    SequenceHistoryPage() = default;
    explicit SequenceHistoryPage(Tamv6m2p4i30t0::PropertySheet* sheet);

    void getValues() override { UpdateData(false); }
    CReportCtrl& list() { return m_list; }

protected:
    bool OnInitDialog() override;

private:
    CReportCtrl m_list;
    int m_rowToShow = 0;
    int m_sortColumn = -1;
    bool m_ascending = true;
};

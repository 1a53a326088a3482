// The property pages of ring markers. The markers page (shown for a Markers
// container to developers and manufacturing) lists every marker pair with
// its nominal, actual and difference distance, reads a marker-distance file
// (Read: its pairs, their actual distances from the markers) and writes the
// three marker files (Write: "<name>.mdf", ".mrf", ".csv"; when one of them
// exists already the user is asked first, and a host with no one to ask
// replaces nothing). The marker page shows one Marker: name, position
// (model-root coordinates), measurements, standard deviation and, for
// developers and manufacturing, its 3-D and 2-D deviations.
// Threads: the user-interface thread; the markers are read under the model lock.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/Views/MarkerDistance.h"
#include "src/Views/ReportCtrl.h"

#include "TamLib/PropBase.h"

#include <vector>

class MarkersPage : public Tamv6m2p4i30t0::PropBase {
    KYR_DECLARE_PLUGIN_CLASS()

    MarkersPage() = default;
    // Named and moduled after its class record.
    explicit MarkersPage(Tamv6m2p4i30t0::PropertySheet* sheet);

    // The pairs of the page's markers and their sequence, shown in the list.
    void getValues() override;
    // Rebuilds the list from the records (only with a Markers object).
    void fillList();
    const std::vector<Tamv6m2p4i30t0::MarkerDistance>& distances() const { return m_distances; }
    CReportCtrl& list() { return m_list; }

    // The texts of the nominal, actual and difference columns of a record.
    static std::vector<Vek_1_1::String> rowTexts(const Tamv6m2p4i30t0::MarkerDistance& d);

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Markers> markers() const;
    void onRead();
    void onWrite();

    std::vector<Tamv6m2p4i30t0::MarkerDistance> m_distances;
    CReportCtrl m_list;
};

class MarkerPage : public Tamv6m2p4i30t0::PropBase {
    KYR_DECLARE_PLUGIN_CLASS()

    MarkerPage() = default;
    explicit MarkerPage(Tamv6m2p4i30t0::PropertySheet* sheet);

    void getValues() override;

protected:
    bool OnInitDialog() override;
};

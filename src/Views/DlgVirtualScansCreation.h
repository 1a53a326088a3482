// The modal dialog before virtual scans are made along a sequence's scan
// path: how many scans, their base name, where their points come from (the
// selected scan, or all scans of the project), the scan size (one of the four
// sizes the host's virtual-scan builder offers, low to high, on a slider) and
// whether gaps are interpolated. It only collects the values; the command
// reads them through the accessors after OK.
// Defaults: the source object's display name as base name, 2 scans, the
// slider at its third position, "All Scans in Project", interpolation on.
// Threads: the user-interface thread.
#pragma once

#include "src/Base/PluginClass.h"

#include "TamLib/DlgBase.h"

#include <map>
#include <utility>

class DlgVirtualScansCreation : public Tamv6m2p4i30t0::DlgBase {
    KYR_DECLARE_PLUGIN_CLASS()

    // Named and moduled after its class record.
    explicit DlgVirtualScansCreation(Tamv6m2p4i30t0::ViewWindow* parent = nullptr);

    // The Sequence or SequenceScan the scans are made for (may be null); set before DoModal.
    void setObject(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object) { m_source = std::move(object); }
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> object() const { return m_source; }

    unsigned numScans() const { return m_numScans; }
    Vek_1_1::String basename() const { return m_basename; }
    // 0 the selected scan, 1 all scans in the project (also when no entry is chosen).
    int pointSource() const;
    // (columns, rows) of the slider's position; (0, 0) for a position of 4 or more.
    std::pair<unsigned, unsigned> resolution() const;
    bool interpolate() const { return m_interpolate != 0; }
    int sliderPosition() const { return m_sliderPosition; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Tamv6m2p4i30t0::DataExchange& exchange) override;
    void OnHScroll(int code, int position, int id) override;
    bool addTooltips() override;

private:
    std::map<int, int> m_pointSources;
    unsigned m_numScans = 0;
    int m_sliderPosition = 0;
    int m_columns = 0;
    int m_rows = 0;
    Vek_1_1::String m_basename{L""};
    int m_comboIndex = -1;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object> m_source;
    int m_interpolate = 0;
};

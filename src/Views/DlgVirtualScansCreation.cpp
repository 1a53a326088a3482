#include "src/Views/DlgVirtualScansCreation.h"

#include "src/Views/ViewResources.h"

#include "VekLib2/VirtualScanBuilder.h"

namespace Tam = Tamv6m2p4i30t0;
using namespace ViewResources;
using Vek_1_1::String;

// The class record makes no instances: the dialog needs its parent.
Vek_1_1::TamClass* DlgVirtualScansCreation::Class()
{
    static Vek_1_1::AbstractClass record(String(L"DlgVirtualScansCreation"), Tam::DlgBase::Class(),
                                         &PluginServices::resourceModule());
    return &record;
}
const Vek_1_1::TamClass* DlgVirtualScansCreation::getClassType() const { return Class(); }

namespace {
constexpr int kOtherDialog = 100;
constexpr int kDefaultPosition = 2;
constexpr int kNumberedName = 2;  // the base-name edit's input type

String text(unsigned id) { return String::loadFromResource(id, DlgVirtualScansCreation::Class()->module()); }
} // namespace

DlgVirtualScansCreation::DlgVirtualScansCreation(Tam::ViewWindow* parent)
    : DlgBase(nullptr, parent, Class()->name(), Class()->module(), kOtherDialog)
{
}

int DlgVirtualScansCreation::pointSource() const
{
    const auto it = m_pointSources.find(m_comboIndex);
    return it == m_pointSources.end() ? 1 : it->second;
}

std::pair<unsigned, unsigned> DlgVirtualScansCreation::resolution() const
{
    if (m_sliderPosition < 0 || m_sliderPosition >= 4) return {0, 0};
    return Tam::VirtualScanBuilder::suitableResolutions[static_cast<std::size_t>(m_sliderPosition)];
}

void DlgVirtualScansCreation::DoDataExchange(Tam::DataExchange& dx)
{
    dx.text(IDC_VSCANS_BASE_NAME, m_basename);
    dx.number(IDC_VSCANS_COUNT, m_numScans);
    dx.sliderPosition(IDC_VSCANS_SLIDER_RESOLUTION, m_sliderPosition);
    dx.number(IDC_VSCANS_NUMCOLS, m_columns);
    dx.number(IDC_VSCANS_NUMROWS, m_rows);
    dx.comboIndex(IDC_VSCANS_POINTS_FROM, m_comboIndex);
    dx.check(IDC_VSCANS_INTERPOLATE, m_interpolate);
}

bool DlgVirtualScansCreation::OnInitDialog()
{
    DlgBase::OnInitDialog();
    Tam::DialogWindow& w = *window();
    if (Tam::Control* name = w.control(IDC_VSCANS_BASE_NAME)) name->inputMode = kNumberedName;
    if (m_source) m_basename = m_source->getDisplayName();
    m_numScans = 2;
    if (Tam::Control* slider = w.control(IDC_VSCANS_SLIDER_RESOLUTION)) {
        slider->rangeMin = 0;
        slider->rangeMax = 3;
        slider->ticks = {kDefaultPosition};
    }
    m_sliderPosition = kDefaultPosition;
    const auto [columns, rows] = Tam::VirtualScanBuilder::suitableResolutions[kDefaultPosition];
    m_columns = static_cast<int>(columns);
    m_rows = static_cast<int>(rows);
    UpdateData(false);

    if (Tam::Control* combo = w.control(IDC_VSCANS_POINTS_FROM)) {
        const String name = m_source ? m_source->getDisplayName() : String(L"");
        combo->items = {String::format(text(IDS_VSCANS_ONE_SCAN).c_str(), name.c_str()), text(IDS_VSCANS_ALL_SCANS)};
        m_pointSources = {{0, 0}, {1, 1}};
        m_comboIndex = 1;
    }
    if (Tam::Control* info = w.control(IDC_VSCANS_COUNT_INFO)) info->iconId = IDI_INFO;
    m_interpolate = 1;
    UpdateData(false);
    return true;
}

bool DlgVirtualScansCreation::addTooltips() { return addToolTip(IDC_VSCANS_COUNT_INFO, text(IDS_VSCANS_INFO)); }

void DlgVirtualScansCreation::OnHScroll(int, int, int id)
{
    if (id != IDC_VSCANS_SLIDER_RESOLUTION) return;
    UpdateData(true);
    if (m_sliderPosition >= 0 && m_sliderPosition < 4) {
        const auto [columns, rows] = Tam::VirtualScanBuilder::suitableResolutions[static_cast<std::size_t>(m_sliderPosition)];
        m_columns = static_cast<int>(columns);
        m_rows = static_cast<int>(rows);
    }
    UpdateData(false);
}

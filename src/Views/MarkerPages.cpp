/*
 * Fills two property pages, one listing marker distances and one describing a single marker. The
 * list page keeps its records in m_distances: getValues computes them and onRead loads them, then
 * both call fillList, which turns a record into five cells through rowTexts. onWrite saves that
 * same vector, so the distance file holds the last pairs computed or read. Both getValues methods
 * return early without a window or a fitting object, because the enclosing dialog calls them on
 * pages it does not show as well.
 */
#include "src/Views/MarkerPages.h"

#include "src/Base/PluginOption.h"
#include "src/Views/ViewResources.h"

#include "TamLib/DlgFilename.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"
#include "VekBase/File.h"

#include <cfloat>
#include <cmath>

namespace Tam = Tamv6m2p4i30t0;
using namespace ViewResources;
using Tam::MarkerDistance;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

KYR_DEFINE_PLUGIN_CLASS(MarkersPage, L"MarkersPage", Tamv6m2p4i30t0::PropBase)
KYR_DEFINE_PLUGIN_CLASS(MarkerPage, L"MarkerPage", Tamv6m2p4i30t0::PropBase)

namespace {

// Either option is enough; the second is asked only when the first is off.
bool developerOrManufacturing()
{
    return pluginOption<bool>(L"ShowDeveloperOptions") || pluginOption<bool>(L"ShowManufacturingOptions");
}

// Five decimals of a metre resolve a hundredth of a millimetre: 1.234567 becomes "1.23457".
String fixed5(double value) { return String::format(L"%.5f", value); }

} // namespace

MarkersPage::MarkersPage(Tam::PropertySheet* sheet) : PropBase(sheet, Class()->name(), Class()->module()) {}

SmartPtr<Tam::Markers> MarkersPage::markers() const { return getObject().cast<Tam::Markers>(); }

bool MarkersPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // Attaching comes first: without a control the list reports a client width of 0 and
    // insertColumn returns -1.
    m_list.attach(window(), IDC_MARKERS_LIST);
    // Five equal columns share what is left beside a vertical scroll bar. The division drops the
    // remainder, so 517 pixels give columns of 103 and leave 2 unused.
    const int width = (m_list.clientWidth() - Tam::kVerticalScrollBarWidth) / 5;
    int column = 0;
    // The first two titles are equal because a record names a pair of markers. The comma
    // expression is the whole loop body: the insertion uses the old column number, then the number
    // advances.
    for (const wchar_t* title : {L"Marker", L"Marker", L"Nominal [m]", L"Actual [m]", L"Diff [m]"})
        m_list.insertColumn(column, String(title), 0, width, column), ++column;
    // The current style is read and extended, since setExtendedStyle replaces the bits instead of
    // adding to them.
    m_list.setExtendedStyle(m_list.getExtendedStyle() | CReportCtrl::kGridLines);
    m_list.setEditable(false);
    m_list.setSortable(true);
    // The rows follow the columns, because inserting a column puts an empty cell into each
    // existing row and would shift texts already there.
    getValues();
    return true;
}

void MarkersPage::getValues()
{
    if (!window() || !markers()) return;
    MarkerDistance::create(markers(), Tam::sequenceOfMarkers(object()), m_distances);
    fillList();
    UpdateData(false);
}

// A nominal distance of zero counts as not given and leaves the nominal and difference cells
// empty. Nominal 1.5 with actual 1.50025 gives "1.50000", "1.50025" and "0.00025"; the difference
// carries no sign. A missing actual distance shows "---", and so does the difference when there is
// a nominal one.
std::vector<String> MarkersPage::rowTexts(const MarkerDistance& d)
{
    const bool missing = d.actual == MarkerDistance::kMissing;
    String nominal(L""), difference(L"");
    const String actual = missing ? String(L"---") : fixed5(d.actual);
    if (std::abs(d.nominal) > DBL_EPSILON) {
        nominal = fixed5(d.nominal);
        difference = missing ? String(L"---") : fixed5(std::abs(d.nominal - d.actual));
    }
    return {d.name1(), d.name2(), nominal, actual, difference};
}

void MarkersPage::fillList()
{
    if (!markers()) return;
    m_list.deleteAllItems(1);
    // The records are taken from last to first, and -1 leaves the place of a row to the window's
    // insertRow.
    for (auto it = m_distances.rbegin(); it != m_distances.rend(); ++it) m_list.insertItem(-1, rowTexts(*it));
}

void MarkersPage::onCommand(int id, int code)
{
    if (code != Tam::WindowMessage::kClicked) return;
    if (id == IDC_MARKERS_READ) onRead();
    if (id == IDC_MARKERS_WRITE) onWrite();
}

void MarkersPage::onRead()
{
    Tam::DlgFilename chooser(true, false);
    chooser.addFileType(String(L"Marker Distances\n*.mdf"));
    chooser.addFileType(String(L"All files\n*.*"));
    if (!chooser.show()) return;
    // A file that cannot be read logs why; the page shows what was read.
    (void)MarkerDistance::read(chooser.getResult(), m_distances);
    // The update works on the records just read, so it must come after the read. The list is then
    // filled directly: getValues would run create on the same vector and lose the pairs from the
    // file.
    MarkerDistance::update(markers(), Tam::sequenceOfMarkers(object()), m_distances);
    fillList();
}

void MarkersPage::onWrite()
{
    Tam::DlgFilename chooser(false, false);
    for (const wchar_t* type : {L"Marker Files\n*.mdf;*.mrf", L"Marker Distances\n*.mdf", L"Marker Report\n*.mrf",
                                L"All files\n*.*"})
        chooser.addFileType(String(type));
    if (!chooser.show()) return;
    // One choice names three files, whichever extension was picked: "ring.mrf" leads to ring.mdf,
    // ring.mrf and ring.csv.
    const Vek_1_1::File chosen = Vek_1_1::File::fromString(chooser.getResult());
    const String distances = chosen.replaceExtension(String(L"mdf")).getFullPath();
    const String measurements = chosen.replaceExtension(String(L"mrf")).getFullPath();
    const String references = chosen.replaceExtension(String(L"csv")).getFullPath();
    // Files of that name are replaced only when the user says so.
    for (const String& file : {distances, measurements, references}) {
        if (!Vek_1_1::File::fromString(file).exists()) continue;
        const String question =
            String::format(String::loadFromResource(IDS_MARKER_FILES_EXIST, Class()->module()).c_str(), file.c_str());
        if (Tam::SyncMessageBoxUserDecide(question, 0x24, 0) != Tam::MessageBoxAnswer::Yes) return;
        break;
    }
    const SmartPtr<Tam::Sequence> sequence = Tam::sequenceOfMarkers(object());
    // Each file is written on its own; a failed one logs why and leaves the others.
    (void)MarkerDistance::write(markers(), sequence, distances, m_distances);
    (void)MarkerDistance::write(markers(), sequence, measurements, MarkerDistance::Measurements);
    (void)MarkerDistance::write(markers(), sequence, references, MarkerDistance::References);
}

MarkerPage::MarkerPage(Tam::PropertySheet* sheet) : PropBase(sheet, Class()->name(), Class()->module()) {}

bool MarkerPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    getValues();
    return true;
}

void MarkerPage::getValues()
{
    auto* marker = dynamic_cast<Tam::Marker*>(object());
    if (!window() || !marker) return;
    // This decides only whether the deviation fields are shown; their texts are set below in
    // either case.
    if (developerOrManufacturing())
        for (int id : {IDC_MARKER_ERR3D_TXT, IDC_MARKER_ERR3D, IDC_MARKER_ERR3D_UNIT, IDC_MARKER_ERR2D_TXT,
                       IDC_MARKER_ERR2D, IDC_MARKER_ERR2D_UNIT})
            window()->show(id, true);
    {
        // The inner block limits the lock to the reading of the marker, so it is released before
        // UpdateData runs.
        const Tam::AllocMain lock(Tam::Models::instance().context(-1));
        const auto triple = [](const Tam::LengthConverterOnUsage& c, const Vek_1_1::Vec3d<double>& v) {
            return String::format(L"%.6f %.6f %.6f ", c.convert(v.x, 6), c.convert(v.y, 6), c.convert(v.z, 6));
        };
        window()->setText(IDC_MARKER_NAME, marker->getDisplayName());
        window()->setText(IDC_MARKER_NMEAS, String::format(L"%u", marker->measurements()));
        // The position is globalized and uses the length converter, while the accuracy and the 3-D
        // error use the accuracy converter, so their unit texts can differ.
        window()->setText(IDC_MARKER_POS, triple(m_lengthConverter, globalize(marker->position(), marker, true)));
        window()->setText(IDC_MARKER_POS_UNIT, m_lengthConverter.getUnitAbbrev(true));
        window()->setText(IDC_MARKER_ACC, String::format(L"%.6f", m_accuracyConverter.convert(marker->accuracy(), 6)));
        window()->setText(IDC_MARKER_ACC_UNIT, m_accuracyConverter.getUnitAbbrev(true));
        window()->setText(IDC_MARKER_ERR3D, triple(m_accuracyConverter, marker->error3D()));
        window()->setText(IDC_MARKER_ERR3D_UNIT, m_accuracyConverter.getUnitAbbrev(true));
        const Vek_1_1::SVec2d<double> e2 = marker->error2D();
        // The 2-D error is printed as it is, with four decimals and no unit conversion.
        window()->setText(IDC_MARKER_ERR2D, String::format(L"%.4f %.4f", e2.x, e2.y));
    }
    UpdateData(false);
}

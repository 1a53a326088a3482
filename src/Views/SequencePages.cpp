/*
 * Fills the pages of a sequence's property sheet and, on the capture page alone, writes edits
 * back. On three pages the base class initialises the dialog first, then getValues reads the
 * object and ends with UpdateData(false); the history page builds its list during initialisation
 * instead. Statistics, capture and history find their data through pageSequence, so they work
 * alike for a sequence and a sequence scan. The AllocMain locks share the context from model() and
 * sit in inner blocks, which keeps the closing UpdateData and the scan conversion outside them.
 */
#include "src/Views/SequencePages.h"

#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Views/ViewResources.h"

#include "TamBase/Time.h"
#include "TamLib/Attr.h"
#include "TamLib/Models.h"

namespace Tam = Tamv6m2p4i30t0;
using namespace ViewResources;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

KYR_DEFINE_PLUGIN_CLASS(SequencePreviewPage, L"SequencePreviewPage", Tamv6m2p4i30t0::PropBase)
KYR_DEFINE_PLUGIN_CLASS(StatisticsPage, L"StatisticsPage", Tamv6m2p4i30t0::PropBase)
KYR_DEFINE_PLUGIN_CLASS(SequencePropsPage, L"SequencePropsPage", Tamv6m2p4i30t0::PropBase)
KYR_DEFINE_PLUGIN_CLASS(SequenceHistoryPage, L"SequenceHistoryPage", Tamv6m2p4i30t0::PropBase)

namespace {

Tam::ModelContext* model() { return Tam::Models::instance().context(-1); }

// The cast fails both for a missing token and for an attribute of another type, so either gives
// the fallback; a history date not stored as a double, for instance, reads as 0.0.
template <class T>
T attributeOf(const Tam::AttrContainer& c, std::uint32_t token, const T& fallback)
{
    auto* a = dynamic_cast<const Tam::Attr<T>*>(c.getAttribute(token));
    return a ? a->value() : fallback;
}

} // namespace

// Tries the object itself first, then the scan's sequence. A null object fails both casts and ends
// at the empty pointer, so callers test the result rather than the argument.
SmartPtr<Tam::Sequence> pageSequence(Tam::Object* object)
{
    if (auto* sequence = dynamic_cast<Tam::Sequence*>(object)) return SmartPtr<Tam::Sequence>(sequence);
    if (auto* scan = dynamic_cast<Tam::SequenceScan*>(object)) return SmartPtr<Tam::Sequence>(scan->sequence());
    return {};
}

String timeText(double seconds)
{
    const Tam::Time t(seconds);
    return String::format(L"%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(), t.hour(), t.minute(),
                          t.second());
}

// --- preview -------------------------------------------------------------------

SequencePreviewPage::SequencePreviewPage(Tam::PropertySheet* sheet)
    : PropBase(sheet, Class()->name(), Class()->module())
{
}

bool SequencePreviewPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    getValues();
    return true;
}

void SequencePreviewPage::getValues()
{
    if (!window() || !object()) return;
    const SmartPtr<Tam::Video> video = Tam::Videogrammetry::getFolder<Tam::Video>(getObject());
    if (!video) return;
    if (!video->hasValidData()) video->loadData();
    m_bitmap = video->getBitmap(true);
    // An empty bitmap counts as none: dropping it here lets the next line name the icon instead.
    if (m_bitmap && m_bitmap->empty()) m_bitmap.reset();
    m_resource = m_bitmap ? String(L"") : String(L"icon_nopreview");
    UpdateData(false);
}

void SequencePreviewPage::onPaint() { m_painted = window()->clientRect(); }

// --- statistics ----------------------------------------------------------------

StatisticsPage::StatisticsPage(Tam::PropertySheet* sheet) : PropBase(sheet, Class()->name(), Class()->module()) {}

bool StatisticsPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    getValues();
    return true;
}

void StatisticsPage::getValues()
{
    const SmartPtr<Tam::Sequence> sequence = pageSequence(object());
    if (!window() || !sequence) return;
    {
        const Tam::AllocMain lock(model());
        const Tam::Attribute* sensor = sequence->findAttribute(String(L"SensorID"));
        window()->setText(IDC_SENSOR_NAME, sensor ? sensor->getValueAsString() : String(L"unknown"));
        window()->setText(IDC_RECORDING_TIME, timeText(static_cast<double>(sequence->timestamp())));
        const Tam::Frames* frames = sequence->frames();
        window()->setText(IDC_NUMBER_FRAMES, String::format(L"%u", frames ? frames->size() : 0u));
        window()->setText(IDC_NUMBER_MEASURING_POINTS, String::format(L"%u", sequence->numScanPoints()));
    }
    UpdateData(false);
}

// --- capture settings ----------------------------------------------------------

SequencePropsPage::SequencePropsPage(Tam::PropertySheet* sheet)
    : PropBase(sheet, Class()->name(), Class()->module())
{
}

bool SequencePropsPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // getValues gives up when m_dialog is null, so the embedded dialog has to be created before
    // that call.
    m_dialog = std::make_unique<KyrOptionsSequenceDlg>();
    m_dialog->create();
    // Shown inside the page: the user reaches its controls there.
    embed(m_dialog.get());
    getValues();
    return true;
}

void SequencePropsPage::getValues()
{
    const SmartPtr<Tam::Sequence> sequence = pageSequence(object());
    if (!window() || !sequence || !m_dialog) return;
    // Stays false when no recording object is found or its file does not exist; the dialog is then
    // shown but disabled.
    bool available = false;
    {
        const Tam::AllocMain lock(model());
        // Created and initialised once, then refilled by later calls. The dialog is given this
        // object, and setValues compares against the same one.
        if (!m_options) {
            m_options = SmartPtr<Options>(new Options());
            m_options->init();
        }
        m_options->filterMaxDistance(sequence->filterMaxDistance());
        m_options->loopMarkerDetection(sequence->loopMarkerDetection());
        m_options->loopInitMode(sequence->loopInitMode());
        m_options->interpolateSparse(sequence->interpolateSparse());
        m_options->scanColor(sequence->scanColor());
        m_dialog->setOptions(m_options);
        const SmartPtr<Tam::RecordingFile> recording = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(
            SmartPtr<Tam::Object>(sequence.get()), String(L"Recording"), false);
        available = recording && recording->fileExists();
    }
    m_dialog->enableWindow(available);
    m_dialog->showWindow(true);
    UpdateData(false);
}

// Compares the edited options with the sequence setting by setting and stores only the
// differences. It relies on an earlier getValues having created m_options; without that nothing is
// written.
void SequencePropsPage::setValues()
{
    UpdateData(true);
    const SmartPtr<Tam::Sequence> sequence = pageSequence(object());
    if (!sequence || !m_options) return;
    {
        const Tam::AllocMain lock(model());
        // One changed setting is enough to put the sequence back to Captured. With a stored
        // distance of 5.0 and an edited 5.0 the lambda returns at once; with 4.0 it stores 4.0 and
        // sets the state. An Apply without changes leaves the state as it is.
        const auto apply = [&](auto stored, auto edited, auto store) {
            if (stored == edited) return;
            store(edited);
            sequence->processState(Tam::Sequence::Captured);
        };
        Tam::Sequence& s = *sequence;
        const Options& o = *m_options;
        apply(s.filterMaxDistance(), o.filterMaxDistance(), [&](double v) { s.filterMaxDistance(v); });
        apply(s.loopMarkerDetection(), o.loopMarkerDetection(), [&](bool v) { s.loopMarkerDetection(v); });
        apply(s.loopInitMode(), o.loopInitMode(), [&](int v) { s.loopInitMode(v); });
        apply(s.interpolateSparse(), o.interpolateSparse(), [&](int v) { s.interpolateSparse(v); });
        apply(s.scanColor(), o.scanColor(), [&](int v) { s.scanColor(v); });
    }
    // Placed after the lock block because the conversion runs with the model lock released. It
    // depends on the page's object and the flag, not on whether a setting changed; a page opened
    // on the sequence itself never converts.
    if (dynamic_cast<Tam::SequenceScan*>(object()) && !(sequence->flags() & Tam::Sequence::PointCloudCreated))
        KyrCmdTools::convertFrom(getObject(), true);
}

// --- history ---------------------------------------------------------------------

SequenceHistoryPage::SequenceHistoryPage(Tam::PropertySheet* sheet)
    : PropBase(sheet, Class()->name(), Class()->module())
{
}

bool SequenceHistoryPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    m_list.attach(window(), IDC_HISTORY);
    m_list.resizeToParent();
    const int width = m_list.clientWidth() - Tam::kVerticalScrollBarWidth;
    const Vek_1_1::Module* module = Class()->module();
    // Shares of 2/5, 1/5 and 2/5 of the width left beside the scroll bar. Integer division rounds
    // down, so the sum never exceeds that width: 503 gives 201 + 100 + 201 = 502.
    m_list.insertColumn(0, String::loadFromResource(IDS_HISTORY_DATE, module), 0, 2 * width / 5, 0);
    m_list.insertColumn(1, String::loadFromResource(IDS_HISTORY_OPERATION, module), 0, width / 5, 1);
    m_list.insertColumn(2, String::loadFromResource(IDS_HISTORY_DETAILS, module), 0, 2 * width / 5, 2);
    m_list.setExtendedStyle(m_list.getExtendedStyle() | CReportCtrl::kGridLines);
    m_list.setSortable(true);
    const SmartPtr<Tam::Sequence> sequence = pageSequence(object());
    if (!sequence) return false;
    const std::vector<SmartPtr<const Tam::ScanHistoryEntry>> history = sequence->history();
    {
        const Tam::AllocMain lock(model());
        m_list.deleteAllItems(1);
        // Counts inserted rows, not entries: with a null entry between two valid ones the rows are
        // 0 and 1, without a gap.
        int row = 0;
        for (const SmartPtr<const Tam::ScanHistoryEntry>& entry : history) {
            if (!entry) continue;
            m_list.insertItem(row++, {timeText(attributeOf<double>(*entry, 1, 0.0)),
                                      attributeOf<String>(*entry, 3, String(L"")),
                                      attributeOf<String>(*entry, 4, String(L""))});
        }
    }
    m_list.ensureVisible(m_list.countItems(1) - 1, false);
    m_list.ensureVisible(m_rowToShow, false);
    m_list.sortItems(m_sortColumn, m_ascending);
    return true;
}

/*
 * Lays the parts of a sequence end to end on one slider, and lets the user cut a part at the
 * slider or delete it with the button below its stretch. m_parts holds the parts in slider order
 * under the model lock; a slider position is the sum of the sizes of the earlier parts plus the
 * index within the part. A split changes the list directly, whereas a deletion only runs the
 * host's command and the list follows when the watched part announces its removal. Both end in
 * updateAllUIElements. Sequence and host view are set before the window is created, so that its
 * first update finds them.
 */
#include "src/Views/DlgSequenceSplitter.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/Views/EditorMarkers.h"
#include "src/Views/ViewResources.h"

#include "Tam3d/ModelContext3d.h"
#include "TamLib/CommandInterf.h"
#include "TamLib/ObjectCommands.h"
#include "TamLib/UIDispatcher.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Tam = Tamv6m2p4i30t0;
using namespace ViewResources;
using Tam::Sequence;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using FramePtr = Sequence::FramePtr;

KYR_DEFINE_PLUGIN_CLASS(DlgSequenceSplitter, L"DlgSequenceSplitter", Tam::BaseViewer)

namespace {

// One flag shared by all instances: raised before the window is created and lowered after it has
// been destroyed.
bool g_splitPending = false;

String text(unsigned id) { return String::loadFromResource(id, DlgSequenceSplitter::Class()->module()); }

Tam::ModelContext* model() { return KyrAttr::currentContext(); }

// The attribute whose changes announce an object's events. watch and the destructor both go
// through here, so the relay is removed from where it was added.
Tam::Attribute* eventAttribute(Tam::Object& object) { return object.commandAttr(); }

} // namespace

// True only for a command attribute that belongs to an object and whose value has token 0.
// changedNotify relies on these tests when it casts without checking again.
bool isRemovalNotification(Tam::Observer* changed)
{
    auto* attribute = dynamic_cast<Tam::Attribute*>(changed);
    if (!attribute || attribute->token() != Tam::BaseToken::Command) return false;
    if (!dynamic_cast<Tam::Object*>(attribute->getLocation())) return false;
    const String value = attribute->getValueAsString();
    return !value.isNull() && Tam::AttrStrings::token(value.c_str()) == 0;
}

// The attributes are given the relay, not the dialog itself, so the dialog can be disconnected
// from it before it goes.
DlgSequenceSplitter::DlgSequenceSplitter()
    : BaseViewer(Tam::ViewerType::Any, {}, {}), m_relay(new PropagateObserver<DlgSequenceSplitter, 1>(this))
{
}

DlgSequenceSplitter::~DlgSequenceSplitter()
{
    {
        const Tam::AllocMain lock(model());
        // First of all, so that a notification still passing through the relay no longer reaches
        // this object. The model lock covers this and the removal from all watched attributes.
        m_relay->setTarget(nullptr);
        for (const SmartPtr<Tam::Object>& o : m_watched)
            if (Tam::Attribute* a = eventAttribute(*o)) a->removeObserver(m_relay.get());
        m_relay.reset();
    }
    // The display side is cleaned up after the model lock has been released.
    m_partHighlighters.clear();
    m_sliderHighlighter.reset();
    if (m_marker) m_marker->remove();
}

bool DlgSequenceSplitter::splitPending() { return g_splitPending; }
void DlgSequenceSplitter::setSplitPending(bool pending) { g_splitPending = pending; }

void DlgSequenceSplitter::watch(Tam::Object& object)
{
    if (Tam::Attribute* a = eventAttribute(object)) a->addObserver(m_relay.get(), 100, 1, true);
    // The reference lets the destructor reach the object's attribute even after the part has left
    // m_parts.
    m_watched.emplace_back(&object);
}

void DlgSequenceSplitter::setSequences(const SequencePtr& sequence, bool reprocessOnClose)
{
    const Tam::AllocMain lock(model());
    m_parts.clear();
    m_reprocessOnClose = reprocessOnClose;
    // A null sequence leaves an empty list, and nothing is watched.
    if (!sequence) return;
    m_parts.push_back(sequence);
    watch(*sequence);
    if (Tam::Object* parent = sequence->treeParent()) {
        // The parent is kept as the coordinate system of the marker, and watched so that
        // changedNotify can let go of it when it is removed.
        m_commonParent = SmartPtr<Tam::Object>(parent);
        watch(*parent);
    }
}

void DlgSequenceSplitter::setHost(Tam::Base3dViewer* view)
{
    m_host = view;
    m_viewer = view ? view->getOglViewer() : SmartPtr<Tam::OglViewer>();
    m_sliderHighlighter.setViewer(m_viewer);
}

// Returns a copy, so callers can walk the parts without the model lock while a notification
// changes the list; the pointers keep the sequences alive meanwhile.
std::vector<DlgSequenceSplitter::SequencePtr> DlgSequenceSplitter::parts() const
{
    const Tam::AllocMain lock(model());
    return m_parts;
}

Tam::WindowRect DlgSequenceSplitter::templateRect()
{
    const Tam::DialogTemplate* t = Tam::DialogTemplates::find(Class()->module(), String(L"DLGSEQUENCESPLITTER"));
    if (!t) return {0, 0, 800, 160};
    return {0, 0, Tam::dialogUnitsToPixelsX(t->width), Tam::dialogUnitsToPixelsY(t->height)};
}

// --- window ------------------------------------------------------------------------

bool DlgSequenceSplitter::createWindow(const Tam::WindowRect& rect, Tam::ViewWindow*, int)
{
    setSplitPending(true);
    if (!DialogFrame::createWindow(Class()->module(), Class()->name())) return false;
    window()->setClientRect({0, 0, rect.width(), rect.height()});
    window()->setVisible(true);
    OnInitialUpdate();
    return true;
}

void DlgSequenceSplitter::OnInitialUpdate()
{
    UpdateData(false);
    const struct {
        int id;
        unsigned icon;
        unsigned tip;
    } buttons[] = {{IDC_BUTTON_SPLIT_SEQUENCE, IDI_SPLIT_SEQUENCE, IDS_BUTTON_SPLIT_SEQUENCE},
                   {IDC_BUTTON_FRAME_BACK, 36999, IDS_BUTTON_FRAME_BACK},
                   {IDC_BUTTON_FRAME_FRONT, 37000, IDS_BUTTON_FRAME_FRONT}};
    for (const auto& b : buttons)
        if (Tam::Control* c = window()->control(b.id)) c->iconId = b.icon;
    // Before the update, because the delete buttons are placed along the slider's final rectangle.
    layoutControls();
    updateAllUIElements();
    for (const auto& b : buttons) addToolTip(b.id, text(b.tip));
}

void DlgSequenceSplitter::layoutControls()
{
    // The extra width over the template: with a template of 800 and a window of 1000, the buttons
    // move right by 200 and the slider grows by 200. The shift is added to the present rectangles,
    // so this runs once per window.
    const int dx = window()->clientRect().width() - templateRect().width();
    for (int id : {IDC_BUTTON_FRAME_BACK, IDC_BUTTON_FRAME_FRONT, IDC_BUTTON_SPLIT_SEQUENCE})
        if (Tam::Control* c = window()->control(id)) c->rect.left += dx, c->rect.right += dx;
    // In a window narrower than the template the slider shrinks to zero width at most, never to a
    // negative one.
    if (Tam::Control* s = slider()) s->rect.right = std::max(s->rect.left, s->rect.right + dx);
}

void DlgSequenceSplitter::destroyWindow()
{
    if (m_reprocessOnClose) {
        const Tam::AllocMain lock(model());
        // Walks a copy, because setting the attribute notifies observers and m_parts could change
        // during the loop.
        for (const SequencePtr& part : std::vector<SequencePtr>(m_parts)) {
            Tam::Attr<String>* attribute = part->commandAttr();
            if (!attribute) continue;
            SmartPtr<Tam::InfoStringMapInfo> info(new Tam::InfoStringMapInfo());
            info->addInfo(String(Tam::kCommandNameKey), String(L"KyrCmd:ProcessScan"));
            // The info with the command name is attached only around setValue, so it accompanies
            // this one notification and no later one.
            attribute->addNotifyInfo(info);
            attribute->setValue(String(Tam::AttrStrings::key(158)));
            attribute->removeNotifyInfo(info.get());
        }
    }
    // Needs the window's control list, so it comes before the window is destroyed.
    removeDeleteButtons();
    DialogFrame::destroyWindow();
    setSplitPending(false);
}

int DlgSequenceSplitter::destroyWindowFrame()
{
    const SmartPtr<DlgSequenceSplitter> self(this);  // the frame may hold the last reference
    // m_host is a plain pointer, so it is used only while the host still knows the view. With a
    // frame, closing it ends the editor; without one, the window is destroyed and the viewer
    // removed here.
    if (Tam::SplitViewFrame* frame = m_host && isKnownViewer(m_host) ? m_host->getViewFrame() : nullptr) {
        m_host = nullptr;
        frame->close();
    } else {
        destroyWindow();
        removeViewer(this);
    }
    return 0;
}

void DlgSequenceSplitter::DoDataExchange(Tam::DataExchange& exchange) { exchange.text(IDC_FRAME_NO, m_frameNumber); }

// A step moves the marker and a successful split refreshes everything. A deletion refreshes
// nothing here, since changedNotify does so once the part reports its removal.
void DlgSequenceSplitter::onCommand(int id, int code)
{
    if (code != Tam::WindowMessage::kClicked || !window()) return;
    if (id == IDC_BUTTON_FRAME_BACK || id == IDC_BUTTON_FRAME_FRONT) {
        stepFrame(id == IDC_BUTTON_FRAME_BACK ? -1 : +1);
        updateSplitMarker();
    } else if (id == IDC_BUTTON_SPLIT_SEQUENCE) {
        if (splitAt(position())) updateAllUIElements();
    } else if (isDeleteButton(id)) {
        // Every part's button works, also beyond the hundredth.
        OnDeletePart(id);
    }
}

void DlgSequenceSplitter::OnHScroll(int code, int, int id)
{
    if (id != IDC_SLIDER_FRAME_RANGE || !window()) return;
    if (code == 4 || code == 5 || code == 8) updateSplitMarker();
    updateFrameNumber();
}

// --- frames ----------------------------------------------------------------------------

std::vector<FramePtr> DlgSequenceSplitter::allFrames() const
{
    // Joined in the order of the parts, so the index in this list is the slider position.
    std::vector<FramePtr> all;
    for (const SequencePtr& part : parts()) {
        const std::vector<FramePtr> frames = sequenceFrames(*part);
        all.insert(all.end(), frames.begin(), frames.end());
    }
    return all;
}

FramePtr DlgSequenceSplitter::currentFrame() const
{
    const std::vector<FramePtr> all = allFrames();
    if (all.empty()) return {};
    // The slider can stand one past the last frame; the last frame is then taken.
    return all[static_cast<std::size_t>(std::clamp(position(), 0, static_cast<int>(all.size()) - 1))];
}

std::vector<SmartPtr<Tam::Object>> DlgSequenceSplitter::framesBeforeSlider() const
{
    int offset = 0;
    const int p = position();
    for (const SequencePtr& part : parts()) {
        const std::vector<FramePtr> frames = sequenceFrames(*part);
        const int n = static_cast<int>(frames.size());
        // Finds the part under the slider and returns its frames before it, the ones a split would
        // leave in that part. With parts of 4 and 6 frames and position 7, the second part gives
        // its first three; position 4 gives none, and so does 10, which lies in no part.
        if (p - offset < n) return {frames.begin(), frames.begin() + std::max(0, p - offset)};
        offset += n;
    }
    return {};
}

Tam::Control* DlgSequenceSplitter::slider() const { return window() ? window()->control(IDC_SLIDER_FRAME_RANGE) : nullptr; }

int DlgSequenceSplitter::position() const
{
    const Tam::Control* s = slider();
    return s ? s->position : 0;
}

// --- refresh -------------------------------------------------------------------------------

void DlgSequenceSplitter::updateAllUIElements()
{
    // Changes may be announced where the interface cannot be updated. The call is then queued and
    // this method runs again later.
    if (!Tam::UiHandOff::runsNowLocked()) {
        Tam::UiHandOff::queue(
            SmartPtr<Tam::GenericFunctor>(
                new UpdateAllUiElementsFunctor<DlgSequenceSplitter, &DlgSequenceSplitter::updateAllUIElements>(this)),
            __FILE__, __LINE__, "updateAllUIElements");
        return;
    }
    // The window may have been destroyed before a queued call arrives.
    if (!window()) return;
    // The slider goes first: the number field and the marker read the range and position set here.
    updateSlider();
    updateDeleteButtons();
    updateFrameNumber();
    updatePartColours();
}

void DlgSequenceSplitter::updateSlider()
{
    Tam::Control* s = slider();
    if (!s) return;
    std::vector<int> ticks;
    int total = 0;
    for (const SequencePtr& part : parts()) {
        // A tick at the first frame of each part and one at the end: parts of 4 and 6 frames give
        // 0, 4 and 10.
        ticks.push_back(total);
        total += static_cast<int>(sequenceFrames(*part).size());
    }
    ticks.push_back(total);
    s->rangeMin = 0;
    // The number of frames, not the last index, so the slider can stand behind the last frame.
    s->rangeMax = total;
    s->position = std::clamp(s->position, 0, total);
    s->ticks = ticks;
    UpdateData(false);
}

void DlgSequenceSplitter::updateFrameNumber()
{
    UpdateData(true);
    const Tam::Control* s = slider();
    // At the far end there is no frame, so the field is blank; this also covers an empty list.
    m_frameNumber = s && s->position < s->rangeMax ? String::format(L"%d", s->position) : String(L"");
    UpdateData(false);
}

void DlgSequenceSplitter::stepFrame(int delta)
{
    UpdateData(true);
    if (Tam::Control* s = slider()) s->position = std::clamp(s->position + delta, s->rangeMin, s->rangeMax);
    updateFrameNumber();
}

void DlgSequenceSplitter::updateSplitMarker()
{
    if (!m_viewer || !m_viewer->getRoot()) return;
    Tam::_3Root& root = *m_viewer->getRoot();
    // The display lock comes first and the model lock is taken inside it; changedNotify releases
    // the model lock before refreshing to keep that order.
    const std::unique_lock lock(root.displayLock());
    m_sliderHighlighter.apply(framesBeforeSlider(), m_sliderHighlighter.colour());
    const FramePtr frame = currentFrame();
    if (!frame) {
        if (m_marker) m_marker->remove();
        m_marker.reset();
        return;
    }
    Vek_1_1::Vec3d<float> centre;
    {
        const Tam::AllocMain modelLock(model());
        // The position is expressed in the common parent's coordinates because the marker is hung
        // below the parent of the first part's node.
        const Vek_1_1::Mat4d<double> m = frame->calcTrafoTo(m_commonParent.get());
        centre = {static_cast<float>(m.data()[12]), static_cast<float>(m.data()[13]), static_cast<float>(m.data()[14])};
    }
    if (m_marker) {
        moveSphere(*m_marker, centre);
        return;
    }
    m_marker = createMarkerSphere(0.02, centre, {255, 255, 0});
    const std::vector<SequencePtr> list = parts();
    if (list.empty()) return;
    if (Tam::_3Object* node = root.lookupMatchToObject(list.front().get()))
        if (Tam::_3Object* parent = node->getParent()) parent->addChild(m_marker, 48);
}

void DlgSequenceSplitter::updatePartColours()
{
    // Holds the viewer for the whole method.
    const SmartPtr<Tam::OglViewer> viewer = m_viewer;
    if (!viewer || !viewer->getRoot()) return;
    Tam::_3Root& root = *viewer->getRoot();
    const std::unique_lock lock(root.displayLock());
    // Old colouring is dropped before the parts are painted, since their number and order may have
    // changed.
    m_sliderHighlighter.reset();
    m_partHighlighters.clear();
    const std::vector<SequencePtr> list = parts();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A new part shows once the content is built from the model again.
        if (!root.lookupMatchToObject(list[i].get())) viewer->rebuildDisplayContent();
        // A single part keeps its own look; the check above still makes sure that it is displayed.
        if (list.size() < 2) continue;
        auto highlighter = std::make_unique<SplitPartHighlighter>(partColour(i));
        highlighter->setViewer(viewer);
        highlighter->paintSequence(*list[i], partColour(i));
        m_partHighlighters.push_back(std::move(highlighter));
    }
    // The slider highlighter was reset above, so its frames are marked again on top of the new
    // part colours.
    updateSplitMarker();
}

bool DlgSequenceSplitter::isDeleteButton(int id) const
{
    return id >= kFirstDeleteId && id - kFirstDeleteId < static_cast<int>(m_deleteButtons.size());
}

void DlgSequenceSplitter::removeDeleteButtons()
{
    // Must precede the clear: isDeleteButton goes by the size of m_deleteButtons, and with an
    // empty list no control would match.
    if (window()) std::erase_if(window()->controls(), [this](const Tam::Control& c) { return isDeleteButton(c.id); });
    m_deleteButtons.clear();
}

void DlgSequenceSplitter::updateDeleteButtons()
{
    removeDeleteButtons();
    struct Entry {
        int first, end;
        String name;
    };
    std::vector<Entry> entries;
    int total = 0;
    {
        // Sizes and names are copied under the lock, so the buttons can be built without it.
        const Tam::AllocMain lock(model());
        for (const SequencePtr& part : m_parts) {
            const int n = static_cast<int>(sequenceFrames(*part).size());
            entries.push_back({total, total + n, part->getDisplayName()});
            total += n;
        }
    }
    const Tam::Control* s = slider();
    const Tam::Control* band = window()->control(IDC_AREA_DELETE_BUTTONS);
    // A total of fewer than two frames gets no buttons.
    if (total < 2 || !s || !band) return;
    const Tam::WindowRect channel = Tam::sliderChannelRect(s->rect);
    const Tam::WindowRect area = band->rect;  // the controls move when buttons are added
    const double w = channel.width();
    // Maps a frame position to a pixel in the slider's channel. With the channel at 20, 400 wide,
    // and 10 frames, position 4 lies at 20 + 160 = 180.
    const auto at = [&](int position) { return channel.left + static_cast<int>(std::lround(position * w / total)); };
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const bool last = k + 1 == entries.size();
        DeleteButton b;
        // The id carries the part's index, which OnDeletePart recovers by subtraction; the buttons
        // must be rebuilt whenever the list changes.
        b.id = kFirstDeleteId + static_cast<int>(k);
        b.caption = entries[k].name;
        // Each button but the last ends 2 pixels early to leave a gap. In the example above, parts
        // of 4 and 6 frames get 20 to 178 and 180 to 420.
        b.rect = {at(entries[k].first), area.top, at(entries[k].end) - (last ? 0 : 2), area.bottom};
        b.coloured = entries.size() >= 2;
        // The same index as in updatePartColours, so a button's text matches its part in the 3-D
        // view.
        b.textColour = b.coloured ? partColour(k) : ByteColour{};
        b.toolTip = String::format(text(IDS_DELETE_SCAN_TOOLTIP).c_str(), entries[k].name.c_str());
        Tam::Control control;
        control.id = b.id;
        control.kind = Tam::ControlKind::Button;
        control.text = b.caption;
        control.rect = b.rect;
        control.style = Tam::ControlStyle::kDefaultButton;
        control.iconId = IDI_DELETE_PART;
        control.toolTip = b.toolTip;
        window()->controls().push_back(control);
        m_deleteButtons.push_back(std::move(b));
    }
}

// --- splitting and deleting -------------------------------------------------------------------

DlgSequenceSplitter::SequencePtr DlgSequenceSplitter::cutSequence(const SequencePtr& sequence, int index) const
{
    // A cut at 0 would leave the old part empty, and one at the end would make an empty new part,
    // so both are refused. Six frames cut at 3 leave 0 to 2 and move 3 to 5 to the new sequence.
    if (!sequence || index == 0) return {};
    const std::vector<FramePtr> frames = sequenceFrames(*sequence);
    if (index < 0 || index >= static_cast<int>(frames.size())) return {};
    return sequence->cutOffSubSequence({frames.begin() + index, frames.end()});
}

bool DlgSequenceSplitter::splitAt(int position)
{
    Tam::AllocMain lock(model());
    int offset = 0;
    std::size_t k = 0;
    for (; k < m_parts.size(); ++k) {
        const int n = static_cast<int>(sequenceFrames(*m_parts[k]).size());
        // Stops at the part that contains the position: with parts of 4 and 6 frames, position 7
        // ends at the second part with offset 4, a cut at its index 3. Position 10 runs past all
        // parts and nothing is split.
        if (offset + n > position) break;
        offset += n;
    }
    if (k == m_parts.size()) return false;
    const SequencePtr part = m_parts[k];
    Tam::Object* parent = part->getParent();
    // A part without a parent is not split: the cut frames would have nowhere to go.
    if (!parent) return false;
    SequencePtr cut;
    {
        // The lock is released only for the cut; the pointer in part keeps the sequence alive
        // meanwhile.
        const Tam::ReleaseAllocMain released(model());
        cut = cutSequence(part, position - offset);
    }
    if (!cut) return false;
    if (!parent->addChild(cut, 48)) {
        // The new sequence found no place in the tree, so its frames return to the part, with
        // their scan data kept.
        const std::vector<FramePtr> frames = sequenceFrames(*cut);
        cut->remove(frames, false);
        for (const FramePtr& f : frames) part->add(f);
        return false;
    }
    // Searched again, because the list may have changed while the lock was released. The new part
    // goes right after its source to keep the slider order, or to the end if the source has left
    // the list.
    const auto at = std::find(m_parts.begin(), m_parts.end(), part);
    m_parts.insert(at == m_parts.end() ? m_parts.end() : at + 1, cut);
    // Without this the later removal of the new part would go unnoticed and it would stay on the
    // slider.
    watch(*cut);
    return true;
}

void DlgSequenceSplitter::OnDeletePart(int id)
{
    Tam::AllocMain lock(model());
    const std::size_t k = static_cast<std::size_t>(id - kFirstDeleteId);
    if (k >= m_parts.size() || !m_parts[k]) return;
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(L"Object:Delete"));
    if (!command) return;
    Tam::StateContext context;
    context.target = m_parts[k].get();
    // The context has only a plain pointer, and the list may drop its reference while the command
    // runs.
    const SequencePtr held = m_parts[k];
    // The command runs without the model lock; its notification takes the lock itself in
    // changedNotify.
    const Tam::ReleaseAllocMain released(model());
    if (command->evaluateStatus(context).accessibility == 3) command->execute(context);
}

int DlgSequenceSplitter::changedNotify(Tam::Observer* changed, Tam::Observer*)
{
    Tam::AllocMain lock(model());
    if (!isRemovalNotification(changed)) return 0;
    Tam::Object* owner = dynamic_cast<Tam::Object*>(static_cast<Tam::Attribute*>(changed)->getLocation());
    bool hit = false;
    // Compared by identity. The removed object may be the parent, a part or neither, and only a
    // match causes a refresh.
    if (owner && owner == m_commonParent.get()) {
        m_commonParent.reset();
        hit = true;
    }
    const auto it = std::find_if(m_parts.begin(), m_parts.end(), [&](const SequencePtr& p) { return p.get() == owner; });
    if (it != m_parts.end()) {
        m_parts.erase(it);
        hit = true;
    }
    if (hit) {
        // The refresh takes the display lock, which has to come before the model lock, so the
        // latter is released first.
        const Tam::ReleaseAllocMain released(model());
        updateAllUIElements();
    }
    return 0;
}

// --- palette ---------------------------------------------------------------------------------------

std::vector<ByteColour> DlgSequenceSplitter::buildPalette(const std::vector<ByteColour>& table)
{
    // Yellow is the colour of the slider's marker; black, white and cyan are left out too.
    const ByteColour excluded[] = {{255, 255, 0}, {0, 0, 0}, {255, 255, 255}, {0, 255, 255}};
    std::vector<ByteColour> palette;
    for (const ByteColour& c : table)
        if (std::find(std::begin(excluded), std::end(excluded), c) == std::end(excluded)) palette.push_back(c);
    // Keeps the palette from ever being empty, which partColour needs for its modulo.
    if (palette.empty()) palette = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {127, 0, 127}};
    return palette;
}

ByteColour DlgSequenceSplitter::partColour(std::size_t index)
{
    static std::once_flag built;
    static std::vector<ByteColour> palette;
    // Built by the first call and fixed from then on. Without a context the table stays empty and
    // the four fallback colours are used.
    std::call_once(built, [] {
        std::vector<ByteColour> table;
        if (Tam::_3ModelContext* context = Tam::_3Models::theContext()) {
            if (context->getScanPointColors().empty()) context->generateColorTable();
            table = context->getScanPointColors();
        }
        palette = buildPalette(table);
    });
    // Colours repeat when there are more parts than colours: with the four fallback colours, the
    // fifth part is blue again.
    return palette[index % palette.size()];
}

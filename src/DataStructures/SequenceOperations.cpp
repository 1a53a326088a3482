// The operations on a sequence's content: features, frames and targets,
// lookups, processing state and history, sub-sequences and the split.
#include "src/DataStructures/Sequence.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/SequenceConstants.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"

#include "TamBase/Time.h"
#include "TamLib/Models.h"

#include <set>
#include <unordered_map>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Attribute tokens of a ScanHistoryEntry. history(step, format, ...) looks each one up by these
// values and skips a token that the entry does not carry as the expected type.
constexpr std::uint32_t kTimeToken = 1;
constexpr std::uint32_t kStepToken = 3;
constexpr std::uint32_t kTextToken = 4;
constexpr std::size_t kHistoryCapacity = 1024;  // wide characters, the terminator included
constexpr unsigned kActionRefresh = 130;
// Formatted with %06d this gives the name Frame_999999, by which reset() finds the frame it has to
// take out of the folder.
constexpr std::uint32_t kMergedFrameIndex = 999999;

// Predicate for Frames::fields() that keeps each frame, for callers that want the whole folder.
bool anyFrame(Frame*) { return true; }

} // namespace

// Hands out plain pointers: ownership stays with the frame folder, so the list must not outlive
// the frames in it. The order is that of the folder, which keyframe() and finderFrame() rely on
// when they search from the back. Without a folder the list is empty.
std::vector<Frame*> Sequence::frameList() const
{
    std::vector<Frame*> out;
    if (const Frames* all = frames()) {
        out.reserve(all->size());
        for (const SmartPtr<Frame>& f : all->fields(anyFrame)) out.push_back(f.get());
    }
    return out;
}

// --- content ---------------------------------------------------------------

bool Sequence::add(const FeaturePtr& feature)
{
    Features* all = features();
    return all && feature && all->add(feature);
}

// Links by id, not by pointer: the feature is given the ids of its frame and target before it is
// stored, because the lookups by frame and by target need them. The lock keeps the two ids and the
// insertion together for others that take the same lock. With a null argument nothing is changed.
bool Sequence::add(const FeaturePtr& feature, const FramePtr& frame, const TargetPtr& target)
{
    if (!feature || !frame || !target) return false;
    SequenceLock::Scope scope(m_sequenceLock);
    feature->frame(frame->id());
    feature->target(target->id());
    return add(feature);
}

// The frame receives the camera sensor and scan colour of this sequence before it enters the
// folder, so nobody finds it there with foreign settings. Observers are told only after the folder
// has accepted it; a refused frame returns false without a notification.
bool Sequence::add(const FramePtr& frame)
{
    Frames* all = frames();
    if (!frame || !all) return false;
    if (frame->depthData()) frame->depthData()->camera(cameraSensor());
    frame->scanColor(scanColor());
    if (!all->add(frame)) return false;
    changedNotify(this, frame.get());
    return true;
}

bool Sequence::add(const TargetPtr& target)
{
    Targets* all = targets();
    return all && target && all->add(target);
}

// A null feature counts as already removed and gives true, unlike a null target, which gives
// false.
bool Sequence::remove(const FeaturePtr& feature)
{
    if (!feature) return true;
    Features* all = features();
    return all && all->remove(feature);
}

bool Sequence::remove(const FramePtr& frame) { return remove(std::vector<FramePtr>{frame}, true); }

// Takes out the frames with all that hangs on them: images, features and line features go first,
// while the frame can still be used to look them up, and the frames themselves go last in one
// call. Null entries are skipped in the clean-up loop. The result tells only whether the folder
// removed the frames; the features are gone either way.
bool Sequence::remove(const std::vector<FramePtr>& list, bool informRepository)
{
    LineFeatures* lines = lineFeatures();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const FramePtr& frame = *it;
        if (!frame) continue;
        frame->releaseAllImages(false, false);
        // featuresOf() returns a list of its own, so removing features from the folder does not
        // disturb this loop.
        for (const FeaturePtr& f : featuresOf(frame)) remove(f);
        if (lines) {
            const std::vector<LineFeature*> ofFrame = lines->featuresOf(frame.get());
            for (auto lf = ofFrame.rbegin(); lf != ofFrame.rend(); ++lf) lines->remove(SmartPtr<LineFeature>(*lf));
        }
    }
    Frames* all = frames();
    const bool removed = all && all->remove(list, informRepository);
    // The point cloud state no longer holds once frames are missing. With the bit cleared, the
    // pipeline queues that step again at its next run.
    if (removed) processClearState(PointCloudCreated);
    updateScanPath();
    return removed;
}

// The features go before their target, so that none is left with the id of a target that no longer
// exists.
bool Sequence::remove(const TargetPtr& target)
{
    if (!target) return false;
    for (const FeaturePtr& f : featuresOf(target)) remove(f);
    Targets* all = targets();
    return all && all->remove(target);
}

void Sequence::removeChildNamed(const String& name)
{
    // The smart pointer keeps the child alive while it is unhooked from the tree. A name that is
    // not found is no error: nothing happens and the lock is not taken.
    if (const SmartPtr<Object> child = Videogrammetry::getFolder<Object>(SmartPtr<Object>(this), name, false)) {
        AllocMain lock(KyrAttr::currentContext());
        rmChild(child.get(), ChildFlag::KeepObject);
    }
}

// Empties the sequence but keeps the object and its folders: the content folders are cleared, the
// derived children are unhooked by name, and the frame with the merged index is taken out of the
// frame folder's children. Of the flags only Started3D is cleared, so the processing state bits
// survive and a caller that wants them changed must do it itself.
void Sequence::reset()
{
    if (Frames* f = frames()) f->reset();
    if (Targets* t = targets()) t->reset();
    if (Features* f = features()) f->reset();
    if (LineTargets* t = lineTargets()) t->reset();
    if (LineFeatures* f = lineFeatures()) f->reset();
    for (const wchar_t* name : {L"LineContainer", L"ScanPath", L"Overlaps", L"Marker"}) removeChildNamed(String(name));
    if (Frames* all = frames()) {
        const String merged = String::format(L"Frame_%06d", kMergedFrameIndex);
        AllocMain lock(KyrAttr::currentContext());
        for (const SmartPtr<Object>& child : all->Object::children())
            if (auto* frame = dynamic_cast<Frame*>(child.get()); frame && frame->getName() == merged)
                all->rmChild(frame, ChildFlag::KeepObject);
    }
    flags(flags() & ~static_cast<std::uint32_t>(Started3D));
    rebuildGrid();
}

// --- lookups ---------------------------------------------------------------

Feature* Sequence::feature(std::uint32_t index) const
{
    const Features* all = features();
    return all ? all->get(index) : nullptr;
}

Feature* Sequence::featureOf(const FramePtr& frame, const TargetPtr& target) const
{
    const Features* all = features();
    return all && frame && target ? all->featureOf(frame, target) : nullptr;
}

// An unknown or null frame gives an empty list, so callers can loop over the result without a
// check.
std::vector<Sequence::FeaturePtr> Sequence::featuresOf(const FramePtr& frame) const
{
    const Features* all = features();
    return all && frame ? all->featuresOf(frame) : std::vector<FeaturePtr>{};
}

std::vector<Sequence::FeaturePtr> Sequence::featuresOf(const TargetPtr& target) const
{
    const Features* all = features();
    return all && target ? all->featuresOf(target) : std::vector<FeaturePtr>{};
}

Target* Sequence::target(const Uuid& id) const
{
    const Targets* all = targets();
    return all ? all->get(id) : nullptr;
}

Target* Sequence::target(std::uint32_t index) const
{
    const Targets* all = targets();
    return all ? all->get(index) : nullptr;
}

// Goes from the frame to its features and from each feature to its target by id. Features whose
// target is not found are skipped, and an empty predicate keeps all targets. There is one entry
// per feature, so two features on the same target list it twice.
std::vector<Sequence::TargetPtr> Sequence::targetsOf(const FramePtr& frame, const TargetPredicate& keep) const
{
    std::vector<TargetPtr> out;
    if (!frame) return out;
    for (const FeaturePtr& f : featuresOf(frame))
        if (Target* t = target(f->target()); t && (!keep || keep(t))) out.emplace_back(t);
    return out;
}

// Returns a flat list of pairs: entry 2k is a feature of frame a, entry 2k + 1 the feature of
// frame b on the same target. Three shared targets therefore give six entries. Both features must
// be Valid, otherwise the pair is left out as a whole, which keeps the alternation intact.
std::vector<Sequence::FeaturePtr> Sequence::correspondingFeaturesOf(const FramePtr& a, const FramePtr& b) const
{
    std::vector<FeaturePtr> out;
    if (!a || !b) return out;
    for (const FeaturePtr& fa : featuresOf(a)) {
        if (!(fa->flags() & FeatureFlag::Valid)) continue;
        Target* t = target(fa->target());
        if (!t) continue;
        Feature* fb = featureOf(b, TargetPtr(t));
        if (fb && (fb->flags() & FeatureFlag::Valid)) {
            out.push_back(fa);
            out.emplace_back(fb);
        }
    }
    return out;
}

// A weighted count of observations: 1 for a Valid feature and 4 for one with a 3D position, tested
// independently. Three valid features of which one has 3D give 3 + 4 = 7. The const_cast is there
// because featuresOf() takes a pointer to a non-const target; nothing is written through it here.
int Sequence::age(const Target* t) const
{
    if (!t) return 0;
    int age = 0;
    for (const FeaturePtr& f : featuresOf(TargetPtr(const_cast<Target*>(t)))) {
        if (f->flags() & FeatureFlag::Valid) age += 1;
        if (f->flags() & FeatureFlag::Has3D) age += 4;
    }
    return age;
}

// Counts key frames from the end with a negative n: -1 is the last one, -2 the one before it. With
// key frames at positions 0, 4 and 9, n = -2 passes 9 (count -1) and stops at 4 (count -2). Zero
// and positive n give null, as does an n beyond the first key frame, and then position is left
// unwritten.
Frame* Sequence::keyframe(int n, int* position) const
{
    if (n >= 0) return nullptr;
    const std::vector<Frame*> list = frameList();
    int count = 0;
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
        if (!(list[i]->flags() & KeyFrame)) continue;
        if (--count == n) {
            if (position) *position = i;
            return list[i];
        }
    }
    return nullptr;
}

// Searches from the back, so of several finder frames the latest in folder order wins.
Frame* Sequence::finderFrame() const
{
    const std::vector<Frame*> list = frameList();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->flags() & FinderFrame) return *it;
    return nullptr;
}

Frame* Sequence::predecessor(const Frame* frame) const
{
    const Frames* all = frames();
    return frame && all ? all->neighbour(frame, -1) : nullptr;
}

Frame* Sequence::successor(const Frame* frame) const
{
    const Frames* all = frames();
    return frame && all ? all->neighbour(frame, 1) : nullptr;
}

unsigned Sequence::numScanPoints() const
{
    unsigned total = 0;
    for (Frame* f : frameList())
        if (const SmartPtr<ScanDataInterf> data = f->getScanDataInterf()) {
            // The stray-point filter deletes points under the write lock; a
            // scan it holds past the read lock's time-out is not counted.
            const PtDataReadLock lock(&data->ptDataAccess());
            if (lock.isLocked())
                total += static_cast<unsigned>(data->numLoadedPoints());
        }
    return total;
}

// --- processing state and history -------------------------------------------

std::uint32_t Sequence::processState() const { return flags() & kStateMask; }

// Replaces the state bits as a set and leaves the other flags alone; bits outside kStateMask are
// dropped, so callers need not mask them. The refresh key is then written to the Action attribute,
// even when the state stayed the same.
void Sequence::processState(std::uint32_t state)
{
    AllocMain lock(KyrAttr::currentContext());
    flags((flags() & ~kStateMask) | (state & kStateMask));
    if (auto* action = dynamic_cast<Attr<String>*>(getAttribute(BaseToken::Action)))
        action->setValue(String(AttrStrings::key(kActionRefresh)));
}

void Sequence::processAddState(std::uint32_t bits) { processState((flags() & kStateMask) | bits); }

// Removes just the given bits: a state of 0110 cleared of 0010 becomes 0100. It goes through
// processState(), so the Action attribute is written here too.
void Sequence::processClearState(std::uint32_t bits) { processState(flags() & ~bits & kStateMask); }

// All bits of the mask must be set; comparing with the mask instead of testing for non-zero
// rejects a partly processed sequence.
bool Sequence::processDone() const { return (flags() & kProcessedMask) == kProcessedMask; }

// Formats printf-style into a history entry. Longer text is cut to the capacity, a null step or
// format becomes empty text. The entry is filled completely before it is added under the lock, so
// history() never returns a half-written one.
bool Sequence::history(const wchar_t* step, const wchar_t* format, ...)
{
    SmartPtr<ScanHistoryEntry> entry(new ScanHistoryEntry());
    entry->init(CreateType::Default, nullptr);
    va_list args;
    va_start(args, format);
    const String text = String::vformatTruncated(kHistoryCapacity, format ? format : L"", args);
    va_end(args);
    // When the step ran: the entry's date in the history.
    if (auto* a = dynamic_cast<Attr<double>*>(entry->getAttribute(kTimeToken))) a->assign(Time::now().seconds());
    if (auto* a = dynamic_cast<Attr<String>*>(entry->getAttribute(kStepToken))) a->assign(String(step ? step : L""));
    if (auto* a = dynamic_cast<Attr<String>*>(entry->getAttribute(kTextToken))) a->assign(text);
    AllocMain lock(KyrAttr::currentContext());
    return addField(entry, String(), FieldFlag::Reference);
}

// Picks the history entries out of the sequence's general fields by type, in field order; other
// fields are passed over.
std::vector<SmartPtr<const ScanHistoryEntry>> Sequence::history() const
{
    AllocMain lock(KyrAttr::currentContext());
    std::vector<SmartPtr<const ScanHistoryEntry>> out;
    for (const Field& f : fields())
        if (auto* entry = dynamic_cast<const ScanHistoryEntry*>(f.container.get())) out.emplace_back(entry);
    return out;
}

// --- names -----------------------------------------------------------------

String Sequence::decorateName(const String& name) { return name + String(L"-") + Uuid::generate().str(); }

// Undoes decorateName(). The last characters are tried as an id; if they do not parse, the name
// comes back unchanged. Otherwise each occurrence of a dash followed by that same id is removed,
// not just the last, so Scan-ID.1-ID becomes Scan.1. An id without the dash before it stays in the
// name.
String Sequence::undecorateName(const String& name)
{
    const std::size_t idLength = Uuid().str().length();
    // Also guards the unsigned subtraction below, which would wrap for a name shorter than an id.
    if (name.length() <= idLength) return name;
    const String tail = name.substr(name.length() - idLength);
    Uuid parsed;
    if (!parsed.fromStr(tail)) return name;
    const std::wstring decoration = L"-" + tail.wstr();
    std::wstring text = name.wstr();
    // The search resumes at the position of the erased part, because the following text has moved
    // up to it.
    for (std::size_t at = text.find(decoration); at != std::wstring::npos; at = text.find(decoration, at))
        text.erase(at, decoration.size());
    return String(text);
}

// --- sub-sequences -----------------------------------------------------------

int Sequence::subsequence(const Sequence* source, const std::vector<FramePtr>& list, int minObservations)
{
    // A null source leaves this sequence untouched. From here on its old content is gone, so an
    // empty list ends with the source's settings and no frames.
    if (!source) return 0;
    reset();
    if (camera() && source->camera()) camera()->copy(source->camera());
    if (cameralin() && source->cameralin()) cameralin()->copy(source->cameralin());
    setName(source->getName(), NameFlag::Plain);
    flags(source->flags());
    filterMaxDistance(source->filterMaxDistance());
    loopMarkerDetection(source->loopMarkerDetection());
    if (list.empty()) return 0;
    for (const FramePtr& f : list) add(f);

    // Observation counts live here, not in the source's targets.
    std::unordered_map<const Target*, int> seen;
    // Only Valid features are taken over and counted, and only those in the listed frames: a
    // target seen in frames A, B and C, with A and B in the list, counts 2.
    for (const FramePtr& f : list)
        for (const FeaturePtr& feature : source->featuresOf(f)) {
            if (!(feature->flags() & FeatureFlag::Valid)) continue;
            add(feature);
            if (const Target* t = source->target(feature->target())) ++seen[t];
        }
    // Walks all targets of the source, not just the counted ones, so that a minimum of 0 also
    // takes over targets with no observation in the list. With a minimum of 2, a target seen once
    // is left out.
    if (const Targets* all = source->targets())
        for (std::uint32_t i = 0; i < all->size(); ++i) {
            Target* t = all->get(i);
            const auto it = seen.find(t);
            const int count = it == seen.end() ? 0 : it->second;
            if (t && count >= minObservations) add(TargetPtr(t));
        }
    return 0;
}

// Both ends are included. Ten frames with start 2, stop 0xFFFFFFFF and step 3 give frames 2, 5 and
// 8, as that stop means the last frame. A start that is negative when read as signed becomes 0,
// and a step of 0 becomes 1, without which the loop would not end. A start behind stop gives an
// empty list, which still resets this sequence.
int Sequence::subsequence(const Sequence* source, std::uint32_t start, std::uint32_t stop, std::uint32_t step,
                          int minObservations)
{
    const Frames* all = source ? source->frames() : nullptr;
    if (!all || all->size() == 0) return 0;
    const std::uint32_t last = all->size() - 1;
    if (stop == 0xFFFFFFFFu || stop >= all->size() || static_cast<std::int32_t>(stop) < 0) stop = last;
    if (static_cast<std::int32_t>(start) < 0) start = 0;
    if (step == 0) step = 1;
    std::vector<FramePtr> list;
    // The counter has 64 bits so that adding a large step cannot wrap round to a small index and
    // keep the loop going.
    for (std::uint64_t i = start; i <= stop; i += step) list.emplace_back(all->get(static_cast<unsigned>(i)));
    return subsequence(source, list, minObservations);
}

// Compares names without their id decoration and in lower case, so a sibling scan.1 also blocks
// Scan.1. Without a parent nothing is taken and the suffix .1 is used at once.
String Sequence::uniqueCutOffName() const
{
    std::set<std::wstring> taken;
    if (const Object* parent = getParent())
        parent->classTypeVisitor(
            [&](Object& o) {
                taken.insert(undecorateName(o.getName()).toLower().wstr());
                return true;
            },
            Class(), false);
    String candidate = undecorateName(getName()) + String(L".1");
    while (taken.count(candidate.toLower().wstr())) candidate = candidate.incrementIndex();
    return candidate;
}

// Moves the listed frames into a new sequence. The order matters: the content is first handed to
// the new sequence, then removed from this one, since remove() drops the features that
// subsequence() has to read. An empty list gives a null pointer and changes nothing.
SmartPtr<Sequence> Sequence::cutOffSubSequence(const std::vector<FramePtr>& list)
{
    if (list.empty()) return {};
    SmartPtr<Sequence> cut(new Sequence());
    {
        AllocMain lock(KyrAttr::currentContext());
        cut->init(CreateType::Default, nullptr);
        // Remembers which frames sit in the object tree. This has to be recorded before the move,
        // because remove() takes them out of the source.
        std::set<const Frame*> placed;
        classTypeVisitor(
            [&](Object& o) {
                placed.insert(static_cast<const Frame*>(&o));
                return true;
            },
            Frame::Class(), false);
        cut->subsequence(this, list, 0);
        // Each sequence keeps targets of its own.
        if (Targets* shared = cut->targets()) {
            // All copies are made before the folder is reset, as the reset empties the very list
            // they are read from.
            std::vector<TargetPtr> copies;
            for (std::uint32_t i = 0; i < shared->size(); ++i) {
                TargetPtr copy(new Target());
                copy->init(CreateType::Default, shared->get(i));
                copies.push_back(copy);
            }
            shared->reset();
            for (const TargetPtr& t : copies) shared->add(t);
        }
        cut->setName(decorateName(uniqueCutOffName()), NameFlag::Plain);
        cut->setTrafoOut(getTrafoOut(), nullptr);
        // The frames came from this sensor: the new sequence names it too, as it will when read back.
        if (const Attribute* sensor = findAttribute(String(kSensorIdKey)))
            setAttrValue<String>(*cut, String(kSensorIdKey), sensor->getValueAsString());
        remove(list, false);
        if (Frames* moved = cut->frames()) {
            cut->addChild(SmartPtr<Object>(moved), ChildFlag::Quiet | ChildFlag::KeepName);
            // The source let go of the moved frames: taken anew, in order, they
            // belong to the new folder (their owner and parent) and keep their order.
            for (const FramePtr& f : moved->fields(anyFrame)) {
                moved->AttrContainer::rmField(f.get());
                moved->AttrContainer::addField(f, f->id().str(), FieldFlag::Ordered);
                // Only frames that were in the tree before are hung under the new folder; the
                // others stay plain fields.
                if (placed.count(f.get())) {
                    if (Object* old = f->getParent()) old->rmChild(f.get(), ChildFlag::KeepObject);
                    moved->addChild(f, ChildFlag::Quiet | ChildFlag::KeepName);
                }
            }
        }
        cut->updateScanPath();
        // Cleared before the state is passed on, so neither sequence claims a point cloud made
        // from the undivided frames.
        processClearState(PointCloudCreated);
        cut->processState(flags() & kStateMask);
    }
    // Video and recording are copied after the block above has ended, so its lock is no longer
    // held by this scope.
    copyVideoInto(*cut);
    copyRecordingInto(*cut);
    return cut;
}

} // namespace Tamv6m2p4i30t0

/*
 * Keeps a folder's frames in two places, the host's fields and m_order, and holds them in step.
 * Changes take m_changeMutex, alter the fields first and m_order after them. Where the base class
 * may fill the fields itself, on init, duplication and reading, rebuildIndex derives the order
 * from them again. Lookups by id or position ask only m_order, which has its own lock, so they
 * don't wait for a whole change to finish.
 */
#include "src/DataStructures/Frames.h"

#include "src/DataStructures/DeclaredAttr.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
// Token of the class's one attribute; the table's end marker takes the next number, and
// getLastAttrToken in the header repeats the 11, so they change together.
constexpr std::uint32_t kHideType = 11;

// Known by name as soon as the library is loaded, so that projects can be read.
[[maybe_unused]] const Vek_1_1::TamClass* const kRegistered = Frames::Class();
} // namespace

Vek_1_1::TamClass* Frames::Class()
{
    // Built on the first call, so the registration during static initialisation works whatever the
    // order of the source files.
    static Vek_1_1::ClassCreator<Frames> record(String(L"Frames"), PtSetFolder::Class());
    return &record;
}

const Vek_1_1::TamClass* Frames::getClassType() const { return Class(); }

const AttrTable& Frames::attrTable()
{
    static const AttrTable table({
        {kHideType, String(L"ObjectHideType"), AttrType::Int, AttrDefFlag::Hidden},
        {kHideType + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void Frames::init(int createType, const AttrContainer* source)
{
    {
        // The block ends before the index is rebuilt. Name and hide type get their defaults only
        // when there is no source to take them from.
        BlockUpdateObservers block;
        PtSetFolder::init(createType, source);
        createAttributes(attrTable(), createType, source);
        if (!source || createType == CreateType::NoSource) {
            setName(String(L"Frames"), NameFlag::Plain);
            if (auto* a = dynamic_cast<Attr<int>*>(getAttribute(kHideType))) a->assign(1);
        }
    }
    rebuildIndex();
}

SmartPtr<AttrContainer> Frames::duplicate(int createType) const
{
    SmartPtr<AttrContainer> copy = PtSetFolder::duplicate(createType);
    if (auto* frames = dynamic_cast<Frames*>(copy.get())) frames->rebuildIndex();
    return copy;
}

int Frames::ObjectHideType() const { return DeclaredAttr::get<int>(*this, kHideType); }
void Frames::ObjectHideType(int v) { DeclaredAttr::set(*this, kHideType, v); }

bool Frames::add(const SmartPtr<Frame>& frame)
{
    if (!frame) return false;
    const Uuid id = frame->id();
    // Held from the lookup to the last step, so two threads adding the same id can't both pass the
    // check.
    std::lock_guard lock(m_changeMutex);
    // The index is asked first, so that a refused id leaves the fields alone.
    if (m_order.get(id) || !addField(frame, id.str(), FieldFlag::Ordered)) return false;
    if (m_order.add(id, frame)) return true;
    // Takes the field back, since a frame must not stay in the fields when the order has refused
    // it.
    rmField(frame.get());
    return false;
}

bool Frames::remove(const SmartPtr<Frame>& frame)
{
    return !frame || remove(std::vector<SmartPtr<Frame>>{frame}, true);
}

bool Frames::holdsField(const Frame& frame) const
{
    // Qualified because the fields(predicate) of this class hides the base method. The search is
    // linear and compares addresses, not ids.
    const std::vector<Field> all = AttrContainer::fields();
    return std::any_of(all.begin(), all.end(), [&](const Field& f) { return f.container.get() == &frame; });
}

bool Frames::remove(const std::vector<SmartPtr<Frame>>& frames, bool informRepository)
{
    if (frames.empty()) return true;
    ModelContext* context = Models::instance().context(-1);
    AllocMain alloc(context);
    std::lock_guard lock(m_changeMutex);
    ScanDataRepository* repository = context ? context->getScanRepository() : nullptr;
    bool ok = true;
    std::vector<SmartPtr<Frame>> held;
    for (const SmartPtr<Frame>& frame : frames) {
        // The owner is compared first, which spares the field scan for frames this folder owns. A
        // rejected entry only turns the result false; the rest are still removed.
        if (!frame || (frame->getOwner() != this && !holdsField(*frame))) {
            ok = false;
            continue;
        }
        // Told before any frame is detached; a frame without a scan id is passed over.
        if (informRepository && repository)
            if (const Uuid scan = frame->getScanId(); !scan.empty()) repository->informScanDeleted(scan);
        // The smart pointers in `held` keep the frames alive while the fields and children below
        // are dropped through raw pointers.
        held.push_back(frame);
    }
    // From the last listed to the first, as the host detaches them.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (!rmField(it->get())) ok = false;
        // A frame shared with another folder has a different parent and stays in that folder's
        // tree.
        if ((*it)->getParent() == this) rmChild(it->get(), ChildFlag::KeepObject);
    }
    // Comes last, so until here a lookup on another thread can still find frames whose fields are
    // already gone.
    m_order.remove(held, keyOf);
    return ok;
}

bool Frames::reset()
{
    AllocMain alloc(Models::instance().context(-1));
    std::lock_guard lock(m_changeMutex);
    for (;;) {
        // Read again on each pass because the removal changes the list. The nested remove locks
        // m_changeMutex a second time, which needs the mutex to be recursive.
        const std::vector<Field> all = AttrContainer::fields();
        if (all.empty()) break;
        SmartPtr<Frame> last = all.back().container.cast<Frame>();
        if (last) {
            remove(last);
        } else {
            rmField(all.back().container.get());
        }
    }
    // Drops entries that had no matching field and so were not reached by the loop.
    m_order.clear();
    return true;
}

Frame* Frames::get(const Uuid& id) const { return m_order.get(id); }

// The temporary smart pointer ends with this statement, so the result is valid only while the
// folder or another owner holds the frame.
Frame* Frames::get(unsigned int position) const { return m_order.at(position).get(); }

// The element at size / 2: index 2 for four frames as well as for five, null for an empty folder.
Frame* Frames::getMiddle() const { return m_order.middle().get(); }

Frame* Frames::neighbour(const Frame* frame, int step) const { return m_order.neighbour(frame, step).get(); }

unsigned int Frames::size() const { return static_cast<unsigned int>(m_order.size()); }

unsigned int Frames::size(unsigned int mask) const
{
    // Works on a copy, so flags() runs without the order's lock. A mask of 0 counts nothing.
    const auto all = m_order.snapshot();
    return static_cast<unsigned int>(
        std::count_if(all.begin(), all.end(), [mask](const SmartPtr<Frame>& f) { return (f->flags() & mask) != 0; }));
}

std::vector<SmartPtr<Frame>> Frames::fields(const Predicate& predicate) const { return m_order.fields(predicate); }

// Walks the object tree instead of the order, so the result follows the tree and not the frame
// positions.
std::vector<SmartPtr<Frame>> Frames::children(const Predicate& predicate) const
{
    AllocMain alloc(Models::instance().context(-1));
    std::vector<SmartPtr<Frame>> out;
    classTypeVisitor(
        [&](Object& o) {
            auto* frame = dynamic_cast<Frame*>(&o);
            if (frame && (!predicate || predicate(frame))) out.emplace_back(frame);
            return true;
        },
        Frame::Class(), false);
    return out;
}

bool Frames::equal(const Frames* other, double eps) const
{
    if (!other) return false;
    if (other == this) return true;
    // The snapshots are taken one after the other and never under both locks, so two threads
    // comparing the same folders in opposite directions can't block each other. Frames are then
    // compared by position: the same frames in another order are unequal, two empty folders equal.
    const auto mine = m_order.snapshot();
    const auto theirs = other->m_order.snapshot();
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (!mine[i]->equal(theirs[i].get(), eps)) return false;
    return true;
}

bool Frames::rebuildIndex()
{
    // Keeps adds and removals out between reading the fields and replacing the order; otherwise a
    // frame added in between would be lost from the index.
    std::lock_guard lock(m_changeMutex);
    std::vector<SmartPtr<Frame>> frames;
    for (const Field& field : AttrContainer::fields()) frames.push_back(field.container.cast<Frame>());
    m_order.assign(std::move(frames), keyOf);
    return true;
}

int Frames::readFrom(ReadContext& context)
{
    const int result = PtSetFolder::readFrom(context);
    // Runs whatever the result, so the index matches the fields even after a read that stopped
    // early.
    rebuildIndex();
    return result;
}

int Frames::readBody(ReadContext& context)
{
    const int result = PtSetFolder::readBody(context);
    rebuildIndex();
    return result;
}

bool Frames::isMatchingParent(const Object* parent) const
{
    // Looked up by name on each call; while no such class is registered, every parent is refused.
    const Vek_1_1::TamClass* sequence = Vek_1_1::TamClass::find(String(L"Sequence"));
    return parent && sequence && parent->isKindOf(sequence);
}

} // namespace Tamv6m2p4i30t0

/*
 * Walks the host model to find sequences and writes the attributes that make one appear or
 * disappear. The two visitors decide object by object, through their return value, whether the
 * walk goes on, and keep their result in a member that is read afterwards. runVisitorOverModel
 * supplies the lock and the root for such a walk; findLatestSequence combines it with one visitor.
 */
#include "src/Processing/SequenceVisitors.h"

#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

Tam::ModelContext* modelContext() { return Tam::Models::instance().context(-1); }

// An object without this attribute, or with one of another value type, fails the cast and stays
// unchanged.
void writeHostAction(Tam::Object& object, unsigned action)
{
    if (auto* a = dynamic_cast<Tam::Attr<String>*>(object.getAttribute(Tam::BaseToken::Action)))
        a->setValue(String(Tam::AttrStrings::key(action)));
}

} // namespace

int FindLatestSequence::visit(Tam::Object& object)
{
    Tam::Sequence* candidate = dynamic_cast<Tam::Sequence*>(&object);
    if (!candidate)
        if (auto* scan = dynamic_cast<Tam::SequenceScan*>(&object)) candidate = scan->sequence();
    // Also catches a sequence scan whose sequence() is null.
    if (!candidate || !(candidate->flags() & Tam::Sequence::Started3D)) return Continue;
    if (!m_best || candidate->timestamp() > m_best->timestamp()) m_best = SmartPtr<Tam::Sequence>(candidate);
    return Continue;
}

int FindSequence::visit(Tam::Object& object)
{
    // Only the object's name is stripped; m_name is compared as given, so pass it undecorated.
    if (!Tam::Sequence::undecorateName(object.getName()).equals(m_name, false)) return Continue;
    m_found = &object;
    return Stop;
}

bool runVisitorOverModel(Tam::ObjectVisitor& visitor)
{
    Tam::AllocMain lock(modelContext());
    Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
    if (!root) return false;
    visitor.walk(*root, Tam::Transform::Class());
    return true;
}

SmartPtr<Tam::Sequence> findLatestSequence()
{
    FindLatestSequence latest;
    // The return value can be ignored: without a root nothing is visited and best() stays null.
    runVisitorOverModel(latest);
    return latest.best();
}

int showSequence(const SmartPtr<Tam::Sequence>& sequence, int hideType)
{
    if (!sequence) return 0;
    constexpr unsigned kChanged = 0x82, kChildChanged = 0x1F, kRefresh = 0x1E;
    Tam::AllocMain lock(modelContext());
    // Read before it is overwritten, so that a caller can later pass it back to restore the old
    // state.
    const int previous = sequence->ObjectHideType();
    sequence->ObjectHideType(hideType);
    writeHostAction(*sequence, kChanged);
    if (Tam::Object* parent = sequence->getParent()) {
        writeHostAction(*parent, kChildChanged);
        writeHostAction(*parent, kRefresh);
    }
    return previous;
}

/*
 * Works out which objects a command applies to, from the context's target and the selection of the
 * model's root. selectedObjects holds the rule, and the other functions narrow its result to the
 * first object, to one class, or to sequences and scans.
 */
#include "src/Commands/SelectedObjects.h"

#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"

#include "TamLib/ImmutableObjectList.h"
#include "TamLib/Models.h"
#include "TamLib/SelectionList.h"
#include "TamLib/TreeObjects.h"

#include <algorithm>

using Vek_1_1::SmartPtr;

ObjectRefs selectedObjects(const Tam::StateContext& context)
{
    // Several objects handed over as one target.
    if (const auto* list = dynamic_cast<const Tam::ImmutableObjectList*>(context.target)) return list->objects();
    Tam::RootObject* root = Tam::Models::instance().theRoot(context.modelContext);
    // Without a root the selection is empty, and a target can still be returned below.
    ObjectRefs selection = root ? root->getSelectionList()->objects() : ObjectRefs{};
    if (!context.target) return selection;
    const bool targetSelected = std::any_of(selection.begin(), selection.end(),
                                            [&](const SmartPtr<Tam::Object>& o) { return o.get() == context.target; });
    // With A and B selected, target B yields both, while target C yields only C. A command on an
    // unselected object thus leaves the selection out.
    return targetSelected ? selection : ObjectRefs{SmartPtr<Tam::Object>(context.target)};
}

Tam::Object* firstSelectedObject(const Tam::StateContext& context)
{
    // The selection holds its objects: the first stays alive while the tree holds it.
    const ObjectRefs selection = selectedObjects(context);
    // Only the raw pointer leaves the function, and the local list gives up its references on
    // return; a caller that keeps the object longer needs its own.
    return selection.empty() ? nullptr : selection.front().get();
}

ObjectRefs selectedOfClass(const Tam::StateContext& context, const Vek_1_1::TamClass* cls)
{
    ObjectRefs objects = selectedObjects(context);
    // Null entries are dropped first, as isKindOf cannot be called on them. The remaining objects
    // keep their order.
    std::erase_if(objects, [cls](const SmartPtr<Tam::Object>& o) { return !o || !o->isKindOf(cls); });
    return objects;
}

ObjectRefs selectedSequencesAndScans(const Tam::StateContext& context)
{
    ObjectRefs objects = selectedObjects(context);
    std::erase_if(objects, [](const SmartPtr<Tam::Object>& o) {
        // An object of either class stays, so callers have to tell sequences and scans apart
        // themselves.
        return !o || !(o->isKindOf(Tam::Sequence::Class()) || o->isKindOf(Tam::SequenceScan::Class()));
    });
    return objects;
}

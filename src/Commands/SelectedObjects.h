// What a command acts on: the objects the user selected in the project tree,
// in selection order. The host hands a command its state context; the
// context's target, when it has one, is the object the command was invoked
// on, or the list of objects when it was invoked on several. When that
// target is one of the root's selected objects (or there is no target), the
// command acts on the whole selection; a target outside the selection (a
// context menu on another object, a caller naming its object) is acted on
// alone.
#pragma once

#include "src/Commands/KyrCmd.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/TamClass.h"

#include <vector>

namespace Tamv6m2p4i30t0 {
class Object;
}

using ObjectRefs = std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>>;

// The selected objects of the context, in selection order.
ObjectRefs selectedObjects(const Tam::StateContext& context);
// The first of them; null when nothing is selected.
Tamv6m2p4i30t0::Object* firstSelectedObject(const Tam::StateContext& context);
// The selected objects of class `cls` (and its subclasses), in selection order.
ObjectRefs selectedOfClass(const Tam::StateContext& context, const Vek_1_1::TamClass* cls);
// The selected sequences and sequence scans (point clouds of processed
// sequences), in selection order.
ObjectRefs selectedSequencesAndScans(const Tam::StateContext& context);

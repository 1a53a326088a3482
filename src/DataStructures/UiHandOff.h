// The hand-off of view and dialog work to the user-interface thread.
//
// The work runs now only on the host's main thread while the current model
// context is not busy (the caller holds the allocation lock, so a use count
// above 1 means a nested take). Otherwise the notification is replayed later
// on the user-interface thread by an ActionFunctor that carries copies of the
// changed attribute's notify infos.
#pragma once

#include "TamLib/Attribute.h"
#include "TamLib/GenericFunctor.h"
#include "TamLib/Models.h"

namespace Tamv6m2p4i30t0::UiHandOff {

// Call with the allocation lock of the current context held.
bool runsNow();
// runsNow() under the allocation lock of the current context, taken here.
bool runsNowLocked();

// Queues `functor` for the user-interface thread and writes "Adding Functor
// %x to UI queue." at level 8 to the host log under `sourceFile` and `line`.
// Nothing is logged when the queue refuses the work. True when it was queued.
bool queue(Vek_1_1::SmartPtr<GenericFunctor> functor, const char* sourceFile, int line,
           const char* function = "changedNotify");

// Runs `functor` on the user-interface thread and waits until it ran: at
// once when the caller is that thread (a wait on its own queue would never
// end), otherwise queued as above. False, with the functor not run, when the
// host has no application interface or its queue refused the work.
bool runAndWait(Vek_1_1::SmartPtr<GenericFunctor> functor, const char* sourceFile, int line, const char* function);

// Queues object->changedNotify(changed, copies of changed's infos) for the
// user-interface thread (as queue).
bool defer(Attribute* changed, Observer* object, const char* sourceFile, int line);

} // namespace Tamv6m2p4i30t0::UiHandOff

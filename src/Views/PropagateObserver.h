// The relay between host objects and a view: registered as observer on the
// objects the view shows, it hands their change notifications to the view on
// the user-interface thread, or drops them once the view is gone.
//
// A removal (the event attribute, token 1, set to a text whose action token
// is 0) reaches the view at once on the notifying thread, with the model
// lock held. Any other notification is delivered directly on the
// user-interface thread when the model is not busy there (UiHandOff::runsNow)
// and otherwise queued for that thread, where it comes back to this relay.
// Without a queue the notification is lost.
//
// UpdateAllUiElementsFunctor runs a view's refresh later on the
// user-interface thread, and nothing when the host no longer knows the view.
// Threads: any thread notifies; the target pointer is guarded.
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/UiHandOff.h"

#include "TamLib/Attr.h"
#include "TamLib/BaseViewer.h"
#include "TamLib/GenericFunctor.h"
#include "TamLib/HostValues.h"
#include "TamLib/Observer.h"

#include <mutex>

// Whether `changed` is the event attribute of an object set to a removal text.
bool isRemovalNotification(Tamv6m2p4i30t0::Observer* changed);

template <class View, int N>
class PropagateObserver : public Tamv6m2p4i30t0::Observer {
public:
    explicit PropagateObserver(View* target) : m_target(target) {}

    void setTarget(View* target)
    {
        std::lock_guard lock(m_mutex);
        m_target = target;
    }
    View* target() const
    {
        std::lock_guard lock(m_mutex);
        return m_target;
    }

    int changedNotify(Tamv6m2p4i30t0::Observer* changed, Tamv6m2p4i30t0::Observer* by) override
    {
        if (!target()) return 0;
        Tamv6m2p4i30t0::AllocMain lock(KyrAttr::currentContext());
        if (isRemovalNotification(changed)) {
            if (View* view = target()) view->changedNotify(changed, by);
            return 0;
        }
        if (!Tamv6m2p4i30t0::UiHandOff::runsNow()) {
            if (auto* attribute = dynamic_cast<Tamv6m2p4i30t0::Attribute*>(changed))
                Tamv6m2p4i30t0::UiHandOff::defer(attribute, this, __FILE__, __LINE__);
            return 0;
        }
        View* view = target();
        lock.release();
        return view ? view->changedNotify(changed, by) : Observer::changedNotify(changed, by);
    }

private:
    mutable std::mutex m_mutex;
    View* m_target;
};

template <class View, void (View::*Refresh)()>
class UpdateAllUiElementsFunctor : public Tamv6m2p4i30t0::GenericFunctor {
public:
    explicit UpdateAllUiElementsFunctor(View* view) : m_view(view) {}
    void call() override
    {
        if (Tamv6m2p4i30t0::BaseViewer::isKnownViewer(m_view)) (m_view->*Refresh)();
    }

private:
    View* m_view;
};

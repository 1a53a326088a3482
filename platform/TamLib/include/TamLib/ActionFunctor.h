// Replays a notification later on the user-interface thread: the object's
// changedNotify runs again with the changed observer (usually an attribute)
// and the notify infos it carried when the notification was taken. The
// functor holds counted references, so all three outlive the hand-over.
#pragma once

#include "TamLib/GenericFunctor.h"
#include "TamLib/Observer.h"

namespace Tamv6m2p4i30t0 {

class ActionFunctor : public GenericFunctor {
public:
    // `changed` and `object` as in object->changedNotify(changed, info);
    // `infoSource` is the observer whose notify infos are copied now (may be
    // null); `context` is the model context of the object.
    ActionFunctor(Vek_1_1::SmartPtr<Observer> changed, Vek_1_1::SmartPtr<Observer> object, Observer* infoSource,
                  int context);

    void call() override;
    int result() const noexcept { return m_result; }
    int context() const noexcept { return m_context; }

private:
    Vek_1_1::SmartPtr<Observer> m_changed;
    Vek_1_1::SmartPtr<Observer> m_object;
    Vek_1_1::SmartPtr<Observer> m_info;  // carries the copied notify infos
    int m_context;
    int m_result = 0;
};

} // namespace Tamv6m2p4i30t0

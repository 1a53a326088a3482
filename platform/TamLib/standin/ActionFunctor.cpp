/*
 * Holds a change notification as an object: construction gathers its parts, call() delivers it.
 */
#include "TamLib/ActionFunctor.h"

namespace Tamv6m2p4i30t0 {

ActionFunctor::ActionFunctor(Vek_1_1::SmartPtr<Observer> changed, Vek_1_1::SmartPtr<Observer> object,
                             Observer* infoSource, int context)
    : m_changed(std::move(changed)), m_object(std::move(object)), m_info(new Observer), m_context(context)
{
    // infoSource itself is not kept; null leaves m_info as constructed.
    if (infoSource) {
        m_info->copyNotifyInfos(*infoSource);
    }
}

void ActionFunctor::call()
{
    // Without an object, m_result stays unchanged.
    if (m_object) {
        m_result = m_object->changedNotify(m_changed.get(), m_info.get());
    }
}

} // namespace Tamv6m2p4i30t0

#include "TamLib/Observer.h"

#include "TamLib/Attribute.h"
#include "TamLib/HostValues.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::AbstractClass;
using Vek_1_1::BaseNode;
using Vek_1_1::ClassCreator;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;

TamClass* Observer::Class()
{
    static AbstractClass record(String(L"Observer"), BaseNode::Class());
    return &record;
}
const TamClass* Observer::getClassType() const { return Class(); }

void Observer::addObserver(Observer* observer, int kind, int flags, bool unique)
{
    if (!observer) return;
    std::lock_guard lock(m_mutex);
    if (unique)
        for (Link& l : m_observers)
            if (l.observer == observer) {
                l.kind = kind;
                l.flags = flags;
                return;
            }
    m_observers.push_back({observer, kind, flags});
}

void Observer::removeObserver(Observer* observer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [&](const Link& l) { return l.observer == observer; });
}

bool Observer::hasObservers() const
{
    std::lock_guard lock(m_mutex);
    return !m_observers.empty();
}

bool Observer::hasChangeRequestObservers() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_observers.begin(), m_observers.end(),
                       [](const Link& l) { return l.kind == ObserverKind::ChangeRequests; });
}

std::vector<Observer::Link> Observer::snapshot(bool changeRequestsOnly) const
{
    std::lock_guard lock(m_mutex);
    if (!changeRequestsOnly) return m_observers;
    std::vector<Link> result;
    for (const Link& l : m_observers)
        if (l.kind == ObserverKind::ChangeRequests) result.push_back(l);
    return result;
}

void Observer::notifyObservers(Observer* info)
{
    if (!hasObservers()) return;
    for (const Link& l : snapshot(false)) l.observer->changedNotify(this, info);
}

void Observer::notifyChangeRequest(Observer* info)
{
    for (const Link& l : snapshot(true)) l.observer->toChangeNotify(this, info);
}

int Observer::changedNotify(Observer*, Observer*) { return 0; }
int Observer::toChangeNotify(Observer*, Observer*) { return 0; }

void Observer::addNotifyInfo(SmartPtr<BaseNode> info)
{
    if (!info) return;
    std::lock_guard lock(m_mutex);
    m_infos.push_back(std::move(info));
}

BaseNode* Observer::lookupNotifyInfo(const TamClass* cls) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& info : m_infos)
        if (info->isKindOf(cls)) return info.get();
    return nullptr;
}

bool Observer::removeNotifyInfo(const BaseNode* info)
{
    SmartPtr<BaseNode> dropped;  // released outside the lock
    std::lock_guard lock(m_mutex);
    for (auto it = m_infos.begin(); it != m_infos.end(); ++it)
        if (it->get() == info) {
            dropped = *it;
            m_infos.erase(it);
            return true;
        }
    return false;
}

void Observer::removeNotifyInfos(bool notify)
{
    std::vector<SmartPtr<BaseNode>> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_infos);
    }
    if (notify) notifyObservers(nullptr);
}

void Observer::copyNotifyInfos(const Observer& from)
{
    if (&from == this) return;
    std::vector<SmartPtr<BaseNode>> infos;
    {
        std::lock_guard lock(from.m_mutex);
        infos = from.m_infos;
    }
    std::lock_guard lock(m_mutex);
    m_infos.insert(m_infos.end(), infos.begin(), infos.end());
}

std::size_t Observer::notifyInfoCount() const
{
    std::lock_guard lock(m_mutex);
    return m_infos.size();
}

TamClass* InfoFailed::Class()
{
    static ClassCreator<InfoFailed> record(String(L"InfoFailed"), BaseNode::Class());
    return &record;
}
const TamClass* InfoFailed::getClassType() const { return Class(); }

CachedAttributeInfo::CachedAttributeInfo(SmartPtr<Attribute> cached) : m_cached(std::move(cached)) {}
CachedAttributeInfo::~CachedAttributeInfo() = default;
Attribute* CachedAttributeInfo::getCachedAttribute() const { return m_cached.get(); }

TamClass* CachedAttributeInfo::Class()
{
    static AbstractClass record(String(L"CachedAttributeInfo"), BaseNode::Class());
    return &record;
}
const TamClass* CachedAttributeInfo::getClassType() const { return Class(); }

TamClass* InfoStringMapInfo::Class()
{
    static ClassCreator<InfoStringMapInfo> record(String(L"InfoStringMap"), BaseNode::Class());
    return &record;
}
const TamClass* InfoStringMapInfo::getClassType() const { return Class(); }

namespace {
thread_local int tBlockDepth = 0;
}

BlockUpdateObservers::BlockUpdateObservers() { ++tBlockDepth; }
BlockUpdateObservers::~BlockUpdateObservers() { --tBlockDepth; }
bool BlockUpdateObservers::isActive() { return tBlockDepth > 0; }

} // namespace Tamv6m2p4i30t0

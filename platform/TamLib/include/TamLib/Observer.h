// Observers and notify infos of the host object model.
//
// An Observer can be observed by other observers: notifyObservers runs each
// one's changedNotify(this, info). Observers registered with the kind
// ObserverKind::ChangeRequests are also asked before a change
// (toChangeNotify); they may veto it by attaching an InfoFailed info.
// Notify infos are reference-counted records attached to an observer for the
// duration of a notification (InfoStringMap, NewValueInfo<T> ...).
// Observers must remove themselves (removeObserver) before they die.
#pragma once

#include "VekBase/BaseNode.h"
#include "VekBase/InfoStringMap.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/TamClass.h"

#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Attribute;

class Observer : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    Observer() = default;
    Observer(const Observer&) : Vek_1_1::BaseNode() {}  // relations and infos are not copied
    Observer& operator=(const Observer&) { return *this; }
    ~Observer() override = default;

    // Registers `observer` to hear of changes of this object; a second
    // registration of the same observer only updates its kind.
    void addObserver(Observer* observer, int kind = 0, int flags = 0, bool unique = true);
    void removeObserver(Observer* observer);
    bool hasObservers() const;
    bool hasChangeRequestObservers() const;

    // changedNotify(this, info) on every observer (outside any lock).
    void notifyObservers(Observer* info);
    // toChangeNotify(this, info) on every change-request observer.
    void notifyChangeRequest(Observer* info);

    // Hooks; the result is the handler's execution result (0 = nothing done).
    virtual int changedNotify(Observer* changed, Observer* info);
    virtual int toChangeNotify(Observer* changed, Observer* info);

    void addNotifyInfo(Vek_1_1::SmartPtr<Vek_1_1::BaseNode> info);
    template <class T>
    T* lookupNotifyInfo() const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& info : m_infos)
            if (auto* p = dynamic_cast<T*>(info.get())) return p;
        return nullptr;
    }
    Vek_1_1::BaseNode* lookupNotifyInfo(const Vek_1_1::TamClass* cls) const;
    bool removeNotifyInfo(const Vek_1_1::BaseNode* info);
    // Drops every notify info (`notify` true: tell the observers afterwards).
    void removeNotifyInfos(bool notify);
    void copyNotifyInfos(const Observer& from);
    std::size_t notifyInfoCount() const;

private:
    struct Link {
        Observer* observer;
        int kind;
        int flags;
    };
    std::vector<Link> snapshot(bool changeRequestsOnly) const;

    mutable std::mutex m_mutex;
    std::vector<Link> m_observers;
    std::vector<Vek_1_1::SmartPtr<Vek_1_1::BaseNode>> m_infos;
};

// Marks a refused change (veto).
class InfoFailed : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
};

// The pending cached value of an attribute: while a cached attribute is
// pending, reads of the attribute carrying this info see the cached one.
class CachedAttributeInfo : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    explicit CachedAttributeInfo(Vek_1_1::SmartPtr<Attribute> cached);
    ~CachedAttributeInfo() override;
    Attribute* getCachedAttribute() const;

private:
    Vek_1_1::SmartPtr<Attribute> m_cached;
};

// Key/value texts as a notify info.
class InfoStringMapInfo : public Vek_1_1::BaseNode, public Vek_1_1::InfoStringMap {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
};

// Scope in which observers are not notified (per thread, nestable): init
// creates and copies attributes inside one.
class BlockUpdateObservers {
public:
    BlockUpdateObservers();
    ~BlockUpdateObservers();
    BlockUpdateObservers(const BlockUpdateObservers&) = delete;
    BlockUpdateObservers& operator=(const BlockUpdateObservers&) = delete;

    static bool isActive();  // on the current thread
};

} // namespace Tamv6m2p4i30t0

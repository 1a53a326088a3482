// Typed attributes: Attr<T> (declared attributes), CustAttr<T> (run-time
// attributes that keep their own location), the value holder AttrVal<T> and
// the proposed-value info NewValueInfo<T>.
//
// Reads take no lock: scalar values live in an atomic, larger values behind a
// small per-attribute mutex, so a read that races a write sees either the old
// or the new value, never a torn one.
#pragma once

#include "TamLib/Attribute.h"
#include "TamLib/AttrValueTraits.h"

#include <atomic>
#include <mutex>
#include <type_traits>

namespace Tamv6m2p4i30t0 {

// Storage of one value, safe for concurrent reads and writes.
template <class T, bool Atomic = std::is_arithmetic_v<T>>
class AttrValueCell {
public:
    AttrValueCell() = default;
    explicit AttrValueCell(const T& v) : m_value(v) {}
    T load() const { return m_value.load(std::memory_order_acquire); }
    void store(const T& v) { m_value.store(v, std::memory_order_release); }

private:
    std::atomic<T> m_value{};
};

template <class T>
class AttrValueCell<T, false> {
public:
    AttrValueCell() = default;
    explicit AttrValueCell(const T& v) : m_value(v) {}
    T load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void store(const T& v)
    {
        T copy = v;  // copy outside the lock
        std::lock_guard lock(m_mutex);
        std::swap(m_value, copy);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

// The value holder: owns one T (zero when new).
template <class T>
class AttrVal {
public:
    AttrVal() = default;
    explicit AttrVal(const T& v) : m_cell(v) {}
    virtual ~AttrVal() = default;
    virtual AttrVal* clone() const { return new AttrVal(get()); }
    virtual AttrContainer* getLocation() const { return nullptr; }
    virtual bool setLocation(AttrContainer*) { return false; }

    T get() const { return m_cell.load(); }
    void set(const T& v) { m_cell.store(v); }

private:
    AttrValueCell<T> m_cell;
};

// The value a pending setValue proposes, attached while observers decide.
template <class T>
class NewValueInfo : public Vek_1_1::BaseNode {
public:
    explicit NewValueInfo(const T& v) : m_value(v) {}
    const T& value() const { return m_value; }

private:
    T m_value;
};

template <class T>
class Attr : public Attribute {
public:
    using Traits = AttrValueTraits<T>;
    using value_type = T;

    Attr() : m_code(Traits::code) {}
    // `typeCode` tells apart codes that share a value type (0 and 5 for int).
    explicit Attr(std::uint32_t typeCode) : m_code(typeCode) {}
    // A new attribute copying the value, flags and name of `source` (when given).
    explicit Attr(const Attr* source) : m_code(source ? source->m_code : Traits::code)
    {
        if (!source) return;
        setName(source->name());
        setFlags(source->flags());
        m_holder.set(source->m_holder.get());
    }

    std::uint32_t typeCode() const override { return m_code; }

    // The current value (a pending cached attribute wins, see below).
    T value() const
    {
        if (isCachedAttributePending())
            if (auto* info = lookupNotifyInfo<CachedAttributeInfo>())
                if (auto* cached = dynamic_cast<const Attr<T>*>(info->getCachedAttribute())) return cached->m_holder.get();
        return m_holder.get();
    }
    T get() const { return value(); }
    // The held value alone: what value() gives while no cached attribute is
    // pending on the calling thread (a loop that reads one option many times
    // checks that once).
    T storedValue() const { return m_holder.get(); }

    // Sets the value with veto check, modified listeners and notification.
    // Returns false when an observer refused the change.
    bool setValue(const T& v, Observer* observer = nullptr, void* data = nullptr)
    {
        if (transactionState() != 0) {
            if (!isObservingBlocked() && !vetoCheck(v, observer, data)) return false;
            dropCachedInfo();
            if (isObservingBlocked()) {
                m_holder.set(v);
                return true;
            }
        } else if (!vetoCheck(v, observer, data)) {
            return false;
        }
        if (!hasFlag(AttrFlag::NoModifiedListeners) && isAnyModifiedListenerExisting() &&
            !Traits::equal(v, m_holder.get()))
            informModifiedListeners(observer, data);
        m_holder.set(v);
        touch(observer, data);
        return true;
    }
    // No veto, no modified listeners.
    void setValueQuiet(const T& v, Observer* observer = nullptr, void* data = nullptr)
    {
        preTouch(observer, data);
        m_holder.set(v);
        touch(observer, data);
    }
    // Sets the value without any notification (used while building objects).
    void assign(const T& v) { m_holder.set(v); }

    bool setValueFromString(const Vek_1_1::String& text, Observer* observer, void* data) override
    {
        T v{};
        if (!Traits::fromText(text, v)) return false;
        preTouch(observer, data);
        if (isCachedAttributePending()) dropCachedInfo();
        m_holder.set(v);
        touch(observer, data);
        return true;
    }
    Vek_1_1::String getValueAsString() const override { return Traits::toText(value()); }

    void touch(Observer* observer, void* data) override
    {
        if (transactionState() != 0 && isCachedAttributePending())
            if (auto* info = lookupNotifyInfo<CachedAttributeInfo>()) {
                if (auto* cached = dynamic_cast<const Attr<T>*>(info->getCachedAttribute()))
                    m_holder.set(cached->m_holder.get());
                setIsCachedAttributePending(false);
                removeNotifyInfo(info);
            }
        if (isObservingBlocked()) return;
        Attribute::touch(observer, data);
    }

    void copyValueFrom(const Attribute& other) override
    {
        if (auto* same = dynamic_cast<const Attr<T>*>(&other)) {
            m_holder.set(same->value());
            return;
        }
        T v{};
        if (Traits::fromText(other.getValueAsString(), v)) m_holder.set(v);
    }
    bool isEqual(const Attribute& other) const override
    {
        auto* same = dynamic_cast<const Attr<T>*>(&other);
        return same && Traits::equal(value(), same->value());
    }

    Vek_1_1::SmartPtr<Attribute> duplicate(int createType, bool plain) const override;

    int readValue(ReadContext& context) override
    {
        T v{};
        if (!detail::readOne(context, v)) return context.error() ? context.error() : IOMessages::Malformed;
        m_holder.set(v);
        return 0;
    }
    void writeValue(WriteContext& context) const override { detail::writeOne(context, value()); }
    bool isZero() const override { return Traits::isZero(value()); }
    void setZero() override { m_holder.set(T{}); }

private:
    bool vetoCheck(const T& v, Observer* observer, void* data)
    {
        if (!hasChangeRequestObservers()) return true;
        Vek_1_1::SmartPtr<Vek_1_1::BaseNode> proposal(new NewValueInfo<T>(v));
        addNotifyInfo(proposal);
        preTouch(observer, data);
        if (lookupNotifyInfo<InfoFailed>()) {
            removeNotifyInfos(false);
            return false;
        }
        removeNotifyInfo(proposal.get());
        return true;
    }
    void dropCachedInfo()
    {
        if (!isCachedAttributePending()) return;
        if (auto* info = lookupNotifyInfo<CachedAttributeInfo>()) {
            setIsCachedAttributePending(false);
            removeNotifyInfo(info);
        }
    }

    AttrVal<T> m_holder;
    std::uint32_t m_code;
};

// A run-time attribute (added to a container by name, not by its class table).
template <class T>
class CustAttr : public Attr<T> {
public:
    CustAttr() = default;
    explicit CustAttr(std::uint32_t typeCode) : Attr<T>(typeCode) {}
    explicit CustAttr(const Attr<T>* source) : Attr<T>(source) {}
};

template <class T>
Vek_1_1::SmartPtr<Attribute> Attr<T>::duplicate(int createType, bool plain) const
{
    const Attr<T>* source = createType == CreateType::NoSource ? nullptr : this;
    Attr<T>* copy = plain ? new Attr<T>(source) : new CustAttr<T>(source);
    if (!source) {
        copy->m_code = m_code;
        copy->setName(name());
        copy->setFlags(flags());
    }
    return Vek_1_1::SmartPtr<Attribute>(copy);
}

} // namespace Tamv6m2p4i30t0

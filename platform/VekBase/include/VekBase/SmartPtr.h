// Intrusive reference counting of the base library: the count lives in the
// object; on the last release the count word is overwritten with 0xF000DEAD
// and the object's virtual deleting destructor runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <utility>

namespace Vek_1_1 {

// The count starts at 0, so a new object has no owner until the first SmartPtr takes it. Counted
// objects must come from new, because the last release deletes them.
class RefCounted {
public:
    static constexpr std::uint32_t kReleasedMark = 0xF000DEADu;

    RefCounted() noexcept = default;
    // The count belongs to the object and not to its value: a copy starts at 0, and assignment
    // leaves the target's count alone.
    RefCounted(const RefCounted&) noexcept {}
    RefCounted& operator=(const RefCounted&) noexcept { return *this; }
    virtual ~RefCounted() = default;

    void addRef() const noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept
    {
        // fetch_sub returns the value before the subtraction, so 1 means this was the last
        // reference. The acquire-release order makes other threads' earlier writes visible before
        // the destructor runs.
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            m_refCount.store(kReleasedMark, std::memory_order_relaxed);
            delete this;
        }
    }
    std::uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<std::uint32_t> m_refCount{0};
};

template <class T>
class SmartPtr {
public:
    using element_type = T;

    SmartPtr() noexcept = default;
    SmartPtr(std::nullptr_t) noexcept {}
    // Wrapping a plain pointer again is fine, since every SmartPtr to the object shares the count
    // inside it.
    SmartPtr(T* p) noexcept : m_p(p) { if (m_p) m_p->addRef(); }
    SmartPtr(const SmartPtr& o) noexcept : m_p(o.m_p) { if (m_p) m_p->addRef(); }
    // The reference moves over, so the count does not change.
    SmartPtr(SmartPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& o) noexcept : m_p(o.get()) { if (m_p) m_p->addRef(); }
    ~SmartPtr() { if (m_p) m_p->release(); }

    // Taking the argument by value serves copy and move alike; the old object is released when `o`
    // ends, after the swap.
    SmartPtr& operator=(SmartPtr o) noexcept { std::swap(m_p, o.m_p); return *this; }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // m_p is already null when the old object's destructor runs.
    void reset() noexcept { SmartPtr().swap(*this); }
    void swap(SmartPtr& o) noexcept { std::swap(m_p, o.m_p); }

    // A failed dynamic_cast gives a null pointer; the source keeps its own reference either way.
    template <class U>
    SmartPtr<U> cast() const noexcept { return SmartPtr<U>(dynamic_cast<U*>(m_p)); }

    friend bool operator==(const SmartPtr& a, const SmartPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const SmartPtr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }
    friend bool operator==(const SmartPtr& a, const T* b) noexcept { return a.m_p == b; }
    // Orders by address, so sorted containers may iterate differently from run to run.
    friend auto operator<=>(const SmartPtr& a, const SmartPtr& b) noexcept
    {
        return std::compare_three_way()(a.m_p, b.m_p);
    }

private:
    T* m_p = nullptr;
};

template <class T, class... Args>
SmartPtr<T> makeSmart(Args&&... args)
{
    return SmartPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Vek_1_1

template <class T>
struct std::hash<Vek_1_1::SmartPtr<T>> {
    // Hashes the address, in line with operator==.
    std::size_t operator()(const Vek_1_1::SmartPtr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};

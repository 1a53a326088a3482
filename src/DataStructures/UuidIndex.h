// Hash indexes keyed by Uuids and ids: MultiIndex (any number of values per
// key, in the order added, guarded by its own lock) and UniqueIndex (one value
// per key, no lock; its owner serialises access).
#pragma once

#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/HashSlots.h"

#include "TamBase/Uuid.h"
#include "VekBase/SmartPtr.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;

// h = h * 65599 + (signed byte), over the 16 bytes in getData order; no final mixing.
inline std::uint64_t UuidHash(const Tam::Uuid& uuid)
{
    std::uint64_t h = 0;
    const std::uint8_t* data = uuid.getData();
    for (int i = 0; i < 16; ++i)
        h = h * 65599u + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(data[i])));
    return h;
}

struct UuidPairWithCam {
    Tam::Uuid first;
    Tam::Uuid second;
    std::int32_t cam = 0;
    friend bool operator==(const UuidPairWithCam&, const UuidPairWithCam&) = default;
};

struct UuidUint32Pair {
    Tam::Uuid uuid;
    std::uint32_t number = 0;
    friend bool operator==(const UuidUint32Pair& a, const UuidUint32Pair& b)
    {
        return a.number == b.number && a.uuid == b.uuid;
    }
};

struct IndexKeyHash {
    std::size_t operator()(const Tam::Uuid& u) const noexcept { return static_cast<std::size_t>(UuidHash(u)); }
    std::size_t operator()(const UuidUint32Pair& k) const noexcept
    {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(k.uuid.hash()) + k.number);
    }
    std::size_t operator()(const UuidPairWithCam& k) const noexcept
    {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(k.first.hash()) +
                                        static_cast<std::uint64_t>(k.second.hash()) +
                                        static_cast<std::uint64_t>(static_cast<std::int64_t>(k.cam)));
    }
    std::size_t operator()(std::uint32_t k) const noexcept { return std::hash<std::uint32_t>()(k); }
};

// The slot hash of an index key.
template <class K>
std::uint32_t indexSlotHash(const K& key)
{
    return Tam::HashSlots::mix(static_cast<std::uint64_t>(IndexKeyHash()(key)));
}

template <class K, class V>
class MultiIndex {
public:
    MultiIndex() = default;
    MultiIndex(const MultiIndex&) = delete;
    MultiIndex& operator=(const MultiIndex&) = delete;
    virtual ~MultiIndex() = default;

    // Always stores (a second add of the same pair gives a second entry).
    bool add(K key, V value)
    {
        std::lock_guard lock(m_mutex);
        const std::uint32_t hash = indexSlotHash(key);
        groupOf(std::move(key), hash).push_back(value);
        return true;
    }
    // add(entryAt(i)) for i in [0, n), in that order, under one hold of the
    // lock; entryAt returns a (key, value) pair and may be called at the same
    // time on several threads (the keys are hashed in parallel first).
    template <class EntryAt>
    void addEach(std::size_t n, const EntryAt& entryAt)
    {
        std::vector<std::uint32_t> hashes(n);
        Kyr::Tools::forEachIndex(n, [&](std::size_t i) { hashes[i] = indexSlotHash(entryAt(i).first); }, 8192);
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < n; ++i) {
            auto [key, value] = entryAt(i);
            groupOf(std::move(key), hashes[i]).push_back(value);
        }
    }
    // A copy of the values of `key`, in the order added.
    std::vector<V> values(K key) const
    {
        std::lock_guard lock(m_mutex);
        const std::uint32_t* g = findGroup(key, indexSlotHash(key));
        return g ? m_groups[*g].values : std::vector<V>();
    }
    // Removes the first entry of `key` holding `value`.
    void remove(K key, V value) { erase(key, value, false); }
    // Removes the last entry of `key` holding `value` (the one added last).
    void removeLast(K key, V value) { erase(key, value, true); }
    // Only while no other thread uses the index.
    void clear()
    {
        m_groups.clear();
        m_slots.clear();
    }
    std::size_t keyCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_groups.size();
    }

private:
    struct Group {
        K key;
        std::uint32_t hash;
        std::vector<V> values;
    };

    const std::uint32_t* findGroup(const K& key, std::uint32_t hash) const
    {
        return m_slots.find(hash, [&](std::uint32_t g) { return m_groups[g].key == key; });
    }
    std::vector<V>& groupOf(K key, std::uint32_t hash)
    {
        if (const std::uint32_t* g = findGroup(key, hash)) return m_groups[*g].values;
        const auto g = static_cast<std::uint32_t>(m_groups.size());
        m_slots.insertNew(hash, g);
        m_groups.push_back({std::move(key), hash, {}});
        return m_groups.back().values;
    }
    void erase(const K& key, V value, bool last)
    {
        std::lock_guard lock(m_mutex);
        const std::uint32_t hash = indexSlotHash(key);
        const std::uint32_t* found = findGroup(key, hash);
        if (!found) return;
        const std::uint32_t g = *found;
        auto& list = m_groups[g].values;
        if (last) {
            const auto at = std::find(list.rbegin(), list.rend(), value);
            if (at != list.rend()) list.erase(std::next(at).base());
        } else if (const auto at = std::find(list.begin(), list.end(), value); at != list.end()) {
            list.erase(at);
        }
        if (list.empty()) dropGroup(g);
    }
    // Removes group g; the last group moves into its place.
    void dropGroup(std::uint32_t g)
    {
        m_slots.erase(m_groups[g].hash, [&](std::uint32_t e) { return e == g; });
        const auto last = static_cast<std::uint32_t>(m_groups.size() - 1);
        if (g != last) {
            *m_slots.find(m_groups[last].hash, [&](std::uint32_t e) { return e == last; }) = g;
            m_groups[g] = std::move(m_groups[last]);
        }
        m_groups.pop_back();
    }

    mutable std::recursive_mutex m_mutex;
    std::vector<Group> m_groups;  // one per key
    Tam::HashSlots m_slots;       // key -> its group
};

template <class K, class V>
class UniqueIndex {
public:
    UniqueIndex() = default;
    UniqueIndex(const UniqueIndex&) = delete;
    UniqueIndex& operator=(const UniqueIndex&) = delete;
    virtual ~UniqueIndex() = default;

    // False (and the entry untouched) when `key` is taken.
    bool add(K key, V value) { return m_map.emplace(std::move(key), std::move(value)).second; }
    // The value of `key` as a raw pointer; null when missing.
    auto get(const K& key) const
    {
        auto it = m_map.find(key);
        if constexpr (std::is_pointer_v<V>)
            return it == m_map.end() ? V(nullptr) : it->second;
        else
            return it == m_map.end() ? nullptr : it->second.get();
    }
    // The stored value itself (null when missing); valid until the next add or remove.
    const V* find(const K& key) const
    {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
    V* find(const K& key)
    {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
    void remove(const K& key) { m_map.erase(key); }
    void clear() { m_map.clear(); }
    // Room for `n` entries without rehashing.
    void reserve(std::size_t n) { m_map.reserve(n); }
    std::size_t size() const { return m_map.size(); }
    // Visits every entry once, in no defined order.
    template <class F>
    void forEach(F&& visit) const
    {
        for (const auto& [k, v] : m_map) visit(k, v);
    }
    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }

private:
    std::unordered_map<K, V, IndexKeyHash> m_map;
};

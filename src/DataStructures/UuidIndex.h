// Hash indexes keyed by Uuids and ids: MultiIndex (any number of values per
// key, in the order added, guarded by its own lock; its keys spread over 16
// shards of open-addressing slots so that large batches fill them at once)
// and UniqueIndex (one value per key, no lock; its owner serialises access).
#pragma once

#include "src/Base/ParallelLoop.h"
#include "src/DataStructures/HashSlots.h"

#include "TamBase/Uuid.h"
#include "VekBase/SmartPtr.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// Equality of index keys; Uuids compare as two words (no library call).
inline bool sameKey(const Tam::Uuid& a, const Tam::Uuid& b)
{
    std::uint64_t wa[2], wb[2];
    std::memcpy(wa, a.getData(), 16);
    std::memcpy(wb, b.getData(), 16);
    return ((wa[0] ^ wb[0]) | (wa[1] ^ wb[1])) == 0;
}
inline bool sameKey(const UuidPairWithCam& a, const UuidPairWithCam& b)
{
    return a.cam == b.cam && sameKey(a.first, b.first) && sameKey(a.second, b.second);
}
template <class K>
bool sameKey(const K& a, const K& b)
{
    return a == b;
}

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
        Shard& shard = shardOf(hash);
        shard.groups[shard.groupNumber(std::move(key), hash)].values.push_back(value);
        return true;
    }
    // add(entryAt(i)) for i in [0, n), in that order, under one hold of the
    // lock; entryAt returns a (key, value) pair and may be called at the same
    // time on several threads and more than once for an i. The keys are
    // hashed in parallel first; large batches then fill the shards at the
    // same time, each with its entries in their order.
    template <class EntryAt>
    void addEach(std::size_t n, const EntryAt& entryAt)
    {
        std::vector<std::uint32_t> hashes(n);
        Kyr::Tools::forEachIndex(n, [&](std::size_t i) { hashes[i] = indexSlotHash(entryAt(i).first); }, 8192);
        std::lock_guard lock(m_mutex);
        // Each shard's entries side by side, so that it reads them in one sweep.
        std::array<std::vector<Entry>, kShards> ofShard;
        for (auto& entries : ofShard) entries.reserve(2 * n / kShards);
        for (std::size_t i = 0; i < n; ++i) {
            auto [key, value] = entryAt(i);
            ofShard[shardNumber(hashes[i])].push_back({std::move(key), value, hashes[i]});
        }
        Kyr::Tools::forEachIndex(
            kShards, [&](std::size_t s) { m_shards[s].addEach(ofShard[s]); }, n < kParallelFrom ? kShards : 1);
    }
    // A copy of the values of `key`, in the order added.
    std::vector<V> values(K key) const
    {
        std::lock_guard lock(m_mutex);
        const std::uint32_t hash = indexSlotHash(key);
        const Shard& shard = shardOf(hash);
        const std::uint32_t* g = shard.find(key, hash);
        return g ? shard.groups[*g].values : std::vector<V>();
    }
    // Removes the first entry of `key` holding `value`.
    void remove(K key, V value) { erase(key, value, false); }
    // Removes the last entry of `key` holding `value` (the one added last).
    void removeLast(K key, V value) { erase(key, value, true); }
    // Only while no other thread uses the index.
    void clear()
    {
        for (Shard& shard : m_shards) {
            shard.groups.clear();
            shard.slots.clear();
        }
    }
    std::size_t keyCount() const
    {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (const Shard& shard : m_shards) n += shard.groups.size();
        return n;
    }

private:
    static constexpr std::size_t kShards = 16;
    static constexpr std::size_t kParallelFrom = 65536;  // entries of one addEach

    struct Group {
        K key;
        std::uint32_t hash;
        std::vector<V> values;
    };
    struct Entry {
        K key;
        V value;
        std::uint32_t hash;
    };

    // The keys whose hashes start with one 4-bit value.
    struct Shard {
        std::vector<Group> groups;  // one per key
        Tam::HashSlots slots;       // key -> its group

        const std::uint32_t* find(const K& key, std::uint32_t hash) const
        {
            return slots.find(hash, [&](std::uint32_t g) { return sameKey(groups[g].key, key); });
        }
        // The group of `key`, made when it has none.
        std::uint32_t groupNumber(K key, std::uint32_t hash)
        {
            if (const std::uint32_t* g = find(key, hash)) return *g;
            const auto g = static_cast<std::uint32_t>(groups.size());
            slots.insertNew(hash, g);
            groups.push_back({std::move(key), hash, {}});
            return g;
        }
        void addEach(const std::vector<Entry>& entries)
        {
            std::vector<std::uint32_t> groupOf(entries.size());
            for (std::size_t k = 0; k < entries.size(); ++k)
                groupOf[k] = k > 0 && entries[k].hash == entries[k - 1].hash && sameKey(entries[k].key, entries[k - 1].key)
                                 ? groupOf[k - 1]  // runs of one key (a frame's features) are common
                                 : groupNumber(entries[k].key, entries[k].hash);
            // Each list grows once, by what it gains.
            std::vector<std::uint32_t> gained(groups.size(), 0);
            for (std::uint32_t g : groupOf) ++gained[g];
            for (std::size_t g = 0; g < gained.size(); ++g)
                if (gained[g]) groups[g].values.reserve(groups[g].values.size() + gained[g]);
            for (std::size_t k = 0; k < entries.size(); ++k) groups[groupOf[k]].values.push_back(entries[k].value);
        }
        // Removes group g; the last group moves into its place.
        void drop(std::uint32_t g)
        {
            slots.erase(groups[g].hash, [&](std::uint32_t e) { return e == g; });
            const auto last = static_cast<std::uint32_t>(groups.size() - 1);
            if (g != last) {
                *slots.find(groups[last].hash, [&](std::uint32_t e) { return e == last; }) = g;
                groups[g] = std::move(groups[last]);
            }
            groups.pop_back();
        }
    };

    static std::size_t shardNumber(std::uint32_t hash) { return hash & (kShards - 1); }
    Shard& shardOf(std::uint32_t hash) { return m_shards[shardNumber(hash)]; }
    const Shard& shardOf(std::uint32_t hash) const { return m_shards[shardNumber(hash)]; }

    void erase(const K& key, V value, bool last)
    {
        std::lock_guard lock(m_mutex);
        const std::uint32_t hash = indexSlotHash(key);
        Shard& shard = shardOf(hash);
        const std::uint32_t* found = shard.find(key, hash);
        if (!found) return;
        const std::uint32_t g = *found;
        auto& list = shard.groups[g].values;
        if (last) {
            const auto at = std::find(list.rbegin(), list.rend(), value);
            if (at != list.rend()) list.erase(std::next(at).base());
        } else if (const auto at = std::find(list.begin(), list.end(), value); at != list.end()) {
            list.erase(at);
        }
        if (list.empty()) shard.drop(g);
    }

    mutable std::recursive_mutex m_mutex;
    std::array<Shard, kShards> m_shards;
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

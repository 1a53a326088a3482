// Open-addressing hash slots (linear probing, at most half full) that map a
// key to the number of an entry its owner keeps in a list of its own. A slot
// holds a 32-bit hash of the key and the entry number; the owner tells
// whether an entry has a given key through a callback `same(entry)`, so the
// keys are not stored twice. Growing needs no callback (the slots keep the
// hashes). Not thread-safe: the owner serialises access (a large insertEach
// fills regions on the task pool itself).
#pragma once

#include "src/Base/ParallelLoop.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace Tamv6m2p4i30t0 {

class HashSlots {
public:
    // The 32 bits of a key's hash that the slots keep; the home slot is taken
    // from their top bits, so keys whose hashes differ only high up spread too.
    static std::uint32_t mix(std::uint64_t hash)
    {
        return static_cast<std::uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32);
    }

    std::size_t size() const { return m_size; }
    // Drops the entries and the slots' memory.
    void clear()
    {
        m_slots = {};
        m_size = 0;
        m_shift = 32;
    }
    // Room for `n` entries without growing.
    void reserve(std::size_t n)
    {
        if (2 * n > m_slots.size()) rebuild(std::bit_ceil(std::max<std::size_t>(2 * n, kMinSlots)));
    }

    // The entry number under `hash` that `same` accepts (writable, to move the
    // entry in the owner's list); null when none.
    template <class Same>
    std::uint32_t* find(std::uint32_t hash, const Same& same)
    {
        const std::size_t i = slotOf(hash, same);
        return i == kNoSlot ? nullptr : &m_slots[i].entry;
    }
    template <class Same>
    const std::uint32_t* find(std::uint32_t hash, const Same& same) const
    {
        const std::size_t i = slotOf(hash, same);
        return i == kNoSlot ? nullptr : &m_slots[i].entry;
    }

    // Stores `entry` unless `same` accepts an entry already under `hash`
    // (then false and nothing changes).
    template <class Same>
    bool insert(std::uint32_t hash, std::uint32_t entry, const Same& same)
    {
        if (2 * (m_size + 1) > m_slots.size()) reserve(m_size + 1);
        std::size_t i = home(hash);
        for (; m_slots[i].entry != kNone; i = next(i))
            if (m_slots[i].hash == hash && same(m_slots[i].entry)) return false;
        m_slots[i] = {hash, entry};
        ++m_size;
        return true;
    }

    // insert(hashAt(e), e, ...) for the entries e of [first, end) in that
    // order, where same(a, b) tells whether entries a and b have equal keys;
    // returns the entries refused, in ascending order. Large batches fill
    // regions of the slots at the same time: each region takes the entries
    // whose home slot lies in it, in their order, and an entry whose probe
    // would run past the region's end waits for a pass in order after them
    // (an equal key of a later entry runs as far, so the first one stays).
    template <class HashAt, class Same>
    std::vector<std::uint32_t> insertEach(std::uint32_t first, std::uint32_t end, const HashAt& hashAt, const Same& same)
    {
        reserve(m_size + (end - first));
        std::vector<std::uint32_t> hashes(end - first);
        Kyr::Tools::forEachIndex(hashes.size(), [&](std::size_t i) { hashes[i] = hashAt(first + static_cast<std::uint32_t>(i)); }, 16384);
        const std::size_t regions = hashes.size() < kParallelFrom ? 1 : std::min<std::size_t>(kRegions, m_slots.size() / 4096);
        const std::size_t regionSlots = m_slots.size() / regions;
        // The entries of each region, in their order.
        std::vector<std::vector<std::uint32_t>> ofRegion(regions);
        if (regions == 1) {
            ofRegion[0].resize(hashes.size());
            std::iota(ofRegion[0].begin(), ofRegion[0].end(), first);
        } else {
            for (auto& r : ofRegion) r.reserve(2 * hashes.size() / regions);
            for (std::size_t k = 0; k < hashes.size(); ++k)
                ofRegion[home(hashes[k]) / regionSlots].push_back(first + static_cast<std::uint32_t>(k));
        }
        std::vector<std::vector<std::uint32_t>> waiting(regions), refused(regions);
        std::vector<std::size_t> added(regions, 0);
        Kyr::Tools::forEachIndex(
            regions,
            [&](std::size_t r) {
                // The slot after the region's last one (none when one region wraps round).
                const std::size_t end = regions == 1 ? kNoSlot : ((r + 1) * regionSlots) & mask();
                for (const std::uint32_t entry : ofRegion[r]) {
                    const std::uint32_t hash = hashes[entry - first];
                    for (std::size_t i = home(hash);; i = next(i)) {
                        if (i == end) {
                            waiting[r].push_back(entry);
                            break;
                        }
                        Slot& s = m_slots[i];
                        if (s.entry == kNone) {
                            s = {hash, entry};
                            ++added[r];
                            break;
                        }
                        if (s.hash == hash && same(s.entry, entry)) {
                            refused[r].push_back(entry);
                            break;
                        }
                    }
                }
            },
            1);
        for (std::size_t n : added) m_size += n;
        std::vector<std::uint32_t> late = joined(waiting), out = joined(refused);
        for (std::uint32_t e : late)
            if (!insert(hashes[e - first], e, [&](std::uint32_t held) { return same(held, e); })) out.push_back(e);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Stores `entry` whose key the caller knows to be new.
    void insertNew(std::uint32_t hash, std::uint32_t entry)
    {
        insert(hash, entry, [](std::uint32_t) { return false; });
    }

    // Removes the entry under `hash` that `same` accepts; false when none.
    template <class Same>
    bool erase(std::uint32_t hash, const Same& same)
    {
        std::size_t hole = slotOf(hash, same);
        if (hole == kNoSlot) return false;
        // Backward shift: later slots of the same run move up into the hole
        // when their home lies at or before it, so no run is cut.
        for (std::size_t j = next(hole); m_slots[j].entry != kNone; j = next(j)) {
            const std::size_t distanceFromHome = (j - home(m_slots[j].hash)) & mask();
            const std::size_t distanceFromHole = (j - hole) & mask();
            if (distanceFromHome >= distanceFromHole) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = Slot{};
        --m_size;
        return true;
    }

    // Asks the processor for the home slot of `hash` ahead of a bulk insert.
    void prefetch(std::uint32_t hash) const
    {
        if (!m_slots.empty()) __builtin_prefetch(&m_slots[home(hash)], 1);
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::size_t kMinSlots = 16;
    static constexpr std::size_t kNoSlot = ~std::size_t{0};
    static constexpr std::size_t kParallelFrom = 65536;  // entries
    static constexpr std::size_t kRegions = 16;

    static std::vector<std::uint32_t> joined(const std::vector<std::vector<std::uint32_t>>& parts)
    {
        std::vector<std::uint32_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        std::sort(all.begin(), all.end());
        return all;
    }

    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = kNone;
    };

    std::size_t mask() const { return m_slots.size() - 1; }
    std::size_t home(std::uint32_t hash) const { return m_shift == 32 ? 0 : hash >> m_shift; }
    std::size_t next(std::size_t i) const { return (i + 1) & mask(); }

    template <class Same>
    std::size_t slotOf(std::uint32_t hash, const Same& same) const
    {
        if (m_slots.empty()) return kNoSlot;
        for (std::size_t i = home(hash);; i = next(i)) {
            const Slot& s = m_slots[i];
            if (s.entry == kNone) return kNoSlot;
            if (s.hash == hash && same(s.entry)) return i;
        }
    }

    void rebuild(std::size_t slots)
    {
        std::vector<Slot> old(slots);
        old.swap(m_slots);
        m_shift = 32 - std::countr_zero(slots);
        for (const Slot& s : old)
            if (s.entry != kNone) {
                std::size_t i = home(s.hash);
                while (m_slots[i].entry != kNone) i = next(i);
                m_slots[i] = s;
            }
    }

    std::vector<Slot> m_slots;  // empty or a power of two
    std::size_t m_size = 0;
    int m_shift = 32;           // home = hash >> m_shift
};

} // namespace Tamv6m2p4i30t0

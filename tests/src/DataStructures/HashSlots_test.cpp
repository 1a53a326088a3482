// Open-addressing slots: a random mix of inserts and erases on few homes
// (long runs, wrap-around, backward shifts) against a plain map, and a large
// batch filled region by region against inserts one at a time.
#include "src/DataStructures/HashSlots.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using Tamv6m2p4i30t0::HashSlots;

namespace {

// Entries are numbers into a list of keys; equal keys have equal hashes.
struct Keys {
    std::vector<int> key;
    std::vector<std::uint32_t> hash;

    auto sameAs(int k) const
    {
        return [this, k](std::uint32_t e) { return key[e] == k; };
    }
    auto sameEntries() const
    {
        return [this](std::uint32_t a, std::uint32_t b) { return key[a] == key[b]; };
    }
};

} // namespace

TEST(HashSlots, InsertsAndErasesMatchAPlainMap)
{
    // Hashes with only 3 distinct top bits: every key lands in one of 8 homes
    // of a table of at least 16 slots, so runs are long, cross the table's end
    // and are cut by every erase.
    Keys keys;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pickKey(0, 199);
    std::uniform_int_distribution<int> pickOp(0, 2);
    const auto hashOf = [](int k) { return (static_cast<std::uint32_t>(k % 8) << 29) | static_cast<std::uint32_t>(k); };
    HashSlots slots;
    std::map<int, std::uint32_t> model;  // key -> entry
    for (int step = 0; step < 20000; ++step) {
        const int k = pickKey(rng);
        const std::uint32_t h = hashOf(k);
        if (pickOp(rng) < 2) {
            const auto e = static_cast<std::uint32_t>(keys.key.size());
            keys.key.push_back(k);
            keys.hash.push_back(h);
            const bool added = slots.insert(h, e, keys.sameAs(k));
            EXPECT_EQ(added, !model.count(k)) << step;
            if (added) model[k] = e;
        } else {
            EXPECT_EQ(slots.erase(h, keys.sameAs(k)), model.erase(k) == 1) << step;
        }
        ASSERT_EQ(slots.size(), model.size()) << step;
        if (step % 97 == 0)
            for (int q = 0; q < 200; ++q) {
                const std::uint32_t* found = slots.find(hashOf(q), keys.sameAs(q));
                const auto it = model.find(q);
                ASSERT_EQ(found != nullptr, it != model.end()) << step << " key " << q;
                if (found) {
                    EXPECT_EQ(*found, it->second) << step << " key " << q;
                }
            }
    }
}

TEST(HashSlots, BatchFilledByRegionsRefusesWhatOneByOneRefuses)
{
    // 100,000 entries: random keys, plus clusters whose homes sit on the last
    // slots before a region's end and before the table's end, so that their
    // runs cross into the next region or wrap round; keys repeat, some first
    // seen inside a cluster and repeated much later.
    constexpr int kEntries = 100000;
    Keys keys;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pickKey(0, 60000);
    const auto randomHash = [](int k) { return HashSlots::mix(static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull); };
    for (int i = 0; i < kEntries; ++i) {
        int k = pickKey(rng);
        std::uint32_t h = randomHash(k);
        if (i % 50 == 0) {
            // Cluster keys 1,000,000 + c: with 2^18 slots (shift 14) and 16
            // regions of 16,384 slots, home 16,383 ends region 0 and home
            // 262,143 ends the table.
            const int c = (i / 50) % 400;
            k = 1000000 + c;
            const std::uint32_t home = c % 2 ? 16383u : 262143u;
            h = (home << 14) | static_cast<std::uint32_t>(c);
        }
        keys.key.push_back(k);
        keys.hash.push_back(h);
    }

    HashSlots oneByOne;
    oneByOne.reserve(kEntries);
    std::vector<std::uint32_t> refusedOneByOne;
    for (std::uint32_t e = 0; e < kEntries; ++e)
        if (!oneByOne.insert(keys.hash[e], e, keys.sameAs(keys.key[e]))) refusedOneByOne.push_back(e);

    HashSlots batch;
    const std::vector<std::uint32_t> refused = batch.insertEach(
        0, kEntries, [&](std::uint32_t e) { return keys.hash[e]; }, keys.sameEntries());
    EXPECT_EQ(refused, refusedOneByOne);
    EXPECT_EQ(batch.size(), oneByOne.size());
    ASSERT_GT(refused.size(), 10000u);  // the clusters and random keys did repeat
    // Every key finds its first entry.
    std::map<int, std::uint32_t> first;
    for (std::uint32_t e = 0; e < kEntries; ++e) first.emplace(keys.key[e], e);
    for (const auto& [k, e] : first) {
        const std::uint32_t* found = batch.find(keys.hash[e], keys.sameAs(k));
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(*found, e) << k;
    }

    // A second batch onto the filled table refuses the keys held and its own repeats.
    for (int i = 0; i < 1000; ++i) {
        keys.key.push_back(keys.key[static_cast<std::size_t>(i) * 37]);
        keys.hash.push_back(keys.hash[static_cast<std::size_t>(i) * 37]);
    }
    const std::vector<std::uint32_t> again = batch.insertEach(
        kEntries, kEntries + 1000, [&](std::uint32_t e) { return keys.hash[e]; }, keys.sameEntries());
    EXPECT_EQ(again.size(), 1000u);
    EXPECT_EQ(batch.size(), first.size());
}

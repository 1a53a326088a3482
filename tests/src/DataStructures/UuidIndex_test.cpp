#include "src/DataStructures/Base64.h"
#include "src/DataStructures/RecordStreamElement.h"
#include "src/DataStructures/UuidIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

using namespace Tamv6m2p4i30t0;

namespace {
Uuid bytes(std::initializer_list<std::pair<int, std::uint8_t>> set)
{
    Uuid::Bytes b{};
    for (auto [i, v] : set) b[static_cast<std::size_t>(i)] = v;
    return Uuid(b);
}
} // namespace

TEST(UuidHash, FixedValues)
{
    EXPECT_EQ(UuidHash(Uuid()), 0u);
    EXPECT_EQ(UuidHash(bytes({{15, 0x01}})), 1u);
    EXPECT_EQ(UuidHash(bytes({{14, 0x01}})), 65599u);
    EXPECT_EQ(UuidHash(bytes({{0, 0x01}})), 0x79B79CF58DA473BFull);
    EXPECT_EQ(UuidHash(bytes({{15, 0xFF}})), 0xFFFFFFFFFFFFFFFFull);

    const Uuid a = Uuid::generate(), b = Uuid::generate();
    IndexKeyHash h;
    EXPECT_EQ(h(UuidPairWithCam{a, b, -1}), static_cast<std::size_t>(a.hash() + b.hash() - 1));
    EXPECT_EQ(h(UuidUint32Pair{a, 5}), static_cast<std::size_t>(a.hash() + 5));
}

TEST(MultiIndex, OrderDuplicatesAndRemoval)
{
    int a = 0, b = 0, c = 0;
    MultiIndex<Uuid, int*> index;
    const Uuid k = Uuid::generate(), other = Uuid::generate();
    index.add(k, &a);
    index.add(k, &b);
    index.add(k, &c);
    index.add(k, &a);
    EXPECT_EQ(index.values(k), (std::vector<int*>{&a, &b, &c, &a}));
    index.remove(k, &b);
    index.remove(other, &a);  // another key: nothing
    index.remove(k, &a);      // the first of the two
    EXPECT_EQ(index.values(k), (std::vector<int*>{&c, &a}));
    EXPECT_TRUE(index.values(other).empty());
    index.clear();
    EXPECT_TRUE(index.values(k).empty());
}

// A batch large enough to fill the shards at once gives the same lists as
// adds one at a time (runs of one key, keys interleaved, pairs repeated), and
// removals afterwards (lists emptied and made again) keep them equal.
TEST(MultiIndex, LargeBatchEqualsAddsOneByOne)
{
    constexpr std::size_t kEntries = 120000;
    std::vector<Uuid> keys(3000);
    for (Uuid& k : keys) k = Uuid::generate();
    std::vector<int> values(500);
    std::mt19937 rng(3);
    std::vector<std::pair<Uuid, int*>> entries;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const bool run = i % 3 != 0;  // two of three continue a run of the previous key
        const Uuid& k = run && !entries.empty() ? entries.back().first : keys[rng() % keys.size()];
        entries.emplace_back(k, &values[rng() % values.size()]);
    }
    MultiIndex<Uuid, int*> batch, single;
    batch.add(keys[0], &values[0]);  // a list that the batch extends
    single.add(keys[0], &values[0]);
    batch.addEach(entries.size(), [&](std::size_t i) { return entries[i]; });
    for (const auto& [k, v] : entries) single.add(k, v);
    ASSERT_EQ(batch.keyCount(), single.keyCount());
    for (const Uuid& k : keys) ASSERT_EQ(batch.values(k), single.values(k));

    for (std::size_t i = 0; i < kEntries; i += 7) {
        const auto& [k, v] = entries[i];
        if (i % 2) {
            batch.remove(k, v);
            single.remove(k, v);
        } else {
            batch.removeLast(k, v);
            single.removeLast(k, v);
        }
    }
    for (const Uuid& k : {keys[1], keys[2]}) {  // emptied, then made again
        for (int* v : single.values(k)) {
            batch.remove(k, v);
            single.remove(k, v);
        }
        EXPECT_TRUE(batch.values(k).empty());
        batch.add(k, &values[1]);
        single.add(k, &values[1]);
    }
    ASSERT_EQ(batch.keyCount(), single.keyCount());
    for (const Uuid& k : keys) ASSERT_EQ(batch.values(k), single.values(k));
}

TEST(UniqueIndex, TakenKeysAndCountedValues)
{
    struct Node : Vek_1_1::RefCounted {};
    Vek_1_1::SmartPtr<Node> n1(new Node()), n2(new Node());
    UniqueIndex<UuidPairWithCam, Vek_1_1::SmartPtr<Node>> index;
    const UuidPairWithCam key{Uuid::generate(), Uuid::generate(), 2};
    EXPECT_TRUE(index.add(key, n1));
    EXPECT_FALSE(index.add(key, n2));
    EXPECT_EQ(index.get(key), n1.get());
    EXPECT_EQ(n1->refCount(), 2u);
    EXPECT_EQ(n2->refCount(), 1u);
    EXPECT_EQ(index.get(UuidPairWithCam{key.first, key.second, 3}), nullptr);
    index.remove(key);
    EXPECT_EQ(n1->refCount(), 1u);
    UniqueIndex<std::uint32_t, int*> ids;
    int v = 0;
    ids.add(7, &v);
    EXPECT_EQ(ids.get(7), &v);
    EXPECT_EQ(ids.get(8), nullptr);
}

TEST(Base64, Items)
{
    struct Case {
        std::vector<std::uint8_t> in;
        const char* out;
    };
    for (const Case& c : {Case{{'M', 'a', 'n'}, "TWFu"}, Case{{'M'}, "TQ"}, Case{{'M', 'a'}, "TWE"}, Case{{}, ""},
                          Case{{0xFB, 0xFF}, "+/8"}}) {
        char text[16];
        std::size_t written = 0;
        ASSERT_TRUE(base64Encode(c.in.data(), c.in.size(), text, sizeof text, written));
        EXPECT_EQ(std::string(text, written), c.out);
        std::uint8_t back[16];
        std::size_t decoded = 0;
        EXPECT_TRUE(base64Decode(text, written, back, sizeof back, decoded));
        EXPECT_EQ(std::vector<std::uint8_t>(back, back + decoded), c.in);
    }
    for (std::size_t n : {72u, 60u, 112u, 80u}) {
        std::vector<std::uint8_t> rec(n, 0xA5);
        std::vector<char> text(base64EncodedLength(n) + 1);
        std::size_t written = 0;
        ASSERT_TRUE(base64Encode(rec.data(), n, text.data(), text.size(), written));
        EXPECT_EQ(written, std::size_t{n == 72 ? 96u : n == 60 ? 80u : n == 112 ? 150u : 107u});
        char small[4];
        EXPECT_FALSE(base64Encode(rec.data(), n, small, sizeof small, written));
    }
    std::uint8_t out[8];
    std::size_t decoded = 0;
    EXPECT_TRUE(base64Decode("T W=F\nu", 7, out, sizeof out, decoded));
    EXPECT_EQ(decoded, 3u);
    EXPECT_EQ(std::memcmp(out, "Man", 3), 0);
    std::uint8_t two[2] = {9, 9};
    EXPECT_FALSE(base64Decode("TWFu", 4, two, 2, decoded));
    EXPECT_EQ(decoded, 3u);
    EXPECT_EQ(two[0], 9);
}

TEST(RecordStreamElement, RoundTripAndRejection)
{
    for (auto format : {ModelFormat::Plain, ModelFormat::Tagged}) {
        for (std::size_t count : {0u, 3u}) {
            std::ostringstream out;
            WriteContext w(out, format);
            ASSERT_TRUE(writeRecordElement(w, "LineTargetsData", 60, {42}, count,
                                           [](std::size_t i, std::uint8_t* p) { p[0] = static_cast<std::uint8_t>(i + 1); }));
            const std::string text = out.str();
            if (format == ModelFormat::Tagged && count == 0) {
                EXPECT_EQ(text, "<LineTargetsData> 1 0 42 </LineTargetsData>");
            }
            if (format == ModelFormat::Plain && count == 0) {
                EXPECT_EQ(text, "\nLineTargetsData 1 0 42 ");
            }

            std::istringstream in(text + (format == ModelFormat::Tagged ? "" : "\n"));
            ReadContext r(in, format, Vek_1_1::String(L"p.tcf"));
            ASSERT_EQ(r.getKeyword(), "LineTargetsData");
            RecordElementHeader h;
            std::vector<int> firsts;
            ASSERT_EQ(readRecordElement(r, "LineTargetsData", 60, 1, h, [&](const std::uint8_t* p) { firsts.push_back(p[0]); }), 0)
                << r.errorMessage();
            EXPECT_EQ(h.count, count);
            EXPECT_EQ(h.extras, std::vector<std::uint64_t>{42});
            EXPECT_EQ(firsts.size(), count);

            if (count == 0) continue;
            // A short item and a count beyond the input are refused.
            for (const std::string& bad : {text.substr(0, text.size() / 2),
                                           std::string(text).replace(text.find(" 1 3 "), 5, " 1 9 ")}) {
                std::istringstream bin(bad);
                ReadContext br(bin, format, Vek_1_1::String(L"p.tcf"));
                br.getKeyword();
                EXPECT_NE(readRecordElement(br, "LineTargetsData", 60, 1, h, [](const std::uint8_t*) {}), 0);
                EXPECT_EQ(br.errorMessage().rfind("p.tcf:", 0), 0u);
            }
        }
    }
}

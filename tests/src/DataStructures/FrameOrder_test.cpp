#include "src/DataStructures/FrameOrder.h"

#include "src/DataStructures/FrameFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace Tamv6m2p4i30t0;

namespace {

struct TestFrame {
    std::string id;
    std::uint32_t flags = 0;
};
using Ptr = std::shared_ptr<TestFrame>;
using Order = FrameOrder<Ptr, std::string>;

const Order::KeyOf keyOf = [](const TestFrame& f) { return f.id; };

struct Five : testing::Test {
    Order order;
    std::vector<Ptr> frames;
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i) {
            frames.push_back(std::make_shared<TestFrame>(TestFrame{"f" + std::to_string(i), i % 2 ? KeyFrame : 0u}));
            ASSERT_TRUE(order.add(frames.back()->id, frames.back()));
        }
    }
    std::vector<std::string> ids() const
    {
        std::vector<std::string> out;
        for (const auto& f : order.snapshot()) {
            out.push_back(f->id);
        }
        return out;
    }
};

} // namespace

TEST_F(Five, RemoveTheMiddleFrame)
{
    EXPECT_TRUE(order.remove({frames[2]}, keyOf));
    EXPECT_EQ(ids(), (std::vector<std::string>{"f0", "f1", "f3", "f4"}));
    EXPECT_EQ(order.at(static_cast<std::uint32_t>(-1)), frames[4]);
    EXPECT_EQ(order.at(static_cast<std::uint32_t>(-4)), frames[0]);
    EXPECT_EQ(order.at(static_cast<std::uint32_t>(-5)), nullptr);
    EXPECT_EQ(order.at(3), frames[4]);
    EXPECT_EQ(order.at(4), nullptr);
    EXPECT_EQ(order.get("f2"), nullptr);
    EXPECT_EQ(order.get("f3"), frames[3].get());
}

TEST_F(Five, RemoveListWithAForeignFrame)
{
    const auto foreign = std::make_shared<TestFrame>(TestFrame{"f1"}); // same id, other object
    EXPECT_FALSE(order.remove({frames[0], foreign, frames[4]}, keyOf));
    EXPECT_EQ(ids(), (std::vector<std::string>{"f1", "f2", "f3"}));
    EXPECT_EQ(order.get("f1"), frames[1].get()) << "the held frame keeps its index entry";
    EXPECT_TRUE(order.remove({frames[3]}, keyOf)) << "the last frame only";
    EXPECT_EQ(ids(), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_TRUE(order.remove({Ptr()}, keyOf)) << "a null frame changes nothing";
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(Five, RefusedDuplicateLeavesListAndIndexAlone)
{
    const auto twin = std::make_shared<TestFrame>(TestFrame{"f3"});
    EXPECT_FALSE(order.add(twin->id, twin));
    EXPECT_FALSE(order.add("null", Ptr()));
    EXPECT_EQ(order.size(), 5u);
    EXPECT_EQ(order.get("f3"), frames[3].get());
    EXPECT_EQ(order.get("null"), nullptr);
}

TEST_F(Five, CountsPredicatesAndMiddle)
{
    EXPECT_EQ(order.fields([](TestFrame* f) { return (f->flags & KeyFrame) != 0; }).size(), 2u);
    EXPECT_TRUE(order.fields(nullptr).empty());
    EXPECT_EQ(order.middle(), frames[2]);
    order.remove({frames[0], frames[1]}, keyOf);
    EXPECT_EQ(order.middle(), frames[3]); // position 1 of three
    order.remove({frames[2]}, keyOf);
    EXPECT_EQ(order.middle(), frames[4]); // position 1 of two
    order.clear();
    EXPECT_EQ(order.middle(), nullptr);
    for (const auto& f : frames) {
        EXPECT_EQ(order.get(f->id), nullptr);
    }
}

TEST_F(Five, RebuildIndexAfterTheListChangedBehindIt)
{
    // Identifiers change as a read restores them; the index follows the list.
    frames[1]->id = "g1";
    order.rebuildIndex(keyOf);
    EXPECT_EQ(order.get("g1"), frames[1].get());
    EXPECT_EQ(order.get("f1"), nullptr);
    frames[4]->id = "f0"; // a repeated id keeps the first entry
    order.rebuildIndex(keyOf);
    EXPECT_EQ(order.get("f0"), frames[0].get());
}

// Adds on one thread while others look frames up by id and position.
TEST(FrameOrder, ConcurrentAddsAndLookups)
{
    Order order;
    constexpr int count = 2000;
    std::atomic<bool> done{false};
    std::atomic<long> found{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            // One last look after the writer finished, so a reader that was
            // never scheduled during the adds still checks the full order.
            for (;;) {
                const bool finished = done.load();
                if (order.size() != 0) {
                    const Ptr last = order.at(static_cast<std::uint32_t>(-1));
                    if (last && order.get(last->id) == last.get()) {
                        found.fetch_add(1);
                    }
                }
                if (finished) {
                    break;
                }
            }
        });
    }
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            auto f = std::make_shared<TestFrame>(TestFrame{std::to_string(i)});
            order.add(f->id, f);
            order.add(f->id, f); // refused duplicate
        }
        done = true;
    });
    writer.join();
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(order.size(), static_cast<size_t>(count));
    const auto all = order.snapshot();
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(all[static_cast<size_t>(i)]->id, std::to_string(i));
        ASSERT_EQ(order.get(std::to_string(i)), all[static_cast<size_t>(i)].get());
    }
    EXPECT_GT(found.load(), 0);
}

#include "src/DataStructures/Targets.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

SmartPtr<Target> target(const Vec3d<double>& p = {})
{
    SmartPtr<Target> t(new Target());
    t->init();
    t->position(p);
    return t;
}

SmartPtr<Targets> container()
{
    SmartPtr<Targets> c(new Targets());
    c->init();
    return c;
}

} // namespace

TEST(Target, DisplayNumbersCountUpAcrossThreads)
{
    const int before = target()->displayNumber();
    EXPECT_GT(before, 0);
    EXPECT_EQ(target()->displayNumber(), before + 1);
    auto t = target();
    t->displayNumber(7);
    EXPECT_EQ(t->displayNumber(), 7);
    t->displayNumber(Target::kNextDisplayNumber);
    EXPECT_EQ(t->displayNumber(), before + 3);

    auto copy = target();
    const int own = copy->displayNumber();
    copy->init(CreateType::Default, t.get());
    EXPECT_EQ(copy->displayNumber(), own);  // a copy keeps its own number
    EXPECT_EQ(copy->id(), t->id());

    // Numbers drawn concurrently are all distinct.
    std::vector<int> a(1000), b(1000);
    std::thread ta([&] { for (int& n : a) n = target()->displayNumber(); });
    std::thread tb([&] { for (int& n : b) n = target()->displayNumber(); });
    ta.join();
    tb.join();
    std::vector<int> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(Target, InitMoveAndEqual)
{
    auto t = target({1, 1, 1});
    EXPECT_FALSE(t->id().empty());
    EXPECT_EQ(t->flags(), 0u);
    EXPECT_EQ(t->accuracy(), 0.0);
    EXPECT_EQ(t->frameCount(), 0);
    t->move(1, 2, 3);
    EXPECT_EQ(t->position(), (Vec3d<double>(2, 3, 4)));

    struct Case {
        double dz, tolerance;
        bool equal;
    };
    for (const Case& c : {Case{0.004, 0.01, true}, Case{0.006, 0.01, false}, Case{0.0, 0.0, true},
                          Case{1e-12, 0.0, false}}) {
        auto other = target({2, 3, 4 + c.dz});
        other->flags(0x41);
        other->color({1, 0, 0});
        EXPECT_EQ(t->equal(other.get(), c.tolerance), c.equal) << c.dz << " / " << c.tolerance;
    }
    EXPECT_FALSE(t->equal(nullptr, 1));
}

TEST(Targets, DuplicateUuidsStayInOrderButTheIndexKeepsTheFirst)
{
    auto c = container();
    auto first = target({1, 0, 0});
    auto second = target({2, 0, 0});
    second->id(first->id());
    EXPECT_TRUE(c->add(first));
    EXPECT_FALSE(c->add(second));
    EXPECT_EQ(c->size(), 2u);
    EXPECT_EQ(c->get(first->id()), first.get());

    // Removing the refused duplicate leaves the index entry of the held one.
    EXPECT_TRUE(c->remove(second));
    EXPECT_EQ(c->get(first->id()), first.get());
    EXPECT_EQ(c->size(), 1u);
    EXPECT_FALSE(c->remove(second));

    c->add(second);
    EXPECT_TRUE(c->remove(first));
    EXPECT_EQ(c->get(first->id()), nullptr);
    EXPECT_EQ(c->size(), 1u);
}

TEST(Targets, RemoveTakesTheLastOccurrence)
{
    auto c = container();
    auto a = target(), b = target();
    c->add(a);
    c->add(b);
    c->add(a);
    EXPECT_TRUE(c->remove(a));
    ASSERT_EQ(c->size(), 2u);
    EXPECT_EQ(c->get(0u), a.get());
    EXPECT_EQ(c->get(1u), b.get());
    EXPECT_FALSE(c->remove(target()));
    EXPECT_EQ(c->size(), 2u);
}

TEST(Targets, PositionalAccessPredicatesAndEquality)
{
    auto c = container();
    EXPECT_EQ(c->get(0xFFFFFFFFu), nullptr);
    auto a = target({1, 0, 0}), b = target({2, 0, 0}), d = target({3, 0, 0});
    for (const auto& t : {a, b, d}) c->add(t);
    struct Case {
        std::uint32_t index;
        Target* expected;
    };
    for (const Case& k : {Case{0, a.get()}, Case{2, d.get()}, Case{3, nullptr}, Case{0xFFFFFFFF, d.get()},
                          Case{0xFFFFFFFE, b.get()}, Case{0xFFFFFFFD, a.get()}, Case{0xFFFFFFFC, nullptr}})
        EXPECT_EQ(c->get(k.index), k.expected) << std::hex << k.index;

    const auto far = c->targetsOf([](Target* t) { return t->position().x > 1.5; });
    ASSERT_EQ(far.size(), 2u);
    EXPECT_EQ(far[0], b);
    EXPECT_TRUE(c->targetsOf(Targets::Predicate()).empty());

    SmartPtr<Targets> copy = c->duplicate(CreateType::Copy).cast<Targets>();
    ASSERT_EQ(copy->size(), 3u);
    EXPECT_NE(copy->get(0u), a.get());
    EXPECT_EQ(copy->get(a->id())->position(), a->position());
    EXPECT_TRUE(c->equal(copy.get(), 1e-9));
    copy->get(1u)->move(0, 0, 0.1);
    EXPECT_FALSE(c->equal(copy.get(), 1e-9));
    EXPECT_TRUE(c->equal(copy.get(), 1.0));
    EXPECT_FALSE(c->equal(nullptr, 1.0));
    EXPECT_TRUE(container()->equal(container().get(), 1.0));

    EXPECT_EQ(c->getName(), Vek_1_1::String(L"targets"));
    EXPECT_EQ(c->ObjectHideType(), 1);
    EXPECT_TRUE(c->reset());
    EXPECT_EQ(c->size(), 0u);
    EXPECT_EQ(c->get(a->id()), nullptr);
}

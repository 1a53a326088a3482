#include "src/DataStructures/Frame.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

SmartPtr<LineFeature> lineFeature(const Uuid& frame, std::uint32_t target)
{
    SmartPtr<LineFeature> f(new LineFeature());
    f->init();
    f->frameId(frame);
    f->targetId(target);
    return f;
}

SmartPtr<LineTarget> lineTarget(std::uint32_t id = 0)
{
    SmartPtr<LineTarget> t(new LineTarget());
    t->init();
    t->id(id);
    return t;
}

template <class C>
SmartPtr<C> container()
{
    SmartPtr<C> c(new C());
    c->init();
    return c;
}

} // namespace

TEST(LineFeatures, SharedPairKeyAndIdentityChecks)
{
    auto c = container<LineFeatures>();
    SmartPtr<Frame> frame(new Frame());
    frame->init();
    auto t = lineTarget(4);
    auto first = lineFeature(frame->id(), 4);
    auto second = lineFeature(frame->id(), 4);
    EXPECT_TRUE(c->add(first));
    EXPECT_TRUE(c->add(second));
    EXPECT_EQ(c->size(), 2u);
    EXPECT_EQ(c->featuresOf(frame.get()).size(), 2u);
    EXPECT_EQ(c->featuresOf(t.get()).size(), 2u);
    EXPECT_EQ(c->featureOf(frame.get(), t.get()), first.get());

    // The pair entry belongs to the first: removing the second keeps it.
    EXPECT_TRUE(c->remove(second));
    EXPECT_EQ(c->featureOf(frame.get(), t.get()), first.get());
    EXPECT_EQ(c->featuresOf(frame.get()), std::vector<LineFeature*>{first.get()});
    EXPECT_FALSE(c->remove(second));
    EXPECT_FALSE(c->remove({}));
    EXPECT_TRUE(c->remove(first));
    EXPECT_EQ(c->featureOf(frame.get(), t.get()), nullptr);
    EXPECT_TRUE(c->featuresOf(t.get()).empty());

    EXPECT_EQ(c->featureOf(nullptr, t.get()), nullptr);
    EXPECT_TRUE(c->featuresOf(static_cast<const Frame*>(nullptr)).empty());
    EXPECT_TRUE(c->featuresOf(static_cast<const LineTarget*>(nullptr)).empty());
}

TEST(LineFeatures, InitStatePositionalAccessAndSharingCopies)
{
    LineFeature f;
    f.init();
    EXPECT_EQ(f.flags(), 15u);
    EXPECT_EQ(f.detectionMask(), 0u);
    EXPECT_TRUE(f.frameId().empty());
    EXPECT_EQ(f.targetId(), 0u);

    auto c = container<LineFeatures>();
    EXPECT_EQ(c->getName(), Vek_1_1::String(L"LineFeatures"));
    EXPECT_EQ(c->get(0xFFFFFFFF), nullptr);
    auto a = lineFeature(Uuid::generate(), 1);
    c->add(a);
    EXPECT_EQ(c->get(0xFFFFFFFF), a.get());
    EXPECT_EQ(c->get(0xFFFFFFFE), nullptr);
    auto b = lineFeature(Uuid::generate(), 2);
    c->add(b);
    struct Case {
        std::uint32_t index;
        LineFeature* expected;
    };
    for (const Case& k : {Case{0, a.get()}, Case{1, b.get()}, Case{2, nullptr}, Case{0xFFFFFFFF, b.get()},
                          Case{0xFFFFFFFE, a.get()}, Case{0xFFFFFFFD, nullptr}})
        EXPECT_EQ(c->get(k.index), k.expected) << std::hex << k.index;

    SmartPtr<LineFeatures> copy = c->duplicate(CreateType::Copy).cast<LineFeatures>();
    ASSERT_EQ(copy->size(), 2u);
    EXPECT_EQ(copy->get(0), a.get());  // shared
    EXPECT_TRUE(c->reset());
    EXPECT_EQ(c->size(), 0u);
    EXPECT_EQ(copy->size(), 2u);
}

TEST(LineTargets, IdsAreHandedOutAndKept)
{
    auto c = container<LineTargets>();
    EXPECT_EQ(c->nextId(), 1u);
    std::vector<SmartPtr<LineTarget>> three{lineTarget(), lineTarget(), lineTarget()};
    for (const auto& t : three) EXPECT_TRUE(c->add(t));
    EXPECT_EQ(three[0]->id(), 1u);
    EXPECT_EQ(three[2]->id(), 3u);
    EXPECT_EQ(c->nextId(), 4u);
    c->reset();
    auto after = lineTarget();
    c->add(after);
    EXPECT_EQ(after->id(), 4u);

    auto seven = lineTarget(7), again = lineTarget(7);
    EXPECT_TRUE(c->add(seven));
    EXPECT_EQ(c->nextId(), 5u);
    EXPECT_FALSE(c->add(again));
    EXPECT_EQ(c->size(), 3u);
    EXPECT_EQ(c->getByID(7), seven.get());
    // Removing the refused one keeps the entry of the held one.
    EXPECT_TRUE(c->remove(again));
    EXPECT_EQ(c->getByID(7), seven.get());
    EXPECT_TRUE(c->remove(seven));
    EXPECT_EQ(c->getByID(7), nullptr);
    EXPECT_FALSE(c->remove(seven));

    EXPECT_EQ(c->getByIndex(0xFFFFFFFF), after.get());
    EXPECT_EQ(c->getByIndex(0xFFFFFFFE), nullptr);
    EXPECT_EQ(c->getByIndex(0), after.get());
    EXPECT_EQ(c->getByIndex(1), nullptr);
    c->reset();
    EXPECT_EQ(c->getByIndex(0xFFFFFFFF), nullptr);

    LineTarget fresh;
    fresh.init();
    EXPECT_EQ(fresh.flags(), 2u);
    EXPECT_EQ(fresh.id(), 0u);
    EXPECT_EQ(fresh.trackCount(), 0u);
}

TEST(LineTargets, CopiesShareTargetsAndTakeTheNextId)
{
    auto c = container<LineTargets>();
    c->add(lineTarget());
    c->add(lineTarget());
    SmartPtr<LineTargets> copy = c->duplicate(CreateType::Copy).cast<LineTargets>();
    ASSERT_EQ(copy->size(), 2u);
    EXPECT_EQ(copy->getByID(2), c->getByID(2));
    EXPECT_EQ(copy->nextId(), 3u);
    SmartPtr<LineTargets> blank = c->duplicate(CreateType::NoSource).cast<LineTargets>();
    EXPECT_EQ(blank->size(), 0u);
    EXPECT_EQ(blank->nextId(), 1u);
}

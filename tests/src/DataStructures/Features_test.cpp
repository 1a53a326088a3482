/*
 * Pins down how a Feature packs, copies and compares its values, and how Features finds features
 * by position, by frame, by target and by the key of frame, target and camera. The container
 * shares the objects it is given, so most lookups are checked by comparing pointers with what was
 * added. An entry keeps the key it was added under: changing a feature's target later does not
 * move it. The last test looks features up in one thread while another adds them.
 */
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// Frame, target and camera form the key in the container. The x position plays no part in the key
// and serves the tests as a mark for telling features apart in predicates and comparisons.
SmartPtr<Feature> feature(const Uuid& frame, const Uuid& target, unsigned cam = 0, double x = 0)
{
    SmartPtr<Feature> f(new Feature());
    f->init();
    f->frame(frame);
    f->target(target);
    f->cam(cam);
    f->position({x, 0});
    return f;
}

SmartPtr<Features> container()
{
    SmartPtr<Features> c(new Features());
    c->init();
    return c;
}

} // namespace

TEST(Feature, CameraBitsAndInheritedFlags)
{
    struct Case {
        std::uint32_t flags;
        unsigned cam;
        std::uint32_t expected;
    };
    // The camera takes bits 20 to 23 and is cut to four bits: 17 becomes 1, so 0x100000. Setting
    // it replaces the old number instead of merging with it: 0xA00001 with camera 2 gives
    // 0x200001. The bits around it survive, as 0xFF0FFFFF shows.
    for (const Case& c : {Case{0, 17, 0x100000}, Case{0xFFFFFFFF, 0, 0xFF0FFFFF}, Case{0x3818, 15, 0xF03818},
                          Case{0xA00001, 2, 0x200001}}) {
        Feature f;
        f.init();
        f.flags(c.flags);
        f.cam(c.cam);
        EXPECT_EQ(f.flags(), c.expected) << std::hex << c.flags << " cam " << c.cam;
        EXPECT_EQ(f.cam(), c.cam & 0xF);
    }
    Feature g;
    g.init();
    g.flags(0xA00003);  // bits 21 and 23
    EXPECT_EQ(g.cam(), 10u);

    Feature all, next;
    all.init();
    next.init();
    all.flags(0xFFFFFFFF);
    next.flags(0x1);
    // Of a source with all bits set, just bits 3, 4, 11, 12 and 13 (0x3818) come over. The
    // receiver keeps its own 0x1, and the camera number is not inherited.
    next.inheritFlags(all);
    EXPECT_EQ(next.flags(), 0x1u | 0x3818u);
}

TEST(Feature, EqualRoundsDifferencesInToleranceUnits)
{
    struct Case {
        double dx, tolerance;
        bool equal;
    };
    // The difference is divided by the tolerance and must round to zero: 0.004 / 0.01 is 0.4 and
    // passes, 0.006 / 0.01 is 0.6 and fails, and a half rounds away from zero on both sides. A
    // tolerance of zero or less asks for exact equality: with -1, a difference of 1e-9 would round
    // to zero, yet it must fail.
    for (const Case& c : {Case{0.49, 1.0, true}, Case{0.5, 1.0, false}, Case{-0.5, 1.0, false}, Case{0.004, 0.01, true},
                          Case{0.006, 0.01, false}, Case{0.0, 0.0, true}, Case{1e-9, 0.0, false},
                          Case{1e-9, -1.0, false}}) {
        Feature a, b;
        a.init();
        b.init();
        a.position({10.0, 5.0});
        b.position({10.0 + c.dx, 5.0});
        // The 3-D position and the flags differ in each case, and the equal cases still pass, so
        // neither takes part in the comparison.
        b.position3D({1, 2, 3});
        b.flags(0x4);
        EXPECT_EQ(a.equal(&b, c.tolerance), c.equal) << "dx " << c.dx << " tol " << c.tolerance;
    }
    Feature a, b;
    a.init();
    b.init();
    // The linear position does take part: 0.6 / 1.0 rounds to 1, although the plain positions are
    // the same.
    b.positionLin({0, 0.6});
    EXPECT_FALSE(a.equal(&b, 1.0));
    EXPECT_FALSE(a.equal(nullptr, 1.0));

    // The feature itself is equal without comparing: so even at a position
    // that is not a number, which no comparison passes.
    Feature c, d;
    c.init();
    d.init();
    c.position({std::nan(""), 5.0});
    d.position({std::nan(""), 5.0});
    EXPECT_FALSE(c.equal(&d, 1.0));
    EXPECT_TRUE(c.equal(&c, 1.0));
}

TEST(Feature, CopyTakesTheRecordButNotTheDescriptor)
{
    Feature src;
    src.init();
    src.frame(Uuid::generate());
    src.target(Uuid::generate());
    src.position({1, 2});
    src.positionLin({3, 4});
    src.position3D({5, 6, 7});
    src.flags(0x300105);
    src.descriptor(cv::Mat::ones(1, 32, CV_8U));
    Feature copy;
    copy.init(CreateType::Default, &src);
    // Two packages, so that both records exist side by side when their bytes are compared.
    FeatureDataPackage a, b;
    EXPECT_EQ(src.getData(a).bytes, copy.getData(b).bytes);
    EXPECT_TRUE(copy.descriptor().empty());
    EXPECT_EQ(src.descriptor().cols, 32);

    // A second init() without a source must clear what the copy had taken over, not keep it.
    copy.init();
    EXPECT_TRUE(copy.frame().empty());
    EXPECT_EQ(copy.flags(), 0u);
}

TEST(Features, DuplicateKeysAndNilUuidsAreRefused)
{
    auto c = container();
    const Uuid fr = Uuid::generate(), tg = Uuid::generate();
    auto first = feature(fr, tg);
    auto dup = feature(fr, tg);
    auto otherCam = feature(fr, tg, 1);
    struct Case {
        SmartPtr<Feature> f;
        bool taken;
    };
    // The order matters: first has to be held before dup, which has the same key, can be refused.
    // Another camera makes a new key. A nil frame, a nil target and a null pointer are refused
    // too.
    for (const Case& k : {Case{first, true}, Case{dup, false}, Case{otherCam, true},
                          Case{feature(Uuid(), tg), false}, Case{feature(fr, Uuid()), false}, Case{{}, false}})
        EXPECT_EQ(c->add(k.f), k.taken);
    EXPECT_EQ(c->size(), 2u);
    EXPECT_EQ(c->featuresOfFrame(fr).size(), 2u);
    EXPECT_EQ(c->featuresOfTarget(tg).size(), 2u);
    // The cases and their pointers are gone once the loop ends, so a count of 1 means that the
    // container kept no reference to the refused feature.
    EXPECT_EQ(dup->refCount(), 1u);
}

TEST(Features, RemovingARefusedDuplicateLeavesTheHeldFeature)
{
    auto c = container();
    const Uuid fr = Uuid::generate(), tg = Uuid::generate();
    // A plain pointer, so that after the block below the container is the sole owner. If removing
    // the duplicate released the held feature, the object would be destroyed and the later
    // accesses would show it.
    Feature* held = nullptr;
    {
        auto first = feature(fr, tg);
        held = first.get();
        c->add(first);
    }
    auto dup = feature(fr, tg);
    c->add(dup);
    // The key alone would match the held feature. Removal has to compare the object as well and
    // leave the entry alone when it is a different one.
    EXPECT_FALSE(c->remove(dup));
    ASSERT_EQ(c->size(), 1u);
    const auto byFrame = c->featuresOfFrame(fr);
    ASSERT_EQ(byFrame.size(), 1u);
    EXPECT_EQ(byFrame[0].get(), held);
    EXPECT_EQ(held->frame(), fr);  // still alive (ASan reports a use after free otherwise)

    // The reference count lives in the feature itself, so a new smart pointer made from the plain
    // one joins the container's count instead of starting a second one.
    EXPECT_TRUE(c->remove(SmartPtr<Feature>(held)));
    EXPECT_EQ(c->size(), 0u);
    EXPECT_TRUE(c->featuresOfFrame(fr).empty());
    EXPECT_TRUE(c->featuresOfTarget(tg).empty());
    EXPECT_FALSE(c->remove(feature(fr, tg)));
}

TEST(Features, LookupsByFrameAndTarget)
{
    auto c = container();
    SmartPtr<Frame> frame(new Frame());
    frame->init();
    SmartPtr<Target> target(new Target()), other(new Target());
    target->init();
    other->init();
    auto a = feature(frame->id(), target->id(), 0, 1);
    auto b = feature(frame->id(), other->id(), 0, 2);
    auto c1 = feature(frame->id(), target->id(), 1, 3);
    for (const auto& f : {a, b, c1}) ASSERT_TRUE(c->add(f));

    EXPECT_EQ(c->featureOf(frame, target), a.get());
    EXPECT_EQ(c->featureOf(frame, target, 1), c1.get());
    // No camera 2 was added for this pair. The lookup must not fall back to another camera of the
    // same frame and target.
    EXPECT_EQ(c->featureOf(frame, target, 2), nullptr);
    EXPECT_EQ(c->featureOf({}, target), nullptr);
    EXPECT_EQ(c->featureOf(frame, {}), nullptr);

    auto inFrame = c->featuresOf(frame);
    ASSERT_EQ(inFrame.size(), 3u);
    EXPECT_EQ(inFrame[0], a);
    EXPECT_EQ(inFrame[1], b);
    EXPECT_EQ(inFrame[2], c1);
    // Removing the middle one must keep the others in the order in which they were added: a, then
    // c1.
    c->remove(b);
    inFrame = c->featuresOf(frame);
    ASSERT_EQ(inFrame.size(), 2u);
    EXPECT_EQ(inFrame[0], a);
    EXPECT_EQ(inFrame[1], c1);

    // The x values are 1, 2 and 3, so just c1 passes; b at exactly 2 does not.
    const auto farRight = [](Feature* f) { return f->position().x > 2; };
    EXPECT_EQ(c->featuresOf(frame, farRight).size(), 1u);
    EXPECT_EQ(c->featuresOf(target, farRight).size(), 1u);
    // An empty predicate means no filter when a target is given, but finds nothing when the whole
    // container is searched, as checked two lines below.
    EXPECT_EQ(c->featuresOf(target, Features::Predicate()).size(), 2u);
    EXPECT_EQ(c->featuresOf(farRight).size(), 1u);
    EXPECT_TRUE(c->featuresOf(Features::Predicate()).empty());
    EXPECT_TRUE(c->featuresOf(SmartPtr<Frame>()).empty());
    EXPECT_TRUE(c->featuresOf(SmartPtr<Target>()).empty());
}

TEST(Features, PositionalAccess)
{
    auto c = container();
    EXPECT_EQ(c->get(0xFFFFFFFF), nullptr);
    EXPECT_EQ(c->get(0), nullptr);
    const Uuid fr = Uuid::generate();
    for (int i = 0; i < 3; ++i) c->add(feature(fr, Uuid::generate()));
    struct Case {
        std::uint32_t index;
        int expected;  // position, or -1 for null
    };
    // Indices are read as signed numbers, and negative ones count from the end. With three
    // features, 0xFFFFFFFF is -1 and gives position 2, 0xFFFFFFFD is -3 and gives position 0, and
    // 0xFFFFFFFC is -4 and falls off the front. The extremes 0x80000000 and 0x7FFFFFFF must give
    // null and not wrap into range.
    for (const Case& k : {Case{0, 0}, Case{2, 2}, Case{3, -1}, Case{0xFFFFFFFF, 2}, Case{0xFFFFFFFD, 0},
                          Case{0xFFFFFFFC, -1}, Case{0x80000000, -1}, Case{0x7FFFFFFF, -1}})
        EXPECT_EQ(c->get(k.index), k.expected < 0 ? nullptr : c->get(static_cast<std::uint32_t>(k.expected)))
            << std::hex << k.index;
    // The loop above compares get() with itself, so these two lines make sure that neighbouring
    // positions hold different features.
    EXPECT_NE(c->get(0), c->get(1));
    EXPECT_NE(c->get(1), c->get(2));
}

// Removals move the last feature into the gap: positions, keys and the frame
// and target lists must stay in step, checked against a plain list of what is held.
TEST(Features, PositionsAndLookupsStayCompleteThroughRemovals)
{
    auto c = container();
    std::vector<Uuid> frames(7), targets(23);
    for (Uuid& u : frames) u = Uuid::generate();
    for (Uuid& u : targets) u = Uuid::generate();
    std::vector<SmartPtr<Feature>> held;
    for (int i = 0; i < 300; ++i) {
        // 7 and 23 share no factor, so the first 161 values of i give 161 different pairs of frame
        // and target. From i = 161 on the pairs repeat, but with camera 1, so no key occurs twice
        // in the 300.
        auto f = feature(frames[i % 7], targets[(i * 5) % 23], static_cast<unsigned>(i / 161), i);
        if (c->add(f)) held.push_back(f);
    }
    ASSERT_EQ(c->size(), held.size());

    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(c->size(), held.size());
        // A multiset, because one feature may be held under two keys. A plain set would hide a
        // lost or an extra entry of it.
        std::multiset<const Feature*> seen;
        for (std::uint32_t i = 0; i < c->size(); ++i) seen.insert(c->get(i));
        std::multiset<const Feature*> expected;
        for (const auto& f : held) expected.insert(f.get());
        EXPECT_EQ(seen, expected);
        // The lists of all frames together must name each entry once, and so must those of all
        // targets. A stale or missing list entry after a removal changes one of the sums.
        std::size_t byFrame = 0, byTarget = 0;
        for (const Uuid& u : frames) byFrame += c->featuresOfFrame(u).size();
        for (const Uuid& u : targets) byTarget += c->featuresOfTarget(u).size();
        EXPECT_EQ(byFrame, held.size());
        EXPECT_EQ(byTarget, held.size());
    };

    // A feature whose target is changed while held and which is added again is
    // held under both keys (two entries, one object), as before the change.
    SmartPtr<Feature> twice = held[5];
    const Uuid otherTarget = Uuid::generate();
    // check() holds this vector by reference, so from here on its sum over the targets includes
    // the new one. Without this the second entry would be missing from the sum.
    targets.push_back(otherTarget);
    twice->target(otherTarget);
    ASSERT_TRUE(c->add(twice));
    held.push_back(twice);
    check("held twice");

    std::mt19937 rng(11);
    int removed = 0;
    while (held.size() > 40) {
        // The first, the last and random ones in between.
        std::size_t at = removed == 0 ? 0 : removed == 1 ? held.size() - 1 : rng() % held.size();
        while (held[at].get() == twice.get()) at = (at + 1) % held.size();  // removed last, below
        const SmartPtr<Feature> f = held[at];
        ASSERT_TRUE(c->remove(f));
        EXPECT_FALSE(c->remove(f)) << "a second removal finds nothing";
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
        ++removed;
    }
    check("after removals");
    // Removing the twice-held feature drops the entry under its current key only.
    ASSERT_TRUE(c->remove(twice));
    // Both entries in the list are the same object, so it does not matter which one is erased. One
    // stays, standing for the entry under the old key.
    held.erase(std::find(held.begin(), held.end(), twice));
    check("one entry of the twice-held feature removed");
    while (!held.empty()) {
        const SmartPtr<Feature> f = held.back();
        // Its current key is no longer in the container, so a removal would not find it. It is
        // dropped from the plain list alone, which leaves one entry in the container at the end.
        if (f.get() == twice.get()) {
            held.pop_back();
            continue;
        }
        ASSERT_TRUE(c->remove(f));
        held.pop_back();
    }
    EXPECT_EQ(c->size(), 1u) << "the entry under the old key stays, as it did";
    EXPECT_EQ(c->get(0), twice.get());
}

TEST(Features, InitCopyEqualAndReset)
{
    auto c = container();
    EXPECT_EQ(c->getName(), Vek_1_1::String(L"features"));
    // The container's own name is "features", while the base class reports the type name
    // "Features". createField below goes by the type name and returns null for another type's
    // name.
    EXPECT_EQ(c->AttrContainer::getName(), Vek_1_1::String(L"Features"));
    EXPECT_EQ(c->ObjectHideType(), 1);
    EXPECT_EQ(c->size(), 0u);
    EXPECT_EQ(Features::createField(Vek_1_1::String(L"Features"))->size(), 0u);
    EXPECT_FALSE(Features::createField(Vek_1_1::String(L"Targets")));

    const Uuid fr = Uuid::generate();
    auto a = feature(fr, Uuid::generate(), 0, 1);
    c->add(a);
    c->add(feature(fr, Uuid::generate(), 0, 2));
    SmartPtr<Features> copy = c->duplicate(CreateType::Copy).cast<Features>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), 2u);
    EXPECT_EQ(copy->featuresOfFrame(fr).size(), 2u);
    EXPECT_NE(copy->featuresOfFrame(fr)[0].get(), a.get());  // copies, not shared
    EXPECT_TRUE(c->equal(copy.get(), 0.0));

    // Same number of features but other keys and far positions, which shows that equal() compares
    // the sizes alone. After reset() the sizes are 0 and 2, and it fails.
    auto different = container();
    different->add(feature(Uuid::generate(), Uuid::generate(), 0, 99));
    different->add(feature(Uuid::generate(), Uuid::generate(), 0, 98));
    EXPECT_TRUE(c->equal(different.get(), 1.0));  // only the sizes count
    different->reset();
    EXPECT_FALSE(c->equal(different.get(), 1.0));
    EXPECT_FALSE(c->equal(nullptr, 1.0));
    EXPECT_TRUE(different->featuresOfFrame(fr).empty());

    // NoSource gives a new container without the contents, although the original holds two
    // features.
    SmartPtr<Features> blank = c->duplicate(CreateType::NoSource).cast<Features>();
    EXPECT_EQ(blank->size(), 0u);
}

TEST(Features, FrameLookupsWhileTheTrackerAdds)
{
    auto c = container();
    SmartPtr<Frame> frame(new Frame());
    frame->init();
    const Uuid frameId = frame->id();
    std::atomic<bool> done{false};
    // These two are written by the reader alone and read here after join(), so they need no lock
    // or atomic.
    std::size_t lastSeen = 0;
    bool shrank = false;
    std::thread reader([&] {
        while (!done.load()) {
            const std::size_t n = c->featuresOf(frame).size();
            // Nothing is removed during the run, so a count lower than the one before means that
            // the reader saw a half-updated list.
            shrank = shrank || n < lastSeen;
            lastSeen = n;
        }
    });
    // Each feature gets a new target, so no key repeats. Odd i go to the watched frame, which
    // makes 2500 of the 5000; the others keep the container growing under different frames.
    for (int i = 0; i < 5000; ++i) c->add(feature(i % 2 ? frameId : Uuid::generate(), Uuid::generate()));
    done = true;
    reader.join();
    EXPECT_FALSE(shrank);
    EXPECT_EQ(c->featuresOf(frame).size(), 2500u);
}

/*
 * Checks the tables that map a (frame, target) pair to an equation index, with -1 where there is
 * no equation. The dense table is tested for lookups, iteration and copying. The sparse one can be
 * built from it and adds pair lists, which name the equations two free frames have through a
 * common free target. Both take the counts of frames, fixed frames, targets, fixed targets and
 * equations, then the values per equation. The last test covers the sign rule for quaternions in
 * Variables.
 */
#include <gtest/gtest.h>

#include "src/Bundler/DenseEquations.h"
#include "src/Bundler/SparseEquations.h"
#include "src/Bundler/Variables.h"

using namespace Tamv6m2p4i30t0;

TEST(Equations, DenseTableLookups)
{
    DenseEquations d(3, 0, 2, 0, 4, 2);
    ASSERT_TRUE(d.valid());
    for (int f = 0; f < 3; ++f) {
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(d.eqn(f, t), -1);
        }
    }
    // With three arguments eqn stores an index; with two it reads one.
    d.eqn(2, 1, 3);
    EXPECT_EQ(d.eqn(2, 1), 3);
    EXPECT_EQ(d.eqn(1, 1), -1);
    EXPECT_FALSE(DenseEquations::valid(d.eqn(1, 1)));
    EXPECT_EQ(d.type(), L"Dense");

    // Zero equations make the table invalid although it has frames and targets.
    DenseEquations empty(3, 0, 2, 0, 0, 2);
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.weights(), nullptr);
    EXPECT_EQ(empty.values(), nullptr);
    // Iterators on an invalid table stand at the end at once.
    EXPECT_EQ(empty.frameEqns_begin(0).equation(), -1);
    EXPECT_TRUE(empty.frameEqns_begin(0) == empty.frameEqns_end(0));
}

TEST(Equations, DenseIteratorsAndCopies)
{
    DenseEquations d(3, 1, 4, 1, 5, 2);
    d.eqn(0, 0, 0);
    d.eqn(1, 0, 1);
    d.eqn(1, 2, 2);
    d.eqn(2, 2, 3);
    d.eqn(1, 3, 4);
    std::vector<int> targets;
    for (auto it = d.frameEqns_begin(1); !(it == d.frameEqns_end(1)); ++it) {
        targets.push_back(it.target());
    }
    EXPECT_EQ(targets, (std::vector<int>{0, 2, 3}));
    // Frame 1 has targets 0, 2 and 3; the free start skips fixed target 0.
    EXPECT_EQ(d.frameEqns_begin_free(1).target(), 2);
    // Fixed frame 0 is skipped, although target 0 is itself fixed.
    EXPECT_EQ(d.targetEqns_begin_free(0).frame(), 1);
    // Walks the targets seen by both frames. Frames 1 and 2 share just target 2, through equations
    // 2 and 3, so one step reaches the end.
    auto both = d.eqns_begin(1, 2);
    EXPECT_EQ(both.target(), 2);
    EXPECT_EQ(both.equation1(), 2);
    EXPECT_EQ(both.equation2(), 3);
    ++both;
    EXPECT_TRUE(both == d.eqns_end(1, 2));

    DenseEquations copy(d);
    copy.eqn(0, 0, 4);
    copy.weights()[0] = 9.0;
    d.weights()[0] = 1.0;
    EXPECT_EQ(d.eqn(0, 0), 0);
    EXPECT_EQ(d.weights()[0], 1.0);
    // The copy has its own indices and weights, yet still counts as the same: same() does not
    // compare entries.
    EXPECT_TRUE(d.same(copy));
}

TEST(Equations, SparseFromDenseAndPairLists)
{
    DenseEquations d(3, 0, 2, 0, 4, 2);
    for (int e = 0; e < 4; ++e) {
        d.weights()[e] = e + 1.0;
    }
    d.eqn(2, 1, 3);
    SparseEquations s(d);
    ASSERT_TRUE(s.valid());
    for (int f = 0; f < 3; ++f) {
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(s.eqn(f, t), d.eqn(f, t));
        }
    }
    // Equation 3 carries weight 3 + 1 = 4, so weights are taken over by equation index.
    EXPECT_EQ(s.weight(2, 1), 4.0);
    // A frame is also paired with itself. The key is left * 10000 + right, and the item holds
    // equation 3 in both its upper and lower 32 bits.
    ASSERT_EQ(s.pairKeys(), (std::vector<std::int32_t>{2 * 10000 + 2}));
    EXPECT_EQ(*s.pairList(20002), (SparseEquations::ItemList{(std::int64_t{3} << 32) | 3}));
    EXPECT_EQ(s.type(), L"Sparse");
}

TEST(Equations, SparsePairsSkipFixedFramesAndTargets)
{
    // Frames 0 fixed; target 0 fixed. Frames 1 and 2 share only target 0.
    SparseEquations s(3, 1, 3, 1, 6, 2);
    s.eqn(0, 1, 0);
    s.eqn(1, 1, 1);
    s.eqn(1, 0, 2);
    s.eqn(2, 0, 3);
    s.eqn(2, 2, 4);
    s.eqn(0, 2, 5);
    ASSERT_TRUE(s.valid());
    // Frame 1 pairs with itself through target 1, frame 2 through target 2. Fixed frame 0 gets no
    // key.
    EXPECT_EQ(s.pairKeys(), (std::vector<std::int32_t>{10001, 20002}));
    // A pair without a common free target has no list at all, not an empty one.
    EXPECT_EQ(s.pairList(10002), nullptr);
    // Iterators over the sorted lists.
    std::vector<int> frames;
    for (auto it = s.targetEqns_begin_free(2); !(it == s.targetEqns_end(2)); ++it) {
        frames.push_back(it.frame());
    }
    EXPECT_EQ(frames, (std::vector<int>{2}));
    EXPECT_FALSE(s.frameEqns_begin(7).found());
}

TEST(Equations, SparseEdgeCases)
{
    SparseEquations unprepared(2, 0, 2, 0, 3, 3);
    EXPECT_TRUE(unprepared.valid());
    EXPECT_FALSE(unprepared.prepared());

    SparseEquations none(2, 0, 2, 0, 0, 3);
    EXPECT_FALSE(none.valid());
    EXPECT_EQ(none.eqn(0, 0), -1);

    // More frames than a pair key can number.
    SparseEquations huge(10001, 0, 1, 0, 1, 2);
    // Frame 10000 does not fit the key: (0, 10000) would give 10000, the same as (1, 0).
    huge.eqn(10000, 0, 0);
    EXPECT_FALSE(huge.valid());

    EXPECT_EQ(SparseEquations::leftRight(3, 7), 30007);
    EXPECT_EQ(SparseEquations::left(30007), 3);
    EXPECT_EQ(SparseEquations::right(30007), 7);
    // 64-bit arguments select the packing into two 32-bit halves, tested up to the largest
    // positive 32-bit value.
    for (const std::int64_t a : {std::int64_t{0}, std::int64_t{5}, std::int64_t{0x7FFFFFFF}}) {
        for (const std::int64_t b : {std::int64_t{0}, std::int64_t{9}, std::int64_t{0x7FFFFFFF}}) {
            const auto item = SparseEquations::leftRight(a, b);
            EXPECT_EQ(SparseEquations::left(item), a);
            EXPECT_EQ(SparseEquations::right(item), b);
        }
    }
    // A 2-D and a 3-D table over the same frames and targets are the same.
    EXPECT_TRUE(SparseEquations(4, 1, 5, 2, 10, 2).same(SparseEquations(4, 1, 5, 2, 3, 3)));
    EXPECT_FALSE(SparseEquations(4, 1, 5, 2, 10, 2).same(SparseEquations(4, 0, 5, 2, 10, 2)));
}

TEST(Equations, StartQuaternionIsStoredWithNonNegativeScalar)
{
    double q[4] = {};
    double p[6] = {};
    const double intr[5] = {10, 0, 0, 1, 0};
    const Variables v(p, q, intr);
    const double neg[4] = {-0.5, 0.5, 0.5, 0.5};
    // q and -q are the same rotation, so all four components change sign together to make the
    // scalar 0.5.
    v.setQuaternion(0, neg);
    EXPECT_EQ(q[0], 0.5);
    EXPECT_EQ(q[1], -0.5);
    EXPECT_EQ(q[2], -0.5);
    EXPECT_EQ(q[3], -0.5);
    const Variables copy(v);
    // Copying Variables copies the pointers; both objects work on the caller's arrays.
    EXPECT_EQ(copy.parameters, p);
    EXPECT_EQ(copy.quaternions, q);
}

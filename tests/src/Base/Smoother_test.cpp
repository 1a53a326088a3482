/*
 * Checks the reads of a fixed-size sample window, which give 0.0 while it is empty and drop the
 * oldest sample once it is full.
 */
#include "src/Base/Smoother.h"

#include <gtest/gtest.h>

TEST(Smoother, ReadsOfTheWindow)
{
    Smoother<4> w;
    EXPECT_EQ(w.median(), 0.0);
    EXPECT_EQ(w.mean(), 0.0);
    EXPECT_EQ(w.max(), 0.0);
    EXPECT_EQ(w.last(), 0.0);
    for (double v : {2.0, 4.0, 1.0, 3.0}) w.add(v);
    EXPECT_EQ(w.median(), 3.0) << "the upper of the two middle samples";
    EXPECT_EQ(w.mean(), 2.5);
    EXPECT_EQ(w.max(), 4.0);
    EXPECT_EQ(w.last(), 3.0);
    w.add(-1.0); // drops the 2
    EXPECT_EQ(w.size(), 4u);
    EXPECT_EQ(w.median(), 3.0);
    EXPECT_EQ(w.mean(), 7.0 / 4.0);
    EXPECT_EQ(w.last(), -1.0);
    w.add(0.0); // drops the 4
    EXPECT_EQ(w.max(), 3.0);
    // Left are 1, 3, -1 and 0; sorted, the upper middle one is 1.
    EXPECT_EQ(w.median(), 1.0);
}

TEST(Smoother, AnOddCountTakesTheMiddleSample)
{
    Smoother<10> w;
    for (double v : {5.0, 1.0, 9.0}) w.add(v);
    EXPECT_EQ(w.median(), 5.0);
}

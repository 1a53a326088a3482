// Bright-dot selection by two-cluster k-means of the dots' brightness value.
#include "src/Infield/BrightDotSelection.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<cv::Vec<float, 6>> dotsWithBrightness(const std::vector<float>& brightness)
{
    std::vector<cv::Vec<float, 6>> dots;
    for (float b : brightness) dots.emplace_back(1, 2, 3, 4, b, 6);
    return dots;
}

// 200 dots near 10 and 50 near 200, the bright ones spread over the list.
std::vector<float> twoGroups(std::vector<int>& brightIndices)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::vector<float> b;
    for (int i = 0; i < 250; ++i) {
        const bool bright = i % 5 == 2;
        if (bright) brightIndices.push_back(i);
        b.push_back((bright ? 200.0f : 10.0f) + noise(rng));
    }
    return b;
}

std::vector<int> allOf(std::size_t n)
{
    std::vector<int> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<int>(i);
    return c;
}

int linesWith(const std::string& text)
{
    int n = 0;
    for (const auto& line : Tam::Models::logLines()) n += line.level == 1000 && line.text.stringAnsi() == text;
    return n;
}

} // namespace

TEST(BrightDotSelection, TwoGroupsGiveTheBrightOnesInCandidateOrder)
{
    std::vector<int> bright;
    const auto dots = dotsWithBrightness(twoGroups(bright));
    for (int seed : {0, 1, 2, 3, 4}) {
        cv::theRNG().state = 0x1234 + seed;  // the seeding varies; the answer must not
        Tam::Models::clearLog();
        std::vector<int> result;
        ASSERT_TRUE(getBrightDotIdx(dots, allOf(dots.size()), result));
        EXPECT_EQ(result, bright);
        EXPECT_EQ(linesWith("cluster  20.00 percent detected as bright"), 1);
    }
}

TEST(BrightDotSelection, CandidateListsAndTheResultKept)
{
    std::vector<int> bright;
    const auto dots = dotsWithBrightness(twoGroups(bright));
    std::vector<int> result{-7, -8};

    // 49 candidates are too few: false, nothing appended, nothing logged.
    Tam::Models::clearLog();
    const std::vector<int> fortyNine(bright.begin(), bright.begin() + 49);
    EXPECT_FALSE(getBrightDotIdx(dots, fortyNine, result));
    EXPECT_EQ(result, (std::vector<int>{-7, -8}));
    EXPECT_TRUE(Tam::Models::logLines().empty());

    // 50 candidates, a dark one twice and three bright ones: the old entries
    // stay in front and count in the logged share (5 of 50).
    std::vector<int> candidates{bright[0], 0, 0, bright[1], bright[2]};
    for (int i = 1; static_cast<int>(candidates.size()) < 50; ++i)
        if (i % 5 != 2) candidates.push_back(i);
    Tam::Models::clearLog();
    ASSERT_TRUE(getBrightDotIdx(dots, candidates, result));
    EXPECT_EQ(result, (std::vector<int>{-7, -8, bright[0], bright[1], bright[2]}));
    EXPECT_EQ(linesWith("cluster  10.00 percent detected as bright"), 1);

    // A bright dot listed twice is appended twice.
    std::vector<int> twice(candidates);
    twice[1] = bright[0];
    result.clear();
    ASSERT_TRUE(getBrightDotIdx(dots, twice, result));
    EXPECT_EQ(std::count(result.begin(), result.end(), bright[0]), 2);

    // A candidate that is no dot: refused before anything is read.
    std::vector<int> bad(candidates);
    bad[10] = static_cast<int>(dots.size());
    result.clear();
    EXPECT_FALSE(getBrightDotIdx(dots, bad, result));
    bad[10] = -1;
    EXPECT_FALSE(getBrightDotIdx(dots, bad, result));
    EXPECT_TRUE(result.empty());
}

// Three equal groups split either way with equal compactness: which split
// wins is the seeding's choice. It is one choice whatever state the thread's
// random generator is in, and that state is left as it was.
TEST(BrightDotSelection, AnEvenSplitDoesNotDependOnTheThreadsRandomState)
{
    std::vector<float> brightness;
    for (int i = 0; i < 90; ++i) brightness.push_back(100.0f * static_cast<float>(i % 3));
    const auto dots = dotsWithBrightness(brightness);
    std::vector<int> first;
    for (std::uint64_t state : {0x1ull, 0x1234ull, 0xdeadbeefull, 0x5555aaaa5555ull, 0xffffffffull, 42ull}) {
        cv::theRNG().state = state;
        std::vector<int> result;
        ASSERT_TRUE(getBrightDotIdx(dots, allOf(dots.size()), result));
        EXPECT_EQ(cv::theRNG().state, state);
        if (first.empty())
            first = result;
        EXPECT_EQ(result, first) << "random state " << state;
    }
    // Either split keeps the top group: 30 or 60 dots.
    EXPECT_TRUE(first.size() == 30u || first.size() == 60u) << first.size();
}

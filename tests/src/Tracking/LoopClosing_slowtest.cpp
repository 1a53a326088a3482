// The loop closing on a drifted loop of the simulated scanning path: one
// pass must find the return to the start, match it, and cut the error of the
// end against the start; figures against the simulator's truth. The same on
// a long path (the loop sampled densely, many more overlap candidates per
// frame than are matched).
#include "src/Tracking/CoarseRegistration.h"
#include "src/Tracking/OverlapSearch.h"

#include "src/DataStructures/Targets.h"
#include "src/Tracking/TargetNumbers.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include "src/Base/ProgressChannel.h"

#include <chrono>
#include <cstdio>

using namespace tracking_test;

// Runs the whole loop closing on a simulated loop whose poses have drifted, and scores it against
// the simulator's truth. Each test builds a LoopWorld, takes the end-to-start error and the ATE,
// calls loopClosing on the world's sequence and takes both again. The pass changes the poses in
// place, so the first figures must be read before the call. Afterwards the registration object
// itself is read for its counts and overlap lists. The error bounds are relative to the drift of
// the same world, not fixed lengths.
TEST(LoopClosingRun, OnePassClosesTheDriftedLoop)
{
    // Declared ahead of the world and the registration, so it is destroyed after both.
    const OptionsOnly services;
    // The progress status is shared by the whole process, and a status of 1 makes loopClosing
    // return early as stopped.
    setProgressStatus(0);
    LoopWorld w;
    const double endBefore = w.endToStartError();
    const double ateBefore = w.ate();
    const auto start = std::chrono::steady_clock::now();
    Kyr::CoarseRegistration registration;
    const int rc = resultNumber(registration.loopClosing(w.tw.sequence));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double endAfter = w.endToStartError();
    const double ateAfter = w.ate();
    int loopTargets = 0;
    // The comparison yields 0 or 1, so the sum is the number of targets that carry the Loop mark.
    for (std::uint32_t i = 0; i < w.tw.sequence->targets()->size(); ++i)
        loopTargets += (w.tw.sequence->target(i)->flags() & Tam::TargetFlag::Loop) != 0;
    std::printf("loop of %zu frames, path %.3f m: end-to-start %.2f mm -> %.2f mm, ATE %.2f mm -> %.2f mm; "
                "%d frames with overlaps, %d loop targets, %zu unregistered, %u iterations, error %.4f -> %.4f, %.1f s\n",
                w.frames.size(), w.pathLength(), endBefore * 1e3, endAfter * 1e3, ateBefore * 1e3, ateAfter * 1e3,
                registration.overlapFrames, loopTargets, registration.unregisteredFrames.size(), registration.iterations,
                registration.initialError, registration.finalError, seconds);
    const auto& st = registration.stageSeconds;
    std::printf("stages (s): selection %.2f images %.2f overlaps %.2f matching %.2f adjustment %.2f re-registration %.2f\n",
                st.selection, st.images, st.overlaps, st.matching, st.adjustment, st.reRegistration);
    EXPECT_EQ(rc, 0);
    EXPECT_GT(registration.overlapFrames, 0);
    // A drift of 50 mm, for instance, must come down to 10 mm or less.
    EXPECT_LE(endAfter, 0.2 * endBefore);
    EXPECT_LT(ateAfter, ateBefore);
    EXPECT_TRUE(registration.unregisteredFrames.empty());
    // The images were in memory (no loader): they stay, and nothing holds them.
    for (const auto& f : w.frames) {
        // Frames that are not key frames are left out of both image checks.
        if (!w.isKey(static_cast<int>(f->index()))) continue;
        EXPECT_FALSE(f->colorData()->empty()) << f->index();
        // Each hold on an image taken during the pass has to be given back by its end.
        EXPECT_EQ(f->imageUsers(), 0) << f->index();
    }
}

TEST(LoopClosingRun, OnePassClosesALongDenselySampledLoop)
{
    const OptionsOnly services;
    setProgressStatus(0);
    LoopConfig c;
    c.loopFrames = 800;
    c.pathStep = 1;
    c.keyEvery = 8;
    c.window = 12;
    c.targetsPerFrame = 12;
    LoopWorld w(c);
    const double endBefore = w.endToStartError();
    const double ateBefore = w.ate();
    Kyr::CoarseRegistration registration;
    const int rc = resultNumber(registration.loopClosing(w.tw.sequence));
    const double endAfter = w.endToStartError();
    const double ateAfter = w.ate();
    std::size_t matched = 0;
    bool endMeetsStart = false;
    const Tam::Frame* first = w.frames.front().get();
    for (const auto& [frame, list] : registration.overlaps) {
        EXPECT_LE(list.size(), Kyr::OverlapSearch::kMatchedPerFrame);
        matched += list.size();
        // A partner counts as the end of the loop when it lies in the last 50 indices: with a last
        // index of 849, frame 800 passes (850 > 849) and frame 799 does not. Adding on the left
        // avoids a subtraction that could go below zero.
        if (frame == first)
            for (const auto& f : list) endMeetsStart = endMeetsStart || f->index() + 50 > w.frames.back()->index();
    }
    std::printf("loop of %zu frames: end-to-start %.2f mm -> %.2f mm, ATE %.2f mm -> %.2f mm; %d frames with "
                "overlaps, %zu overlaps matched\n",
                w.frames.size(), endBefore * 1e3, endAfter * 1e3, ateBefore * 1e3, ateAfter * 1e3,
                registration.overlapFrames, matched);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(endMeetsStart) << "the first frame is matched with the end of the loop";
    EXPECT_LE(endAfter, 0.2 * endBefore);
    EXPECT_LT(ateAfter, ateBefore);
    EXPECT_TRUE(registration.unregisteredFrames.empty());
}

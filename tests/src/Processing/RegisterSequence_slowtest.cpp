// The registration step on a drifted loop of the simulated scanning path:
// the first pass finds the return to the start, so a second pass follows,
// and the end of the loop comes back to its start.
#include "src/Processing/RegisterSequence.h"

#include "src/Base/ProgressChannel.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include <cstdio>

using namespace tracking_test;

TEST(RegisterSequenceRun, ASecondPassFollowsAPassWithOverlapsAndTheLoopCloses)
{
    const OptionsOnly services;
    setProgressStatus(0);
    setOptionByName<int>(*PluginServices::opts(), Vek_1_1::String(L"bundleLoopMaxTries"), 2);
    LoopWorld w;
    const double endBefore = w.endToStartError();
    const double ateBefore = w.ate();
    SmartPtr<Tam::RegisterSequence> step(new Tam::RegisterSequence(w.tw.sequence));
    step->call();
    const double endAfter = w.endToStartError();
    const double ateAfter = w.ate();
    std::printf("%d passes, path %.3f m: end-to-start %.2f mm -> %.2f mm, ATE %.2f mm -> %.2f mm, accuracy %.4f\n",
                step->passes(), w.pathLength(), endBefore * 1e3, endAfter * 1e3, ateBefore * 1e3, ateAfter * 1e3,
                w.tw.sequence->accuracy());
    EXPECT_EQ(step->passes(), 2);
    EXPECT_TRUE(w.tw.sequence->processState() & Tam::Sequence::Registered);
    // The drift puts the end some 27 mm from the start; the closed loop
    // brings it within a tenth of that (0.3 mm here).
    EXPECT_LT(endAfter, 0.1 * endBefore);
    EXPECT_LT(ateAfter, ateBefore);
}

// A live run of the capture loop on the simulated scanner (in real time: the
// scanner's threads grab on the steady clock): every frame the loop takes is
// processed, the frames the scanner grabbed meanwhile are skipped and
// counted, and the raw recording holds every grabbed frame.
#include "tests/support/WorldScannerFixture.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"
#include "sim/world/ScannerRig.h"

#include "KyrFile/KyrQvr.h"

#include <filesystem>

namespace loop_test {

namespace {

// Tracks every frame, and asks for a stop once `frames` frames were processed.
struct StopAfter : ScriptedProgram {
    unsigned frames = 0;
    int processFrameSEQ(Tam::Sequence& s, Tam::Frame* r, Tam::Frame& c, Tam::MotionEstimate& m) const override
    {
        const int result = ScriptedProgram::processFrameSEQ(s, r, c, m);
        if (seen.size() >= frames) setProgressStatus(ProgressStatus::UserStop);
        return result;
    }
};

} // namespace

class LiveScanner : public WorldScannerFixture {
protected:
    std::shared_ptr<KyrSim::SimScanner> plugScanner() override
    {
        sim::Scene scene;
        scene.addPlane({0, 0, 0.2}, {0, 0, -1}, 0.8);
        return KyrSim::plugWorldScanner(sim::makeScannerRig(), sim::makeDotPattern(), scene,
                                        std::make_shared<KyrSim::SteadyClock>());
    }
};

TEST_F(LiveScanner, TheLoopProcessesTheFramesItTakesAndCountsTheOnesItSkipped)
{
    StopAfter stopping;
    stopping.frames = 24;
    ServiceSlot<FrameProgram>::install(&stopping);
    const auto sequence = newSequence();
    EXPECT_EQ(liveScannerRun(sequence), 0);
    const std::vector<int> live = loop->liveIndices();
    ASSERT_EQ(live.size(), 24u);
    EXPECT_EQ(stopping.seen.size(), 24u) << "every frame taken was processed";
    for (std::size_t i = 1; i < live.size(); ++i) EXPECT_GT(live[i], live[i - 1]);
    const int skipped = live.back() - live.front() + 1 - static_cast<int>(live.size());
    std::printf("live run: %zu frames processed, %d skipped (device frames %d to %d)\n", live.size(), skipped,
                live.front(), live.back());
    EXPECT_GE(skipped, 0);

    // The frames carry the scanner's images and dots.
    unsigned withDots = 0;
    for (const auto& f : sequence->frames()->fields([](Tam::Frame*) { return true; }))
        withDots += f->depthData()->sparse().rows > 1000 ? 1 : 0;
    // The live workload asks for sparse points on every second frame once the
    // sequence is three-dimensional; the exposure control may try a short exposure on one.
    EXPECT_GE(withDots, 8u);

    // The recording holds every frame the scanner grabbed while it was recorded.
    const String path =
        Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()))->getFileInfo().dataPath;
    loop->finish();
    capture.reset();
    KyrQvr reader{KyrQvr::Settings{}};
    ASSERT_TRUE(reader.open(path.stringAnsi())) << path.stringAnsi();
    EXPECT_GE(static_cast<int>(reader.frameCount()), live.back() - 1);
}

} // namespace loop_test

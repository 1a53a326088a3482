// A live run of the capture loop on the simulated scanner, on a clock of the
// test's: once the scanner is open, its time moves only in the waits of its
// grab thread, and each wait is a step that the loop's thread hands out. The loop's poll for a
// new frame hands out one step (10 ms); the test's per-frame program hands out
// the steps of its processing time. So the scanner grabs on while a frame is
// processed, and the frames it grabbed meanwhile are skipped, the same ones
// in every run: every frame the loop takes is processed, the skipped ones
// are counted, and the raw recording holds every grabbed frame.
#include "tests/support/WorldScannerFixture.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Devices/VgOrvandine.h"
#include "tests/support/SteppedWaits.h"
#include "sim/world/ScannerRig.h"

#include "KyrFile/KyrQvr.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace loop_test {

namespace {

// The scanner's clock: the steady clock while the scanner is opened (the
// driver's opening grabs and waits in real time), then, once stopped there,
// milliseconds that move only when told.
class SteppedClock : public KyrSim::SimClock {
public:
    double nowMs() const override { return m_stepped.load() ? m_ms.load() : m_steady.nowMs(); }
    void stop() { m_ms.store(m_steady.nowMs()), m_stepped.store(true); }
    void advance(double ms) { m_ms.store(m_ms.load() + ms); }

private:
    KyrSim::SteadyClock m_steady;
    std::atomic<double> m_ms{0.0};
    std::atomic<bool> m_stepped{false};
};

// Tracks every frame in `stepsPerFrame` steps of the grab thread, and asks
// for a stop (letting the grab thread run free) once `frames` were processed.
struct SlowProgram : ScriptedProgram {
    unsigned frames = 0;
    int stepsPerFrame = 0;
    KyrTestSupport::SteppedWaits* waits = nullptr;
    int processFrameSEQ(Tam::Sequence& s, Tam::Frame* r, Tam::Frame& c, Tam::MotionEstimate& m) const override
    {
        EXPECT_TRUE(waits->step(stepsPerFrame)) << "the grab thread went on waiting";
        const int result = ScriptedProgram::processFrameSEQ(s, r, c, m);
        if (seen.size() >= frames) {
            setProgressStatus(ProgressStatus::UserStop);
            waits->release();
        }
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
        return KyrSim::plugWorldScanner(sim::makeScannerRig(), sim::makeDotPattern(), scene, clock);
    }
    void TearDown() override
    {
        waits.release();
        WorldScannerFixture::TearDown();
    }

    // A live run whose grab waits are steps of `waits`, the loop on the scanner's clock.
    int steppedRun(const SmartPtr<Tam::Sequence>& sequence)
    {
        capture = std::make_unique<VgVideoCapture>(SmartPtr<Tam::AttrContainer>(&options()));
        if (!capture->open(VgVideoCapture::kOrvandine)) return -1;
        auto* device = dynamic_cast<VgOrvandine*>(capture->getDevice());
        if (!device) return -1;
        clock->stop();
        VgOrvandine::GrabWaits grabWaits;
        // The loop's own thread (which opens the device again and grabs there
        // while it does) moves the clock by its waits; the grab thread waits
        // for its steps.
        grabWaits.sleep = [this, loopThread = std::this_thread::get_id()](int ms) {
            if (std::this_thread::get_id() != loopThread) waits.wait(ms);
            clock->advance(ms);
        };
        grabWaits.poll = [this](int) { waits.step(1); };
        device->setGrabWaits(grabWaits);
        loop->setTickSource([this] { return static_cast<std::uint64_t>(clock->nowMs()); });
        return loop->run(sequence, LoopState::SensorRun | 0x6, capture.get(), VgVideoCapture::kOrvandine);
    }

    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    KyrTestSupport::SteppedWaits waits;
};

// The program takes 300 ms of the scanner's time per frame, a frame takes
// about 150 ms to grab (its exposure and the camera's frame time, in 10 ms
// waits): while one frame is processed the scanner grabs about two more, of
// which the loop takes the newest. So about one frame is skipped per taken
// frame, never more than two (a pass lasts at most two grabs and a poll);
// where the driver's own work lengthens a grab none is. The steps make the
// run the same every time (here 20 skipped between 24 taken).
TEST_F(LiveScanner, TheLoopProcessesTheFramesItTakesAndCountsTheOnesItSkipped)
{
    SlowProgram slow;
    slow.frames = 24;
    slow.stepsPerFrame = 30;
    slow.waits = &waits;
    ServiceSlot<FrameProgram>::install(&slow);
    const auto sequence = newSequence();
    ASSERT_EQ(steppedRun(sequence), 0);
    const std::vector<int> live = loop->liveIndices();
    ASSERT_EQ(live.size(), 24u);
    EXPECT_EQ(slow.seen.size(), 24u) << "every frame taken was processed";
    int skipped = 0;
    for (std::size_t i = 1; i < live.size(); ++i) {
        const int gap = live[i] - live[i - 1] - 1;
        EXPECT_GE(gap, 0) << "frames " << live[i - 1] << " and " << live[i] << " in order";
        EXPECT_LE(gap, 2) << "frames " << live[i - 1] << " and " << live[i];
        skipped += gap;
    }
    std::printf("live run: %zu frames processed, %d skipped between device frames %d and %d\n", live.size(), skipped,
                live.front(), live.back());
    const int passes = static_cast<int>(live.size()) - 1;
    EXPECT_GE(2 * skipped, passes) << "about one skipped per pass";
    EXPECT_LE(2 * skipped, 3 * passes);
    // Every pass's stages are timed: the program's steps are handed out by the grab thread, so they take time.
    ASSERT_EQ(loop->passStages().size(), live.size());
    for (const MainVideoLoop::PassStages& p : loop->passStages()) {
        EXPECT_GT(p.programMs, 0.0);
        EXPECT_GE(p.waitMs, 0.0);
        EXPECT_GE(p.busyMs(), p.programMs);
    }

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

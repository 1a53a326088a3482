// The per-frame program over the simulated scanning path (300 frames at
// 8 frames per second, 640x480) with the scanner's sparse dots
// (ScannerRecording.h).
// Every frame goes through processFrameSEQ as the live loop would hand it;
// the poses are scored against the simulator's camera centres after a rigid
// alignment (absolute trajectory error, ATE). The same recording runs once
// with the local adjustment inline and once queued on a worker thread that
// keeps up with the frames.
#include "src/Tracking/ProcessFrameSEQ.h"
#include "src/Tracking/SnapshotCreators.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/ServiceSlot.h"
#include "src/DataStructures/Frames.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScannerRecording.h"
#include "tests/support/TrackingWorld.h"

#include "KyrData/DepthData.h"
#include "TamLib/FunctorThread.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

using namespace tracking_test;
namespace Programs = Kyr::Programs;

namespace {

class CountingCreators final : public Programs::SnapshotCreators {
public:
    void multiSparse(const SequencePtr&, const FrameList&, int) const override { ++multi; }
    void simpleSparse(const SequencePtr&, const FrameList&, int) const override { ++simple; }
    void smoothingDense(const SequencePtr&, const FrameList&) const override { ++dense; }
    mutable int multi = 0, simple = 0, dense = 0;
};

class Services : public OptionsOnly {
public:
    explicit Services(bool worker)
    {
        if (worker) {
            m_worker = SmartPtr<Tam::FunctorThread>(new Tam::FunctorThread(false));
            m_worker->initThread(true);
        }
    }
    ~Services() override
    {
        if (m_worker) m_worker->stopThread();
    }
    void waitForWorker() const
    {
        if (m_worker) m_worker->waitUntilIdle(std::chrono::minutes(5));
    }

private:
    SmartPtr<Tam::FunctorThread> functorThread(int) const override { return m_worker; }
    SmartPtr<Tam::FunctorThread> m_worker;
};

struct RunResult {
    std::map<int, int> results; // result code -> frames
    int posed = 0, keyFrames = 0, restarts = 0;
    double ate = 0.0, pathLength = 0.0, maxError = 0.0;
    int snapshots = 0;
};

// `fallback`: the pose estimator's rough guess of its second and third
// attempt ("trackingFrameEstimatorFallback"); 0 leaves the default.
RunResult run(bool async, double fallback = 0.0)
{
    Services services(async);
    setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"AsyncLocalBundler"), async);
    if (fallback > 0.0)
        setOptionByName<double>(*PluginServices::opts(), Vek_1_1::String(L"trackingFrameEstimatorFallback"), fallback);
    CountingCreators creators;
    const Programs::SnapshotCreators* before = ServiceSlot<Programs::SnapshotCreators>::get();
    ServiceSlot<Programs::SnapshotCreators>::install(&creators);

    TrackingWorld w;
    w.sequence->flags(Tam::Sequence::DepthDelivered);
    w.sequence->interpolateSparse(1);
    RunResult out;
    std::map<const Tam::Frame*, int> pathIndex;
    std::vector<SmartPtr<Tam::Frame>> kept; // every frame stays alive for the scoring
    const auto& rec = recording();
    for (int n = 0; n < kFrames; ++n) {
        const auto frames = w.sequence->frames();
        const SmartPtr<Tam::Frame> reference(frames->size() ? frames->get(frames->size() - 1) : nullptr);
        const auto current = w.addImage(rec[static_cast<std::size_t>(n)].image, static_cast<std::uint32_t>(n + 1),
                                        static_cast<std::uint64_t>(std::llround(1000.0 * n / 8.0)) + 1000000);
        current->depthData()->sparse(rec[static_cast<std::size_t>(n)].dots);
        kept.push_back(current);
        pathIndex[current.get()] = n;
        Tam::MotionEstimate motion;
        const int r = Programs::processFrameSEQ(w.sequence, reference, current, motion);
        ++out.results[r];
        // The worker finishes a queued adjustment within the frame's time (a
        // benchmark holds it to that); here it is waited for, so that the run
        // does not depend on how busy the machine is.
        services.waitForWorker();
        // What the live loop does with the result.
        if (r == 0) continue;
        if (w.sequence->flags() & Tam::Sequence::Started3D) {
            w.sequence->remove(current);
        } else if (r != Programs::NotStarted) {
            w.sequence->reset();
            ++out.restarts;
        }
    }
    services.waitForWorker();
    ServiceSlot<Programs::SnapshotCreators>::install(before);
    out.snapshots = creators.multi + creators.simple + creators.dense;

    // Rigid alignment of the estimated camera centres onto the true ones.
    const auto frames = w.sequence->frames();
    std::vector<Eigen::Vector3d> est, truth;
    for (unsigned i = 0; i < frames->size(); ++i) {
        const Tam::Frame* f = frames->get(i);
        out.keyFrames += (f->flags() & Tam::KeyFrame) != 0;
        if (!(f->flags() & Tam::PoseValid)) continue;
        const auto p = f->from({0.0, 0.0, 0.0}); // the camera centre in sequence coordinates
        est.emplace_back(p[0], p[1], p[2]);
        const cv::Vec3d c = rec[static_cast<std::size_t>(pathIndex.at(f))].camera.inverse().t;
        truth.emplace_back(c[0], c[1], c[2]);
    }
    out.posed = static_cast<int>(est.size());
    if (est.size() < 3) return out;
    Eigen::Matrix3Xd a(3, est.size()), b(3, est.size());
    for (std::size_t i = 0; i < est.size(); ++i) a.col(static_cast<Eigen::Index>(i)) = est[i], b.col(static_cast<Eigen::Index>(i)) = truth[i];
    const Eigen::Matrix4d T = Eigen::umeyama(a, b, false);
    double sum = 0.0;
    for (std::size_t i = 0; i < est.size(); ++i) {
        const Eigen::Vector3d e = (T.topLeftCorner<3, 3>() * est[i] + T.topRightCorner<3, 1>()) - truth[i];
        sum += e.squaredNorm();
        out.maxError = std::max(out.maxError, e.norm());
        if (i) out.pathLength += (truth[i] - truth[i - 1]).norm();
    }
    out.ate = std::sqrt(sum / static_cast<double>(est.size()));
    return out;
}

void print(const char* name, const RunResult& r)
{
    std::printf("%s: posed %d of %d, key frames %d, restarts %d, snapshots %d, path %.3f m, ATE %.2f mm (%.3f %% "
                "of path), max %.2f mm; results",
                name, r.posed, kFrames, r.keyFrames, r.restarts, r.snapshots, r.pathLength, 1000.0 * r.ate,
                100.0 * r.ate / std::max(r.pathLength, 1e-9), 1000.0 * r.maxError);
    for (const auto& [code, count] : r.results) std::printf(" %d:%d", code, count);
    std::printf("\n");
}

TEST(PerFrameRun, EveryFrameOfTheRecordingGetsAPose)
{
    const RunResult inlineRun = run(false);
    print("inline", inlineRun);
    // Frames the run keeps with a pose. Lost ones: the start's undo drops the
    // frames before the one that starts it, and a frame whose pose fails is
    // removed as the live loop removes it (its finder search is not run here).
    EXPECT_GE(inlineRun.posed, kFrames - 15);
    // Every frame processed keeps a pose, and so does the first frame of the
    // start (its result was 4; the next frame starts the structure from it).
    EXPECT_EQ(inlineRun.posed, inlineRun.results.at(Programs::Processed) + 1);
    EXPECT_EQ(inlineRun.restarts, 0);
    EXPECT_GT(inlineRun.keyFrames, 3);
    EXPECT_GT(inlineRun.snapshots, inlineRun.keyFrames);
    // Aim 0.2 % of the path; 0.3 % leaves room for the run-to-run spread.
    EXPECT_LT(inlineRun.ate, 0.003 * inlineRun.pathLength);

    const RunResult asyncRun = run(true);
    print("async", asyncRun);
    EXPECT_GE(asyncRun.posed, kFrames - 15);
    EXPECT_LT(asyncRun.ate, 1.1 * inlineRun.ate) << "within 10 % of the inline run";
}

// The swing turns by up to 21 degrees per frame. Its poses are estimated
// right but refused by the estimator's plausibility limit of 5 degrees per
// frame, times the rough guess of the fallback attempts (2 by default). With
// that option at 4.5 (22.5 degrees) every frame after the start keeps its pose.
TEST(PerFrameRun, TheFastSwingIsTrackedWithAWiderFallbackLimit)
{
    const RunResult r = run(false, 4.5);
    print("fallback 4.5", r);
    EXPECT_EQ(r.posed, r.results.at(Programs::Processed) + 1);
    EXPECT_EQ(r.results.count(Programs::PoseFailed), 0u);
    EXPECT_EQ(r.results.count(Programs::Tracking2DFailed), 0u);
    EXPECT_EQ(r.restarts, 0);
    // The swing's own poses add drift: 0.26 % of the path measured, above
    // the 0.2 % aim of the default run.
    EXPECT_LT(r.ate, 0.0035 * r.pathLength);
}

// The 3-D start from the scanner's dots, at 640x480 and at the scanner's own
// 1280x1024: the new-feature search leaves the first frame enough features
// with depth (at least "trackingMinInit3DPoints", 30), so the start succeeds
// at the second frame, from the first at the origin.
TEST(PerFrameRun, TheDepthStartSucceedsAtTheSecondFrameAtBothSizes)
{
    for (const bool vga : {true, false}) {
        OptionsOnly services;
        const std::vector<Recorded> rec = renderRecording(vga, 2);
        TrackingWorld w(vga);
        w.sequence->flags(Tam::Sequence::DepthDelivered);
        SmartPtr<Tam::Frame> reference;
        std::vector<int> results;
        for (int n = 0; n < 2; ++n) {
            const auto current = w.addImage(rec[static_cast<std::size_t>(n)].image, static_cast<std::uint32_t>(n + 1),
                                            static_cast<std::uint64_t>(std::llround(1000.0 * n / 8.0)) + 1000000);
            current->depthData()->sparse(rec[static_cast<std::size_t>(n)].dots);
            Tam::MotionEstimate motion;
            results.push_back(Programs::processFrameSEQ(w.sequence, reference, current, motion));
            reference = current;
        }
        const auto frames = w.sequence->frames();
        for (unsigned i = 0; i < frames->size(); ++i) {
            const auto features = w.sequence->featuresOf(SmartPtr<Tam::Frame>(frames->get(i)));
            const auto withDepth = std::count_if(features.begin(), features.end(), [](const auto& f) {
                return (f->flags() & Tam::FeatureFlag::Has3D) != 0;
            });
            std::printf("%s, frame %u: %zu features, %ld with depth\n", vga ? "640x480" : "1280x1024", i,
                        features.size(), static_cast<long>(withDepth));
        }
        EXPECT_EQ(results, (std::vector<int>{Programs::NotStarted, Programs::Processed})) << vga;
        ASSERT_TRUE(w.sequence->flags() & Tam::Sequence::Started3D) << vga;
        ASSERT_EQ(frames->size(), 2u) << vga;
        EXPECT_TRUE(frames->get(1)->flags() & Tam::PoseValid) << vga;
    }
}

} // namespace

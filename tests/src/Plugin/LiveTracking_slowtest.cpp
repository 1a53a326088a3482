// A live run of the capture loop on the simulated scanner in the textured
// tracking world, with the per-frame program the plug-in installs: the loop
// takes the frames in real time (the scanner grabs on the steady clock,
// frames it grabbed meanwhile are skipped) and tracks them. The scanner walks
// its path at a pace set per taken frame, one frame period of path for each,
// so that a slow machine sees the motion per frame of the real scanner. The
// poses are scored against the scanner's logged truth after a rigid alignment.
#include "src/Plugin/FrameProgramBinding.h"
#include "tests/support/WorldScannerFixture.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "sim/scanner/PacedPath.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/DotPattern.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"


#include <Eigen/Geometry>

#include <algorithm>
#include <cstdio>
#include <map>

namespace loop_test {

namespace {

// The plug-in's program, asking for a stop once `frames` frames were taken.
// Before each frame it sets the path's pace from the time since the last
// one: one frame period of path per taken frame.
class StopAfter final : public FrameProgram {
public:
    StopAfter(const FrameProgram& program, std::size_t frames, KyrSim::PacedPath& path,
              const KyrSim::SimScanner& scanner, double framePeriodSeconds)
        : m_program(program), m_frames(frames), m_path(path), m_scanner(scanner), m_period(framePeriodSeconds)
    {
    }
    int processFrameSEQ(Tam::Sequence& s, Tam::Frame* r, Tam::Frame& c, Tam::MotionEstimate& m) const override
    {
        const double now = m_scanner.trajectory().pathSeconds(m_scanner.nowMs());
        m_path.setPace(now, m_last >= 0.0 && now > m_last ? m_period / (now - m_last) : 1.0);
        m_last = now;
        const int status = m_program.processFrameSEQ(s, r, c, m);
        statuses.push_back(status);
        if (statuses.size() >= m_frames) setProgressStatus(ProgressStatus::UserStop);
        return status;
    }
    Tam::MotionEstimate fbmMotion(Tam::Sequence& s, Tam::Frame& a, Tam::Frame& b) const override
    {
        return m_program.fbmMotion(s, a, b);
    }
    std::vector<FeaturePtr> trackInto(Tam::Sequence& s, Tam::Frame& a, const std::vector<FeaturePtr>& f, Tam::Frame& b,
                                      const Tam::MotionEstimate* m) const override
    {
        return m_program.trackInto(s, a, f, b, m);
    }

    mutable std::vector<int> statuses;

private:
    const FrameProgram& m_program;
    std::size_t m_frames;
    KyrSim::PacedPath& m_path;
    const KyrSim::SimScanner& m_scanner;
    double m_period;
    mutable double m_last = -1.0;
};

// The colour camera's centre in world coordinates at a logged capture.
Eigen::Vector3d trueCentre(const sim::ScannerRig& rig, const KyrSim::CaptureTruth& capture)
{
    const sim::Pose p = KyrSim::WorldImageSource::rigPose(capture.pose);
    const cv::Matx33d& R = rig.color->rotation();
    const sim::Pose camera{R * p.R, R * p.t + rig.color->translation()};
    const cv::Vec3d c = camera.inverse().t;
    return {c[0], c[1], c[2]};
}

} // namespace

class LiveTracking : public WorldScannerFixture {
protected:
    // The textured world and the standard scanning path (that of SimWorld).
    std::shared_ptr<KyrSim::SimScanner> plugScanner() override
    {
        const sim::DotPattern pattern = sim::makeDotPattern();
        KyrSim::ScannerConfig config;
        config.factoryCalibration = KyrSim::factoryCalibrationBytes(rig, pattern, config.model, config.serial);
        KyrSim::ScanPathConfig path;
        path.frames = 300;
        path.seed = 3;
        const auto walked = std::make_shared<KyrSim::ScanTrajectory>(path);
        paced = std::make_shared<KyrSim::PacedPath>(walked, walked->loopSeconds());
        framePeriod = 1.0 / path.framesPerSecond;
        config.trajectory = paced;
        auto plugged = std::make_shared<KyrSim::SimScanner>(
            config, std::make_shared<KyrSim::SteadyClock>(),
            std::make_shared<KyrSim::WorldImageSource>(rig, pattern, sim::makeTrackingScene(1)));
        KyrSim::SimUsb::instance().plug(plugged);
        return plugged;
    }

    const sim::ScannerRig rig = sim::makeScannerRig();
    std::shared_ptr<KyrSim::PacedPath> paced;
    double framePeriod = 0.125;
};

TEST_F(LiveTracking, TheFramesOfALiveRunGetPosesNearTheTruth)
{
    constexpr std::size_t kFrames = 48;
    StopAfter program(trackingFrameProgram(), kFrames, *paced, *scanner, framePeriod);
    ServiceSlot<FrameProgram>::install(&program);
    const auto sequence = newSequence();
    EXPECT_EQ(liveScannerRun(sequence), 0);
    loop->finish();
    ASSERT_EQ(program.statuses.size(), kFrames);
    std::map<int, int> histogram;
    for (const int s : program.statuses) ++histogram[s];
    std::printf("live tracking: results");
    for (const auto& [code, count] : histogram) std::printf(" %d:%d", code, count);
    std::printf("\n");
    ASSERT_TRUE(sequence->flags() & Tam::Sequence::Started3D) << "the 3-D start succeeded";

    // Each frame's truth: the last master capture before the frame's time
    // stamp (taken when its grab ends, a readout and reconstruction later; a
    // wrong pairing would show as errors of a frame's motion, centimetres).
    const std::vector<KyrSim::CaptureTruth> log = scanner->captureLog();
    ASSERT_FALSE(log.empty());
    std::vector<Eigen::Vector3d> est, truth;
    int started = -1;
    const auto frames = sequence->frames()->fields([](Tam::Frame*) { return true; });
    for (const auto& f : frames) {
        if (!(f->flags() & Tam::PoseValid)) continue;
        const double stamp = static_cast<double>(f->timestamp());
        const auto after = std::upper_bound(log.begin(), log.end(), stamp,
                                            [](double t, const KyrSim::CaptureTruth& c) { return t < c.timeMs; });
        ASSERT_NE(after, log.begin()) << f->index();
        const KyrSim::CaptureTruth& c = *(after - 1);
        if (started < 0) started = static_cast<int>(f->index());
        const auto p = f->from({0.0, 0.0, 0.0}); // the camera centre in sequence coordinates
        est.emplace_back(p[0], p[1], p[2]);
        truth.push_back(trueCentre(rig, c));
    }
    ASSERT_GE(est.size(), 3u);
    Eigen::Matrix3Xd a(3, est.size()), b(3, est.size());
    for (std::size_t i = 0; i < est.size(); ++i)
        a.col(static_cast<Eigen::Index>(i)) = est[i], b.col(static_cast<Eigen::Index>(i)) = truth[i];
    const Eigen::Matrix4d T = Eigen::umeyama(a, b, false);
    double sum = 0.0, worst = 0.0, length = 0.0;
    for (std::size_t i = 0; i < est.size(); ++i) {
        const double e = (T.topLeftCorner<3, 3>() * est[i] + T.topRightCorner<3, 1>() - truth[i]).norm();
        sum += e * e;
        worst = std::max(worst, e);
        if (i) length += (truth[i] - truth[i - 1]).norm();
    }
    const double ate = std::sqrt(sum / static_cast<double>(est.size()));
    const std::vector<int> live = loop->liveIndices();
    const int afterStart = static_cast<int>(std::count_if(live.begin(), live.end(), [&](int i) { return i >= started; }));
    std::printf("live tracking: %zu frames taken (device frames %d to %d), 3-D start at %d, %zu posed of %d from the "
                "start; ATE %.2f mm (max %.2f) over %.3f m\n",
                program.statuses.size(), live.front(), live.back(), started, est.size(), afterStart, ate * 1e3,
                worst * 1e3, length);
    // The pace follows the loop with a frame's delay, so the motion between
    // taken frames still varies a little; nearly every frame from the start
    // keeps a pose.
    EXPECT_GE(static_cast<double>(est.size()), 0.8 * afterStart);
    EXPECT_LT(ate, 0.01) << "within a centimetre";
}

} // namespace loop_test

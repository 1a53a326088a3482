// A live run of the capture loop on the simulated scanner in the textured
// tracking world, with the per-frame program the plug-in installs: the loop
// takes the frames in real time (the scanner grabs on the steady clock,
// frames it grabbed meanwhile are skipped) and tracks them. The scanner walks
// its path at a pace set per taken frame, one frame period of path for each,
// so that a slow machine sees the motion per frame of the real scanner. The
// poses are scored against the scanner's logged truth after a rigid alignment.
#include "src/Plugin/FrameProgramBinding.h"
#include "tests/support/WorldScannerFixture.h"

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "sim/scanner/PacedPath.h"
#include "sim/scoring/RunScore.h"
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

// The colour camera (world to camera) at a logged capture.
sim::Pose trueCamera(const sim::ScannerRig& rig, const KyrSim::CaptureTruth& capture)
{
    const sim::Pose p = KyrSim::WorldImageSource::rigPose(capture.pose);
    const cv::Matx33d& R = rig.color->rotation();
    return {R * p.R, R * p.t + rig.color->translation()};
}

// The colour camera's centre in world coordinates at a logged capture.
Eigen::Vector3d trueCentre(const sim::ScannerRig& rig, const KyrSim::CaptureTruth& capture)
{
    const cv::Vec3d c = trueCamera(rig, capture).inverse().t;
    return {c[0], c[1], c[2]};
}

// The frames' camera centres aligned rigidly onto their truth: each frame's
// truth is the last master capture before the frame's time stamp (taken when
// its grab ends, a readout and reconstruction later; a wrong pairing would
// show as errors of a frame's motion, centimetres).
struct Alignment {
    Eigen::Matrix4d T = Eigen::Matrix4d::Identity(); // sequence to world, from the centres
    // Sequence to world from whole poses (the turn about a short path comes
    // from the orientations; points ahead of the cameras need it).
    sim::Similarity poses;
    std::size_t posed = 0;
    int started = -1; // the first posed frame
    double ate = 0.0, worst = 0.0, length = 0.0;
};

Alignment alignToTruth(const Tam::Sequence& sequence, const std::vector<KyrSim::CaptureTruth>& log,
                       const sim::ScannerRig& rig)
{
    Alignment out;
    std::vector<Eigen::Vector3d> est, truth;
    std::vector<sim::StampedPose> estPoses, truePoses;
    for (const auto& f : sequence.frames()->fields([](Tam::Frame*) { return true; })) {
        if (!(f->flags() & Tam::PoseValid)) continue;
        const double stamp = static_cast<double>(f->timestamp());
        const auto after = std::upper_bound(log.begin(), log.end(), stamp,
                                            [](double t, const KyrSim::CaptureTruth& c) { return t < c.timeMs; });
        if (after == log.begin()) continue;
        if (out.started < 0) out.started = static_cast<int>(f->index());
        const auto p = f->from({0.0, 0.0, 0.0}); // the camera centre in sequence coordinates
        est.emplace_back(p[0], p[1], p[2]);
        truth.push_back(trueCentre(rig, *(after - 1)));
        const Vek_1_1::Mat4d<double> m = f->getTrafoOut(); // camera to sequence
        Eigen::Matrix3d R;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) R(r, c) = m(r, c);
        estPoses.push_back({static_cast<double>(est.size()), est.back(), Eigen::Quaterniond(R)});
        truePoses.push_back(sim::StampedPose::fromWorldToRig(static_cast<double>(est.size()), trueCamera(rig, *(after - 1))));
    }
    out.posed = est.size();
    if (est.size() < 3) return out;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < estPoses.size(); ++i) pairs.emplace_back(i, i);
    out.poses = sim::alignPoses(estPoses, truePoses, pairs);
    Eigen::Matrix3Xd a(3, est.size()), b(3, est.size());
    for (std::size_t i = 0; i < est.size(); ++i)
        a.col(static_cast<Eigen::Index>(i)) = est[i], b.col(static_cast<Eigen::Index>(i)) = truth[i];
    out.T = Eigen::umeyama(a, b, false);
    double sum = 0.0;
    for (std::size_t i = 0; i < est.size(); ++i) {
        const double e = (out.T.topLeftCorner<3, 3>() * est[i] + out.T.topRightCorner<3, 1>() - truth[i]).norm();
        sum += e * e;
        out.worst = std::max(out.worst, e);
        if (i) out.length += (truth[i] - truth[i - 1]).norm();
    }
    out.ate = std::sqrt(sum / static_cast<double>(est.size()));
    return out;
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
            std::make_shared<KyrSim::WorldImageSource>(rig, pattern, scene));
        KyrSim::SimUsb::instance().plug(plugged);
        return plugged;
    }

    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::Scene scene = sim::makeTrackingScene(1);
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

    const Alignment aligned = alignToTruth(*sequence, scanner->captureLog(), rig);
    ASSERT_GE(aligned.posed, 3u);
    const double ate = aligned.ate, worst = aligned.worst, length = aligned.length;
    const int started = aligned.started;
    const std::vector<int> live = loop->liveIndices();
    const int afterStart = static_cast<int>(std::count_if(live.begin(), live.end(), [&](int i) { return i >= started; }));
    std::printf("live tracking: %zu frames taken (device frames %d to %d), 3-D start at %d, %zu posed of %d from the "
                "start; ATE %.2f mm (max %.2f) over %.3f m\n",
                program.statuses.size(), live.front(), live.back(), started, aligned.posed, afterStart, ate * 1e3,
                worst * 1e3, length);
    // The pace follows the loop with a frame's delay, so the motion between
    // taken frames still varies a little; nearly every frame from the start
    // keeps a pose.
    EXPECT_GE(static_cast<double>(aligned.posed), 0.8 * afterStart);
    EXPECT_LT(ate, 0.01) << "within a centimetre";
}

} // namespace loop_test

namespace loop_test {

// The live stages on the user's options: with "loopMarkerDetection" the
// loop searches ring markers in the frames it takes (queued on worker 2 when
// it is free, so not in every frame); with "LoopStraypointFilter" 1 and a
// window of 6 frames it filters stray points over the frames half a window
// behind. The markers found lie where the scene has them once the run is
// aligned to the truth by its whole poses (their ATE is about half a
// millimetre; a live marker is measured fast, from the dots at its centre, a
// millimetre or two): the best within 3 mm (see below for the others).
// The frame rate is not watched here ("loopMinFps" 0.1): a slow machine
// would give up the stray filter first.
TEST_F(LiveTracking, TheLiveStagesFindTheRingMarkersAndFilterStrayPoints)
{
    constexpr std::size_t kFrames = 48;
    set<bool>(L"loopMarkerDetection", true);
    set<int>(L"LoopStraypointFilter", 1);
    set<int>(L"LoopStraypointFilterLength", 6);
    set<double>(L"loopMinFps", 0.1);
    StopAfter program(trackingFrameProgram(), kFrames, *paced, *scanner, framePeriod);
    ServiceSlot<FrameProgram>::install(&program);
    const auto sequence = newSequence();
    ASSERT_TRUE(sequence->loopMarkerDetection()) << "a new sequence takes the option";
    EXPECT_EQ(liveScannerRun(sequence), 0);
    PluginServices::worker(1)->waitUntilIdle(std::chrono::seconds(60));
    PluginServices::worker(2)->waitUntilIdle(std::chrono::seconds(60));
    loop->finish();
    ASSERT_TRUE(sequence->flags() & Tam::Sequence::Started3D);
    const Alignment aligned = alignToTruth(*sequence, scanner->captureLog(), rig);
    ASSERT_GE(aligned.posed, 10u);
    ASSERT_LT(aligned.ate, 0.01);

    int found = 0;
    double best = 1e9;
    for (const auto& t : sequence->targets()->targetsOf([](Tam::Target* t) { return (t->flags() & Tam::TargetFlag::RingMarker) != 0; })) {
        const sim::RingMarker* truth = nullptr;
        for (const sim::RingMarker& m : scene.markers())
            if (Tam::markerUuid(m.code) == t->id()) truth = &m;
        ASSERT_NE(truth, nullptr) << "a code the scene does not hold";
        // A marker first found in the last frames has no place yet: the
        // estimate waits for a second view.
        if (!(t->flags() & Tam::TargetFlag::Valid)) {
            std::printf("live marker %d: not placed yet\n", truth->code);
            continue;
        }
        const Eigen::Vector3d world = aligned.poses.apply({t->position().x, t->position().y, t->position().z});
        const double error = (world - Eigen::Vector3d(truth->centre[0], truth->centre[1], truth->centre[2])).norm();
        // Which frames the queued search takes depends on the machine's load.
        // It measures a frame only once the per-frame program has placed it
        // (before, it read a pose mid-estimate and landed 16-35 mm off under
        // load); measured from the depth at the centre, a poor view still
        // lands some millimetres off (0.1-0.5 mm seen under load). A marker
        // seen in 10 frames or more is placed by the robust fit, where its
        // depth points hold it: within 1 cm. One first found late in the run
        // (7-9 views under load) keeps the rough place, the closest point of
        // its rays averaged with its depth points; over a second of path or
        // less the rays meet short along the view, so it lands 10-21 mm off
        // along its last view (seen under load, its every depth point within
        // 2 mm) and within a millimetre across it. The fewer its views, the
        // shorter their baseline and the farther along it may land: only its
        // place across the view is held, within 3 mm.
        const auto views = sequence->featuresOf(t);
        const auto seen = std::count_if(views.begin(), views.end(),
                                        [](const auto& f) { return (f->flags() & Tam::FeatureFlag::Valid) != 0; });
        const Tam::Frame* last = sequence->frames()->get(views.back()->frame());
        ASSERT_NE(last, nullptr);
        const auto centre = last->from({0.0, 0.0, 0.0});
        const Eigen::Vector3d place(truth->centre[0], truth->centre[1], truth->centre[2]);
        const Eigen::Vector3d view = (place - aligned.poses.apply({centre.x, centre.y, centre.z})).normalized();
        const double along = (world - place).dot(view), across = (world - place - along * view).norm();
        std::printf("live marker %d: %.2f mm from its place (%.2f along its last view, %.2f across), seen in %d "
                    "frames\n",
                    truth->code, error * 1e3, along * 1e3, across * 1e3, static_cast<int>(seen));
        if (seen >= 10) {
            EXPECT_LT(error, 0.01) << truth->code;
        } else {
            EXPECT_LT(across, 0.003) << truth->code << " seen in " << seen << " frames";
        }
        best = std::min(best, error);
        ++found;
    }
    EXPECT_GE(found, 1) << "the path sees two markers on the back wall";
    EXPECT_LT(best, 0.003);
    int strayRuns = 0;
    for (const auto& line : Tam::Models::logLines())
        strayRuns += line.text.stringAnsi().find("Stray points of 6 frames") != std::string::npos;
    std::printf("live stray filter: %d runs\n", strayRuns);
    EXPECT_GE(strayRuns, 1);
}

} // namespace loop_test
